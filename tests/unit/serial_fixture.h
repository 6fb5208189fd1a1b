// The serial driver on the scripted host without a whole door: the kit's
// state and the emulated PC start fresh, COM1's caller is scripted, and
// the port accesses can be traced.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/scripted/scripted_host.h"
#include "platform/clock.h"
#include "platform/host_seam.h"
#include "platform/platform.h"
#include "platform/ports.h"
#include "platform/serial_lines.h"
#include "platform/state.h"
#include "zddoor/kit.h"

namespace serial_fixture {

class SerialLine : public ::testing::Test {
 protected:
  void SetUp() override { start({"bbsbook", "door.cfg"}); }
  void TearDown() override { platform::serial_shutdown(); }

  // Begins again with a command line.
  void start(std::vector<const char*> args) {
    platform::serial_shutdown();
    platform::reset_all_state();
    platform::attach_host(host);
    argv_ = std::move(args);
    platform::set_command_line(static_cast<int>(argv_.size()), argv_.data());
    // As start-up finds it on Linux: idle passes give the processor away
    // (and move the scripted clock).
    zddoor::multitasker = zddoor::_detect_multitasker();
    // The session's time on is now, as start-up records it.
    uint16_t hundredths;
    platform::gettime(zddoor::timeonh, zddoor::timeonm, zddoor::timeons, hundredths);
  }

  // The caller on COM1 at 2400 bit/s 8N1, as start-up leaves a remote line.
  void open_remote(int16_t com = 1, int32_t rate = 2400) {
    zddoor::comport = com;
    zddoor::baudrate = rate;
    zddoor::open_port(com);
    zddoor::set_port(rate, 8, 0, 1);
  }

  // Lets the line deliver what the caller has sent by now, and flushes.
  void pump() { platform::serial_pump(); }

  std::string take_all() {
    std::string s;
    while (zddoor::in_ready()) s.push_back(zddoor::get_serial());
    return s;
  }

  std::vector<platform::PortAccess> traced() {
    std::vector<platform::PortAccess> v;
    for (std::size_t i = 0; i < platform::port_trace_size(); ++i) v.push_back(platform::port_trace_at(i));
    return v;
  }

  scripted::Host host;
  scripted::Caller& caller = host.caller(1);

 private:
  std::vector<const char*> argv_;
};

}  // namespace serial_fixture
