#include "platform/clock.h"

#include "platform/console.h"
#include "platform/platform.h"
#include "platform/serial_lines.h"
#include "platform/state.h"

namespace platform {

void gettime(uint16_t& hour, uint16_t& minute, uint16_t& second, uint16_t& hundredths) {
  host::TimeOfDay t = the_host().time_of_day();
  hour = t.hour;
  minute = t.minute;
  second = t.second;
  hundredths = t.hundredths;
}

namespace {

// The serial driver reads the tick count before every byte it sends; a
// clock read costs more than the rest of a byte's work. While the program
// runs without waiting, the count is read afresh only every few calls (a
// run of them takes well under a microsecond, a tick is 55 ms); every
// wait reads it afresh, so wait loops see each change as it comes.
constexpr int kCallsPerClockRead = 32;

struct TickCount {
  uint16_t ticks = 0;
  int calls_left = 0;
};
Kept<TickCount> tick_count;

void tick_count_stale() { tick_count->calls_left = 0; }

}  // namespace

uint16_t bios_ticks() {
  if (tick_count->calls_left > 0) {
    --tick_count->calls_left;
    return tick_count->ticks;
  }
  // The PC's timer runs at 1193182 Hz divided by 65536: 18.2065 ticks a second.
  uint64_t ms = the_host().coarse_ms();
  tick_count->ticks = static_cast<uint16_t>(ms * 1193182ULL / 65536000ULL);
  tick_count->calls_left = kCallsPerClockRead - 1;
  return tick_count->ticks;
}

void delay(int ms) {
  crt_flush(true);
  serial_flush();  // the caller sees what came before the pause
  the_host().delay_ms(ms);
  tick_count_stale();
  check_stop();
}

void idle(int max_ms) {
  crt_flush(false);
  // What the door sent before it began to wait leaves now, not after the
  // wait: the caller would otherwise see every screen a wait late.
  serial_flush();
  check_stop();
  the_host().idle_wait(max_ms);
  tick_count_stale();
  serial_pump();
  check_stop();
}

}  // namespace platform
