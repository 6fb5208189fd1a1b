// Output reaches the caller when the door starts to wait, not after the
// wait: a screen drawn just before a key wait must not sit in the UART's
// buffer for the length of the wait.
#include <gtest/gtest.h>

#include <string>

#include "host/scripted/scripted_host.h"
#include "platform/clock.h"
#include "platform/host_seam.h"
#include "platform/platform.h"
#include "platform/serial_lines.h"
#include "platform/state.h"
#include "zddoor/kit.h"

namespace {

// Notes what the caller had received when each idle wait began.
class WaitWatchingHost : public scripted::Host {
 public:
  host::PortSet idle_wait(int max_ms, host::PortSet sending, host::PortSet receiving) override {
    received_at_wait = caller(1).received;
    return scripted::Host::idle_wait(max_ms, sending, receiving);
  }
  std::string received_at_wait;
};

TEST(OutputLatency, BytesSentBeforeAnIdleWaitHaveLeftWhenItBegins) {
  platform::reset_all_state();
  WaitWatchingHost host;
  platform::attach_host(host);
  const char* argv[] = {"bbsbook", "door.cfg"};
  platform::set_command_line(2, argv);
  zddoor::comport = 1;
  zddoor::baudrate = 2400;
  zddoor::open_port(1);
  zddoor::set_port(2400, 8, 0, 1);
  zddoor::puts_serial(platform::String("The menu"));
  platform::idle();
  EXPECT_EQ(host.received_at_wait, "The menu");
  platform::serial_shutdown();
}

}  // namespace
