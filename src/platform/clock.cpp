#include "platform/clock.h"

#include "platform/console.h"
#include "platform/platform.h"
#include "platform/ports.h"

namespace platform {

void gettime(uint16_t& hour, uint16_t& minute, uint16_t& second, uint16_t& hundredths) {
  host::TimeOfDay t = the_host().time_of_day();
  hour = t.hour;
  minute = t.minute;
  second = t.second;
  hundredths = t.hundredths;
}

uint16_t bios_ticks() {
  // The PC's timer runs at 1193182 Hz divided by 65536: 18.2065 ticks a second.
  uint64_t ms = the_host().coarse_ms();
  return static_cast<uint16_t>(ms * 1193182ULL / 65536000ULL);
}

void delay(int ms) {
  crt_flush(true);
  the_host().delay_ms(ms);
  check_stop();
}

void idle(int max_ms) {
  crt_flush(false);
  check_stop();
  the_host().idle_wait(max_ms);
  serial_pump();
  check_stop();
}

}  // namespace platform
