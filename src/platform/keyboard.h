// The local keyboard as the PC BIOS gives it: an extended key reads as NUL
// first and its scan code on the next read.
#pragma once

#include <cstdint>

namespace platform {

bool crt_keypressed();
// Waits for a key when none is waiting.
uint8_t crt_readkey();

}  // namespace platform
