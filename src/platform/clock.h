// Time of day, the BIOS timer tick count, and delays.
#pragma once

#include <cstdint>

namespace platform {

void gettime(uint16_t& hour, uint16_t& minute, uint16_t& second, uint16_t& hundredths);
// The BIOS tick count (0040:006C): about 18.2 ticks a second, low word.
uint16_t bios_ticks();
void delay(int ms);
// One moment of idling: shows pending screen changes, waits briefly for
// local input or a received byte, and honours a stop request.
void idle(int max_ms);

}  // namespace platform
