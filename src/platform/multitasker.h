// The multitasker interfaces as DOS programs reach them.
#pragma once

#include <cstdint>

namespace platform {

// DOS 2Bh (set date) with AL, CX, DX; returns AL.
uint8_t dos_set_date(uint8_t al, uint16_t cx, uint16_t dx);
// INT 2Fh multiplex with AX; returns AL.
uint8_t int2f(uint16_t ax);
// DOS 30h: major and minor version.
void dos_version(uint8_t& major, uint8_t& minor);
// INT 15h with AX (DESQview's API calls).
void int15(uint16_t ax);
// The OS/2 idle call (STI; HLT followed by the 35h CAh signature).
void os2_idle();
// How often the interface of a multitasker code (1 DESQview, 2 the virtual
// machine's time slice, 4 the OS/2 idle call) has given the processor
// away, as a trace of the calls would show.
long timeslice_releases(int code);

}  // namespace platform
