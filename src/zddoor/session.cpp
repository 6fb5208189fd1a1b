/*
 * Holds the session's state and works out minutes used and left from the time of day.
 */
#include "platform/clock.h"
#include "zddoor/kit.h"

namespace zddoor {

platform::Kept<Session> session;
platform::Kept<Shared> shared;

int32_t seconds_of_day(uint16_t h, uint16_t m, uint16_t s) {
  return static_cast<int32_t>(h) * 3600 + static_cast<int32_t>(m) * 60 + static_cast<int32_t>(s);
}

// A now below start means midnight has passed: 86100 to 300 gives 600 seconds; whole days go
// uncounted.
int32_t seconds_between(int32_t start, int32_t now) {
  return now >= start ? now - start : now + 86400 - start;
}

int32_t seconds_now() {
  uint16_t h, m, s, hs;
  platform::gettime(h, m, s, hs);
  return seconds_of_day(h, m, s);
}

int16_t zdtimeon() {
  int32_t ton = seconds_of_day(timeonh, timeonm, timeons);
  return static_cast<int16_t>(seconds_between(ton, seconds_now()) / 60);
}

// Goes negative once the minutes used exceed minutesleft.
int16_t zdtimeleft() { return static_cast<int16_t>(minutesleft - zdtimeon()); }

}  // namespace zddoor
