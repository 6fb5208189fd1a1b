// Finding the multitasker the door runs under, and giving it the processor
// on every idle pass. Both are tables indexed by the multitasker code; the
// code found is kept in `multitasker`, which start-up sets and nothing else
// changes.
#include "platform/multitasker.h"

#include "zddoor/kit.h"

namespace zddoor {
namespace {

bool test_none() { return false; }

bool test_desqview() { return platform::dos_set_date(0x01, 0x4445, 0x5351) != 0xFF; }

bool test_windows() {
  uint8_t al = platform::int2f(0x1600);
  return al >= 0x03 && al != 0xFF && al != 0x80;
}

bool test_os2_20() {
  uint8_t major, minor;
  platform::dos_version(major, minor);
  return major >= 20 && minor < 10;
}

bool test_os2_21() {
  uint8_t major, minor;
  platform::dos_version(major, minor);
  return major >= 20 && minor >= 10;
}

void release_none() {}

void release_desqview() {
  platform::int15(0x101A);
  platform::int15(0x1000);
  platform::int15(0x1025);
}

void release_vm_timeslice() { platform::int2f(0x1680); }

void release_os2() { platform::os2_idle(); }

using Test = bool (*)();
using Release = void (*)();

constexpr int16_t kCodes = 5;

// In the order of detection; entry 0 is never called.
constexpr Test tests[kCodes] = {
    test_none,      // 0: none found
    test_desqview,  // 1: DESQview
    test_windows,   // 2: Windows in enhanced mode, version 3 or later
    test_os2_20,    // 3: OS/2 2.0 DOS session
    test_os2_21,    // 4: OS/2 2.1 or later DOS session
};

// OS/2 2.0 has no idle call of its own: its DOS session releases the
// virtual machine's time slice as Windows does, so code 3 runs the release
// of code 2, and the host is told of a release by code 2.
constexpr Release releases[kCodes] = {
    release_none,          // 0
    release_desqview,      // 1
    release_vm_timeslice,  // 2
    release_vm_timeslice,  // 3: the release of code 2
    release_os2,           // 4
};

}  // namespace

int16_t _detect_multitasker() {
  for (int16_t code = 1; code < kCodes; ++code)
    if (tests[code]()) return code;
  return 0;
}

void _timeslice() { releases[multitasker](); }

void idle_pass() {
  if (multitasker != 0) _timeslice();
}

}  // namespace zddoor
