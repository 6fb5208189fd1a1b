// Running a door program on the scripted host, as main() does on the Linux
// host, and reading the screen it leaves: what unit tests, fuzzers and
// benchmarks share above the kit.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "host/scripted/scripted_host.h"

namespace scripted {

// Runs a door program on the scripted host: resets every part of the kit
// and the platform, attaches the host, and returns the exit code.
int run(Host& h, std::initializer_list<const char*> args, void (*door)());

// Text of a screen row (1..25) from the cell array, as CP437 bytes.
std::string screen_row(int row);
uint8_t attr_at(int col, int row);
char char_at(int col, int row);

}  // namespace scripted
