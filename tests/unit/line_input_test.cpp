// What the door takes from a caller's line, in its one flow of control: as
// much as the ring can hold on a line that pushes back on the caller (the
// rest waits in the kernel), everything on a serial device; flow control
// heard in time, mid-burst and past a full ring.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/transports.h"
#include "platform/clock.h"
#include "serial_fixture.h"

namespace {

using serial_fixture::SerialLine;
using namespace zddoor;

constexpr std::size_t kRingShows = 1023;

std::string pattern(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('!' + i % 90));
  return s;
}

// Waits as the door does, taking what arrives, until `want` bytes are in
// or the waits run out.
std::string take_while_waiting(std::size_t want, long waits) {
  std::string got;
  for (long i = 0; i < waits && got.size() < want; ++i) {
    platform::idle();
    while (in_ready()) got.push_back(get_serial());
  }
  return got;
}

using LineInput = SerialLine;

// A line that pushes back keeps in the kernel what the ring has no room
// for; a serial device's caller keeps sending, and a full ring loses it.
TEST_F(LineInput, WhatTheRingCannotHoldWaitsOnlyOnALineThatPushesBack) {
  struct Case {
    bool push_back;
    std::size_t after_reading;
  } cases[] = {{true, 7}, {false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.push_back ? "pushes back" : "serial device");
    start({"bbsbook", "door.cfg"});
    caller.push_back = c.push_back;
    open_remote();
    std::string sent = pattern(kRingShows + 7);
    caller.send(sent);
    pump();
    EXPECT_EQ(take_all(), sent.substr(0, kRingShows));
    pump();
    EXPECT_EQ(take_all(), sent.substr(kRingShows, c.after_reading));
  }
}

TEST_F(LineInput, TypeaheadFarBeyondTheRingArrivesWholeAndInOrder) {
  caller.push_back = true;
  open_remote();
  std::string sent = pattern(100 * 1024);
  caller.send(sent);
  EXPECT_EQ(take_while_waiting(sent.size(), 1000), sent);
}

// Output held by XOFF waits for the XON even when the caller has typed
// more than the ring holds before it: the XON is heard past a full ring
// (which then loses bytes, as on the PC), or the hold would never end.
TEST_F(LineInput, XonIsHeardPastAFullRing) {
  caller.push_back = true;
  open_remote();
  caller.send("\x13");
  pump();
  const uint64_t t0 = host.now_ms();
  caller.send_at(t0 + 2000, pattern(2 * kRingShows) + "\x11");
  put_serial('x');
  pump();
  EXPECT_GE(host.now_ms(), t0 + 2000);
  EXPECT_EQ(caller.received, "x");
  EXPECT_EQ(take_all(), pattern(kRingShows));
}

// What the caller had received by the time it released the hold.
struct Takes {
  const scripted::Host* host = nullptr;
  uint64_t release_at = 0;
  std::size_t before_release = 0;
} takes;

void note_take(scripted::Caller& c) {
  if (takes.host->now_ms() < takes.release_at) takes.before_release = c.received.size();
}

// An XOFF that arrives while a burst is on its way stops the output at
// once: what the UART's buffer already held still goes, nothing after it.
TEST_F(LineInput, XoffInTheMiddleOfABurstStopsItWithinWhatTheFifoHeld) {
  open_remote();
  caller.send_room = 256;  // a slow line: each wait hands it a little
  caller.on_taken = note_take;
  const uint64_t t0 = host.now_ms();
  takes = {&host, t0 + 100000, 0};
  caller.send_at(t0 + 1, "\x13");
  caller.send_at(takes.release_at, "\x11");
  std::string piece = pattern(1024), burst;
  for (int i = 0; i < 4; ++i) {
    for (char ch : piece) put_serial(ch);
    burst += piece;
    platform::idle();
  }
  while (caller.received.size() < burst.size() && host.now_ms() < t0 + 200000) platform::idle();
  EXPECT_EQ(takes.before_release, piece.size()) << "the first kilobyte was in the FIFO when the XOFF came";
  EXPECT_EQ(caller.received, burst);
}

// A socket, read through the Linux transport, under the scripted clock.
class SocketLineHost : public scripted::Host {
 public:
  explicit SocketLineHost(int fd) : fd_(fd) {}
  host::Status open_transport(int, host::Transport*& transport) override {
    host::Status s = host::open_socket_transport(fd_, line_);
    transport = line_.get();
    return s;
  }
  void close_transport(int) override { line_.reset(); }

 private:
  int fd_;
  std::unique_ptr<host::Transport> line_;
};

TEST(SocketLineInput, TypeaheadOf100KbIsDeliveredWholeAndInOrder) {
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  SocketLineHost h(sv[0]);
  platform::reset_all_state();
  platform::attach_host(h);
  static const char* argv[] = {"bbsbook", "door.cfg"};
  platform::set_command_line(2, argv);
  zddoor::multitasker = zddoor::_detect_multitasker();
  zddoor::comport = 1;
  zddoor::baudrate = 38400;
  open_port(1);
  set_port(38400, 8, 0, 1);
  const std::string sent = pattern(100 * 1024);
  // The caller types it all ahead; its writes wait while the door's ring
  // is full, as a socket holds its writer back.
  std::thread typist([&] {
    for (std::size_t off = 0; off < sent.size();) {
      ssize_t w = ::write(sv[1], sent.data() + off, sent.size() - off);
      if (w <= 0) break;
      off += static_cast<std::size_t>(w);
    }
  });
  std::string got = take_while_waiting(sent.size(), 10000000);
  typist.join();
  EXPECT_EQ(got.size(), sent.size());
  EXPECT_TRUE(got == sent) << "every byte, in order";
  platform::serial_shutdown();
  ::close(sv[1]);
}

}  // namespace
