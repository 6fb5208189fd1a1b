#include "platform/clock.h"

#include <algorithm>

#include "platform/console.h"
#include "platform/host_seam.h"
#include "platform/platform.h"
#include "platform/serial_bus.h"
#include "platform/serial_lines.h"
#include "platform/state.h"
#include "platform/uart_state.h"

namespace platform {
namespace {

constexpr uint64_t kDayMs = 86400000;

// The time of day is the wall clock's reading at the first call (start-up,
// when it records the time on), carried forward by the monotonic clock: a
// daylight-saving change or a clock step during the session then reads
// neither as a midnight crossing nor as an hour used.
struct DayClock {
  bool taken = false;
  uint64_t day_ms_at_start = 0;
  uint64_t monotonic_at_start = 0;
};
Kept<DayClock> day_clock;

uint64_t ms_of_day(const host::TimeOfDay& t) {
  return ((t.hour * 60ULL + t.minute) * 60 + t.second) * 1000 + t.hundredths * 10ULL;
}

}  // namespace

namespace {

// The serial driver reads the tick count before every byte it sends; a
// clock read costs more than the rest of a byte's work. While the program
// runs without waiting, the count is read afresh only every few calls (a
// run of them takes well under a microsecond, a tick is 55 ms); every
// wait reads it afresh, so wait loops see each change as it comes.
constexpr int kCallsPerClockRead = 64;

// The PC's timer runs at 1193182 Hz divided by 65536: 18.2065 ticks a second.
constexpr uint64_t kTimerHz = 1193182;
constexpr uint64_t kTickMsNumerator = 65536000;

// Modem lines of a real device change without notice; a door that reads
// them waits no longer than this before it looks again.
constexpr int kModemLinesPollMs = 250;

constexpr uint64_t kNever = UINT64_MAX;

struct TickCount {
  uint16_t ticks = 0;
  int calls_left = 0;
};
Kept<TickCount> tick_count;

// What the next wait has to wake for, gathered since the last wait.
struct Watch {
  uint64_t wake_at_ms = kNever;
  bool modem_lines = false;
};
Kept<Watch> watch;

void tick_count_stale() { tick_count->calls_left = 0; }

// The first millisecond at which the tick count is past `ticks`.
uint64_t next_tick_ms(uint64_t ticks) { return ((ticks + 1) * kTickMsNumerator + kTimerHz - 1) / kTimerHz; }

// How long the coming wait may last: -1 for as long as input takes.
int wait_limit_ms() {
  uint64_t now = the_host().monotonic_ms();
  uint64_t limit = watch->wake_at_ms;
  if (watch->modem_lines) limit = std::min(limit, now + kModemLinesPollMs);
  if (limit == kNever) return -1;
  return limit <= now ? 0 : static_cast<int>(std::min<uint64_t>(limit - now, 1u << 30));
}

// A wait has ended: what was read before it is news no longer.
void waited() {
  *watch = Watch{};
  tick_count_stale();
}

}  // namespace

void wake_by(uint64_t monotonic_ms) { watch->wake_at_ms = std::min(watch->wake_at_ms, monotonic_ms); }

void modem_lines_read() { watch->modem_lines = true; }

void gettime(uint16_t& hour, uint16_t& minute, uint16_t& second, uint16_t& hundredths) {
  host::Host& h = the_host();
  DayClock& c = *day_clock;
  const uint64_t now = h.monotonic_ms();
  if (!c.taken) {
    c.day_ms_at_start = ms_of_day(h.time_of_day());
    c.monotonic_at_start = now;
    c.taken = true;
  }
  const uint64_t t = (c.day_ms_at_start + (now - c.monotonic_at_start)) % kDayMs;
  hour = static_cast<uint16_t>(t / 3600000);
  minute = static_cast<uint16_t>(t / 60000 % 60);
  second = static_cast<uint16_t>(t / 1000 % 60);
  hundredths = static_cast<uint16_t>(t / 10 % 100);
  // By this time the second has changed.
  wake_by(now + (1000 - t % 1000));
  interrupts_clock_read(now);
}

namespace {

// The clock read behind every kCallsPerClockRead-th tick count: out of
// line, so that the other calls, which a byte being sent makes, stay a
// few instructions.
[[gnu::noinline]] uint16_t bios_ticks_from_clock() {
  const uint64_t now = the_host().monotonic_ms();
  uint64_t ticks = now * kTimerHz / kTickMsNumerator;
  tick_count->ticks = static_cast<uint16_t>(ticks);
  tick_count->calls_left = kCallsPerClockRead - 1;
  wake_by(next_tick_ms(ticks));
  interrupts_clock_read(now);
  return tick_count->ticks;
}

}  // namespace

uint16_t bios_ticks() {
  interrupts_touch();
  if (tick_count->calls_left > 0) [[likely]] {
    --tick_count->calls_left;
    return tick_count->ticks;
  }
  return bios_ticks_from_clock();
}

void delay(int ms) {
  catch_up(true);
  the_host().delay_ms(ms);
  waited();
  serial_pump();  // what the lines brought meanwhile
  check_stop();
}

void idle() {
  // What the door sent before it began to wait leaves now: the caller
  // would otherwise see every screen a frame (or a wait) late.
  catch_up(false);
  const host::PortSet quiet = the_host().idle_wait(wait_limit_ms(), lines_sending(), lines_receiving());
  waited();
  lines_pump(quiet);
  check_stop();
}

}  // namespace platform
