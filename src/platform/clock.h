// Time of day, the BIOS timer tick count, delays, and the door's waits.
#pragma once

#include <cstdint>

namespace platform {

// The time of day: the host's wall clock as read at the first call,
// advanced by the monotonic clock from then on.
void gettime(uint16_t& hour, uint16_t& minute, uint16_t& second, uint16_t& hundredths);
// The BIOS tick count (0040:006C): about 18.2 ticks a second, low word.
uint16_t bios_ticks();
void delay(int ms);
// One moment of idling: sends what the caller has not had yet, shows
// pending screen changes, and waits until something the door could act on
// may have changed: input on either side, a stop request, room on a line
// that has output waiting, or the next change of a clock value the door
// has read since its last wait (the second of the time of day, the tick
// count). Nothing else ends it: a door that has read no clock waits for
// input alone.
void idle();

// For the platform's own parts: a value the door has read changes by
// itself at this time of the host's monotonic clock (a frame held back by
// the frame rate, say), so the next wait ends then at the latest.
void wake_by(uint64_t monotonic_ms);
// The door has read modem lines that no one announces a change of (a
// serial device's DCD and CTS): the next wait ends within a moment.
void modem_lines_read();

}  // namespace platform
