// The BIOS tick count and the waits of the emulated PC: the count follows
// the host's clock after every wait and within a few reads without one,
// and a pause lets the caller see what was sent before it.
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <string>

#include "host/scripted/scripted_host.h"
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
  PausingHost host;
};

TEST_F(Clock, TickCountFollowsTheClockAfterEveryWait) {
  EXPECT_EQ(platform::bios_ticks(), 0);
  host.advance(10000);
  platform::idle(1);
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
  static const char* argv[] = {"bbsbook", "door.cfg"};
  platform::set_command_line(2, argv);
  zddoor::comport = 1;
  zddoor::baudrate = 2400;
  zddoor::open_port(1);
  zddoor::set_port(2400, 8, 0, 1);
  zddoor::puts_serial("Chat mode ended");
  platform::delay(1000);
  EXPECT_EQ(host.received_at_pause, "Chat mode ended");
}

}  // namespace
