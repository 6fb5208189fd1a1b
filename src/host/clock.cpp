/*
 * Turns a kernel monotonic clock into whole milliseconds; both public readings share one helper
 * and differ only in the clock they name.
 */
#include "host/clock.h"

#include <time.h>

namespace host {
namespace {

uint64_t clock_read_ms(clockid_t clock) {
  struct timespec ts;
  ::clock_gettime(clock, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec / 1000000);
}

}  // namespace

uint64_t clock_ms() { return clock_read_ms(CLOCK_MONOTONIC); }

// No time-stamp counter is read.
uint64_t coarse_clock_ms() { return clock_read_ms(CLOCK_MONOTONIC_COARSE); }

}  // namespace host
