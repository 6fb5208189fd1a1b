// ANSI detection: the cursor-position query, the wait for its ESC at the
// line's speed, and what happens to the rest of the answer.
#include <gtest/gtest.h>

#include <string>

#include "serial_fixture.h"

namespace {

using serial_fixture::SerialLine;
using namespace zddoor;

constexpr double kTicksPerSecond = 1193182.0 / 65536.0;
// The query is ESC, [, 6 and n. The four backspace, space, backspace groups after it rub out those
// four characters on a terminal that printed them.
const std::string kQuery = "\x1B[6n\b \b\b \b\b \b\b \b";

class DetectAnsi : public SerialLine {
 protected:
  // Whether the query went out, and nothing else did.
  bool only_query_sent() {
    pump();
    return caller.received == kQuery;
  }
};

TEST_F(DetectAnsi, LocalSessionHasAnsiWithoutAsking) {
  EXPECT_TRUE(zddetectansi());
  pump();
  EXPECT_EQ(caller.received, "");
}

TEST_F(DetectAnsi, AnswerBeginningWithEscMeansAnsiAndTheRestIsDropped) {
  open_remote();
  // These bytes are already waiting when detection starts. Unless they were dropped first, the "t"
  // would be taken for the answer and the result would be false.
  caller.send("typed ahead");
  pump();
  caller.send_at(host.now_ms() + 200, "\x1B[12;40R");
  EXPECT_TRUE(zddetectansi());
  EXPECT_TRUE(only_query_sent());
  EXPECT_FALSE(in_ready()) << "typed-ahead bytes and the report are both gone";
}

TEST_F(DetectAnsi, KeysTypedWhileTheAnswerSettlesAreLost) {
  open_remote();
  uint64_t t0 = host.now_ms();
  caller.send_at(t0 + 100, "\x1B[1;1R");
  caller.send_at(t0 + 900, "q");
  EXPECT_TRUE(zddetectansi());
  EXPECT_FALSE(in_ready());
  // The "q" at 900 ms starts the quiet second again. Such a second is 18 ticks, about 989 ms, so
  // 900 more is a bound just below it.
  EXPECT_GE(host.now_ms(), t0 + 900 + 900) << "a quiet second ends the reading";
}

TEST_F(DetectAnsi, NoAnswerTimesOutAfterEighteenTicksASecond) {
  // The rates 2399 and 2400 pin the boundary: below it the wait is 108 ticks, about 5.93 s, and
  // from it on 54 ticks, about 2.97 s.
  struct Case {
    int32_t rate;
    int seconds;
  } cases[] = {{300, 6}, {1200, 6}, {2399, 6}, {2400, 3}, {19200, 3}};
  for (const Case& c : cases) {
    start({"bbsbook", "door.cfg"});
    open_remote(1, c.rate);
    uint64_t t0 = host.now_ms();
    EXPECT_FALSE(zddetectansi()) << c.rate;
    double waited = static_cast<double>(host.now_ms() - t0) / 1000.0;
    EXPECT_NEAR(waited, 18 * c.seconds / kTicksPerSecond, 0.1) << c.rate;
  }
}

TEST_F(DetectAnsi, AnswerNotStartingWithEscMeansNoAnsiAndTheRestStays) {
  open_remote();
  caller.send_at(host.now_ms() + 100, "N1");
  EXPECT_FALSE(zddetectansi());
  EXPECT_TRUE(only_query_sent());
  // Only the "N" was read to decide, so the "1" is still there for the door.
  EXPECT_EQ(take_all(), "1");
}

TEST_F(DetectAnsi, CarrierLostWhileWaitingEndsTheProgramSilently) {
  open_remote();
  caller.dcd = false;
  try {
    zddetectansi();
    FAIL() << "returned without carrier";
  } catch (const platform::Halt& h) {
    EXPECT_EQ(h.code, 0);
  }
  EXPECT_TRUE(only_query_sent()) << "the query still goes out, and no message follows";
}

TEST_F(DetectAnsi, TimedCharReturnsTheByteOrMinusOne) {
  open_remote();
  caller.send_at(host.now_ms() + 300, "\xFF");
  // A byte of 0xFF must come back as 255; sign-extended, it would look like the -1 of a timeout.
  EXPECT_EQ(timedmodemchar(1), 255);
  EXPECT_EQ(timedmodemchar(1), -1);
  EXPECT_EQ(timedmodemchar(0), -1) << "no time at all still looks once";
}

}  // namespace
