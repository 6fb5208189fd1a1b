// Sending while the program ends: once the exit handler runs, a stop
// request from the BBS must still get the door back to it, whatever the
// caller's line is doing.
#include <gtest/gtest.h>

#include "platform/uart_state.h"
#include "serial_fixture.h"

namespace {

using serial_fixture::SerialLine;
using namespace zddoor;

TEST_F(SerialLine, StopDuringTheExitHandlerReleasesAnXoffHold) {
  open_remote();
  caller.send("\x13");
  pump();
  platform::begin_exit();
  host.stop = true;
  uint64_t t0 = host.now_ms();
  put_serial('x');
  pump();
  EXPECT_EQ(host.now_ms(), t0) << "no wait for an XON that may never come";
  EXPECT_EQ(caller.received, "x") << "the byte is still offered, as after loss of carrier";
}

TEST_F(SerialLine, StopDuringTheExitHandlerDropsAByteTheLineCannotTake) {
  open_remote();
  caller.send_room = 0;
  for (int i = 0; i < static_cast<int>(platform::kTxCapacity); ++i) put_serial('z');
  platform::begin_exit();
  host.stop = true;
  uint64_t t0 = host.now_ms();
  put_serial('!');
  EXPECT_LT(host.now_ms() - t0, 100u) << "no send budget of two minutes per byte";
  caller.send_room = -1;
  pump();
  EXPECT_EQ(caller.received, std::string(platform::kTxCapacity, 'z'));
}

// The exit handler's bytes under an XOFF hold wait a moment for the
// release, and are dropped when none comes: a caller's Ctrl-S cannot keep
// the door from returning to the BBS.
TEST_F(SerialLine, ExitHandlerWithoutAStopWaitsForXonAShortWhile) {
  const struct {
    const char* name;
    uint64_t xon_after_ms;
    const char* sent;
  } cases[] = {{"released after 1.5 s", 1500, "xy"}, {"never released", 0, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start({"bbsbook", "door.cfg"});
    open_remote();
    caller.received.clear();
    caller.send("\x13");
    pump();
    platform::begin_exit();
    uint64_t t0 = host.now_ms();
    if (c.xon_after_ms) caller.send_at(t0 + c.xon_after_ms, "\x11");
    put_serial('x');
    put_serial('y');
    EXPECT_GE(host.now_ms(), t0 + (c.xon_after_ms ? c.xon_after_ms : 1900));
    EXPECT_LE(host.now_ms(), t0 + 2100);
    pump();
    EXPECT_EQ(caller.received, c.sent);
  }
}

// The line closes only once what the driver wrote has left, for as long as
// the line keeps taking bytes, however slowly, and with the caller's own
// bytes unread; a line that takes nothing ends the wait.
TEST_F(SerialLine, OutputLeftAtTheEndIsSentWhileTheLineTakesIt) {
  open_remote();
  caller.send_room = 0;
  for (int i = 0; i < static_cast<int>(platform::kTxCapacity); ++i) put_serial('z');
  caller.send(std::string(200, 'k'));
  caller.send_room = 1;
  platform::serial_shutdown();
  EXPECT_EQ(caller.received.size(), platform::kTxCapacity);
  EXPECT_EQ(caller.received.find_first_not_of('z'), std::string::npos);
}

TEST_F(SerialLine, OutputLeftAtTheEndIsSentAfterTheCallersEndOfInput) {
  open_remote();
  caller.input_ended = true;
  pump();
  caller.send_room = 0;
  puts_serial(String("the last screen"));
  caller.send_room = 2;
  platform::serial_shutdown();
  EXPECT_EQ(caller.received, "the last screen");
}

TEST_F(SerialLine, ALineThatTakesNothingEndsTheWaitAtTheEnd) {
  open_remote();
  caller.send_room = 0;
  for (int i = 0; i < 10; ++i) put_serial('z');
  platform::serial_shutdown();
  EXPECT_EQ(caller.received, "");
}

}  // namespace
