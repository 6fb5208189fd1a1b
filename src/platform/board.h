// The emulated board's fixed answers: what the DOS and BIOS calls report of
// the machine the door runs on. They are constants of the PC, not services
// of the machine under it: the program's entry point (main(), the scripted
// runner) sets them before the door starts.
#pragma once

#include <cstdint>

namespace platform {

struct Board {
  // DOS 2Bh (set date) with CX/DX = "DESQ": FFh, no DESQview.
  uint8_t desqview_set_date_al = 0xFF;
  // INT 2Fh AX=1600h: 04h, Windows in enhanced mode, a host of virtual
  // machines that takes time-slice releases. So the door finds a
  // multitasker (code 2), and every release becomes a wait.
  uint8_t multiplex_1600_al = 0x04;
  // DOS 30h.
  uint8_t dos_major = 6, dos_minor = 22;
  // The video mode at program start (7 = monochrome text, 3 = colour text).
  int video_mode = 3;
};

void set_board(const Board& b);
const Board& board();

}  // namespace platform
