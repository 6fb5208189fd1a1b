/*
 * Checks which multitasker code detection derives from scripted environment answers, and that an
 * idle pass then gives up the processor through the matching interface. Each table row sets up a
 * fresh host and board, runs detection, then compares release and wait counters around one idle
 * pass. A second test ties that release to the scripted clock.
 */
#include "platform/multitasker.h"

#include <gtest/gtest.h>

#include "host/scripted/scripted_host.h"
#include "platform/board.h"
#include "platform/host_seam.h"
#include "platform/state.h"
#include "zddoor/kit.h"

namespace {

using namespace zddoor;

struct Environment {
  const char* name;
  uint8_t desqview_al, windows_al, dos_major, dos_minor;
  // The expected result: 0 none, 1 DESQview, 2 enhanced-mode Windows, 3 OS/2 2.0, 4 later OS/2
  // 2.x. Rows answering to two systems pin the precedence: 02h with 03h gives 1, not 2.
  int16_t code;
};

// What each environment answers to the four detection calls, and the code
// the detection must give.
constexpr Environment environments[] = {
    {"plain DOS 6.22", 0xFF, 0x00, 6, 22, 0},
    {"DOS 10.x", 0xFF, 0x00, 10, 0, 0},
    {"OS/2 2.0", 0xFF, 0x00, 20, 0, 3},
    {"OS/2 2.1", 0xFF, 0x00, 20, 10, 4},
    {"OS/2 2.3", 0xFF, 0x00, 20, 30, 4},
    {"OS/2 2.4", 0xFF, 0x00, 20, 40, 4},
    {"Windows/386 2.x (01h)", 0xFF, 0x01, 6, 22, 0},
    {"Windows/386 2.x (FFh)", 0xFF, 0xFF, 6, 22, 0},
    {"answer 02h", 0xFF, 0x02, 6, 22, 0},
    {"no enhanced mode (80h)", 0xFF, 0x80, 6, 22, 0},
    {"Windows 3 enhanced", 0xFF, 0x03, 6, 22, 2},
    {"Windows 4 enhanced", 0xFF, 0x04, 7, 0, 2},
    {"Windows 2.x then OS/2 2.0", 0xFF, 0x01, 20, 0, 3},
    {"DESQview", 0x02, 0x00, 6, 22, 1},
    {"DESQview inside Windows", 0x02, 0x03, 6, 22, 1},
};

TEST(Multitasker, DetectionFollowsTheTableOrder) {
  for (const Environment& e : environments) {
    scripted::Host host;
    platform::reset_all_state();
    platform::attach_host(host);
    platform::set_board({e.desqview_al, e.windows_al, e.dos_major, e.dos_minor});
    EXPECT_EQ(_detect_multitasker(), e.code) << e.name;
    // Takes the table's code, not the detected one, so a failed detection does not also distort
    // the release checks below.
    multitasker = e.code;
    long before[5];
    for (int code = 0; code < 5; ++code) before[code] = platform::timeslice_releases(code);
    const long waits = host.idle_waits;
    idle_pass();
    // Code 0 never releases; DESQview releases once (between its two stack
    // switches); the others once each, OS/2 2.0 by the virtual machine's
    // release; each release is one wait.
    const int releasing = e.code == 3 ? 2 : e.code;
    // For OS/2 2.0, code 3 maps to 2, so counter 2 must rise by one while 1, 3 and 4 stay put.
    for (int code = 1; code < 5; ++code)
      EXPECT_EQ(platform::timeslice_releases(code) - before[code], e.code != 0 && code == releasing ? 1 : 0)
          << e.name << ", interface of code " << code;
    EXPECT_EQ(host.idle_waits - waits, e.code == 0 ? 0 : 1) << e.name;
  }
}

TEST(Multitasker, ReleaseMovesTheClockSoWaitsEnd) {
  scripted::Host host;
  platform::reset_all_state();
  platform::attach_host(host);
  multitasker = _detect_multitasker();
  // Must stop here on a mismatch: under code 0 an idle pass makes no wait, so the clock comparison
  // would prove nothing.
  ASSERT_EQ(multitasker, 2);
  uint64_t before = host.now_ms();
  idle_pass();
  EXPECT_GT(host.now_ms(), before);
}

}  // namespace
