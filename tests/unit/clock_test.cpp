// The BIOS tick count and the waits of the emulated PC: the count follows
// the host's clock after every wait and within a few reads without one; a
// wait lasts until the next change of a clock value read before it, or
// for input alone; and the caller gets what was sent before a pause, a
// wait or a frame, before it.
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "host/scripted/scripted_host.h"
#include "platform/console.h"
#include "platform/host_seam.h"
#include "platform/platform.h"
#include "platform/serial_lines.h"
#include "platform/state.h"
#include "zddoor/kit.h"

namespace {

// 18.2065 ticks a second, as the PC's timer counts them.
uint16_t ticks_at(uint64_t ms) { return static_cast<uint16_t>(ms * 1193182ULL / 65536000ULL); }

// Notes what the caller had received when a pause began.
class PausingHost : public scripted::Host {
 public:
  void delay_ms(int ms) override {
    received_at_pause = caller(1).received;
    scripted::Host::delay_ms(ms);
  }
  std::string received_at_pause;
};

class Clock : public ::testing::Test {
 protected:
  Clock() {
    platform::reset_all_state();
    platform::attach_host(host);
  }
  ~Clock() override { platform::serial_shutdown(); }
  // A remote session on COM1 at 2400 bits a second, its port open.
  static void open_remote_port() {
    static const char* argv[] = {"bbsbook", "door.cfg"};
    platform::set_command_line(2, argv);
    zddoor::comport = 1;
    zddoor::baudrate = 2400;
    zddoor::open_port(1);
    zddoor::set_port(2400, 8, 0, 1);
  }
  PausingHost host;
};

TEST_F(Clock, TickCountFollowsTheClockAfterEveryWait) {
  EXPECT_EQ(platform::bios_ticks(), 0);
  host.advance(10000);
  platform::idle();
  EXPECT_EQ(platform::bios_ticks(), ticks_at(10001));
  host.advance(5000);
  platform::delay(20);
  EXPECT_EQ(platform::bios_ticks(), ticks_at(15021));
}

TEST_F(Clock, TickCountWithoutAWaitCatchesUpWithinAFewReads) {
  EXPECT_EQ(platform::bios_ticks(), 0);
  host.advance(60000);
  int reads = 1;
  while (platform::bios_ticks() != ticks_at(60000) && reads < 1000) ++reads;
  EXPECT_LE(reads, 64);
}

TEST_F(Clock, PauseComesAfterTheCallerHasWhatWasSentBeforeIt) {
  open_remote_port();
  zddoor::puts_serial("Chat mode ended");
  platform::delay(1000);
  EXPECT_EQ(host.received_at_pause, "Chat mode ended");
}

// Milliseconds from `ms` to the first one of the next tick.
int to_next_tick(uint64_t ms) {
  uint64_t next = (ms * 1193182ULL / 65536000ULL + 1) * 65536000ULL;
  return static_cast<int>((next + 1193181ULL) / 1193182ULL - ms);
}

TEST_F(Clock, AWaitLastsUntilTheNextChangeOfAClockValueReadBeforeIt) {
  struct Case {
    const char* name;
    int hundredths;  // of the time of day when the wait begins
    bool time_read, ticks_read;
    int limit_ms;  // -1: for input alone; 0: until the next tick
  };
  const Case cases[] = {
      {"nothing read", 30, false, false, -1},
      {"the time of day", 30, true, false, 700},
      {"the time of day, last hundredth", 99, true, false, 10},
      {"the tick count", 30, false, true, 0},
      {"both, the tick first", 30, true, true, 0},
      {"both, the second first", 99, true, true, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.advance(1234);
    // A fresh start: nothing read before the case, and the time of day
    // taken anew at its first reading.
    platform::reset_all_state();
    platform::attach_host(host);
    host.set_time(10, 0, 0, c.hundredths);
    uint16_t h, m, s, hs;
    if (c.time_read) platform::gettime(h, m, s, hs);
    if (c.ticks_read) platform::bios_ticks();
    int tick_limit = to_next_tick(host.now_ms());
    platform::idle();
    EXPECT_EQ(host.last_wait_limit_ms,
              c.limit_ms == 0 ? tick_limit : std::min(c.limit_ms, c.ticks_read ? tick_limit : c.limit_ms));
  }
}

TEST_F(Clock, TheWaitAfterATickCountReadEndsWithTheNextTick) {
  host.advance(1000);
  platform::idle();
  uint16_t first = platform::bios_ticks();
  platform::idle();
  EXPECT_EQ(platform::bios_ticks(), static_cast<uint16_t>(first + 1));
  EXPECT_EQ(ticks_at(host.now_ms() - 1), first);  // not a millisecond later
}

TEST_F(Clock, OutputTheLineDoesNotTakeMakesTheWaitWatchItsRoom) {
  open_remote_port();
  host.caller(1).send_room = 0;
  zddoor::puts_serial("Held");
  platform::idle();
  EXPECT_TRUE(host.last_wait_sending.has(1));
  host.caller(1).send_room = -1;
  platform::idle();
  EXPECT_EQ(host.caller(1).received, "Held");
  platform::idle();
  EXPECT_TRUE(host.last_wait_sending.empty());
}

// Notes what the caller had received when each frame was drawn.
std::string received_at_frame;
void note_caller_at_frame(scripted::Host& h) { received_at_frame = h.caller(1).received; }

TEST_F(Clock, TheCallersBytesLeaveBeforeTheSysopsFrameIsDrawn) {
  platform::crt_screen_begin();
  open_remote_port();
  host.on_present = note_caller_at_frame;
  received_at_frame.clear();
  zddoor::zdwrite("The menu");
  host.advance(100);  // past the frame rate's limit
  platform::idle();
  EXPECT_EQ(received_at_frame, "The menu");
  host.on_present = nullptr;
}

}  // namespace
