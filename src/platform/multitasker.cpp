#include "platform/multitasker.h"

#include "platform/board.h"
#include "platform/clock.h"
#include "platform/state.h"

namespace platform {
namespace {

// DESQview's API calls that matter here: the pause between the two stack
// switches gives the processor away.
constexpr uint16_t kDesqviewPause = 0x1000;
constexpr uint16_t kWindowsDetect = 0x1600;
constexpr uint16_t kReleaseTimeslice = 0x1680;

// Each interface that gives the processor away is counted under the code
// of the multitasker it belongs to. There is no code 3 among them: an OS/2
// 2.0 DOS session releases the virtual machine's time slice as Windows does.
constexpr int kDesqviewRelease = 1;
constexpr int kVirtualMachineRelease = 2;
constexpr int kOs2IdleRelease = 4;

struct Releases {
  long by_code[5] = {};
};
Kept<Releases> releases;

// Every release is the same: a wait that lasts until input, or until a
// clock value that the door has looked at changes.
void release(int code) {
  ++releases->by_code[code];
  idle();
}

}  // namespace

uint8_t dos_set_date(uint8_t al, uint16_t cx, uint16_t dx) {
  if (al == 0x01 && cx == 0x4445 && dx == 0x5351) return board().desqview_set_date_al;
  return 0xFF;  // no valid date: refused, nothing changed
}

uint8_t int2f(uint16_t ax) {
  if (ax == kWindowsDetect) return board().multiplex_1600_al;
  if (ax == kReleaseTimeslice) {
    release(kVirtualMachineRelease);
    return 0x00;
  }
  return static_cast<uint8_t>(ax & 0xFF);
}

void dos_version(uint8_t& major, uint8_t& minor) {
  major = board().dos_major;
  minor = board().dos_minor;
}

void int15(uint16_t ax) {
  if (ax == kDesqviewPause) {
    release(kDesqviewRelease);
  }
}

void os2_idle() { release(kOs2IdleRelease); }

long timeslice_releases(int code) { return code >= 0 && code < 5 ? releases->by_code[code] : 0; }

}  // namespace platform
