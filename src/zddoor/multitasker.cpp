// Finding the multitasker the door runs under, and giving it the processor
// on every idle pass. Both are tables indexed by the multitasker code.
#include "platform/multitasker.h"

#include "zddoor/kit.h"

namespace zddoor {
namespace {

struct Multitasking {
  int16_t found = 0;
};
platform::Kept<Multitasking> multitasking;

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

constexpr Test tests[5] = {test_none, test_desqview, test_windows, test_os2_20, test_os2_21};
constexpr Release releases[5] = {release_none, release_desqview, release_vm_timeslice, release_vm_timeslice,
                                 release_os2};

}  // namespace

int16_t _detect_multitasker() {
  for (int16_t code = 1; code <= 4; ++code) {
    if (tests[code]()) {
      multitasking->found = code;
      return code;
    }
  }
  return 0;
}

void _timeslice() { releases[multitasking->found](); }

void idle_pass() {
  if (multitasker != 0) _timeslice();
}

}  // namespace zddoor
