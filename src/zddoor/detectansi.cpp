// Asking the caller's terminal whether it understands ANSI: the cursor
// position query, then a wait of a few seconds for the answer's ESC.
#include "platform/clock.h"
#include "zddoor/kit.h"

namespace zddoor {
namespace {

// The query, then four erase triples that wipe whatever a terminal without
// ANSI printed of it.
constexpr char detect[] = "\x1B[6n\b \b\b \b\b \b\b \b";
constexpr int16_t kTicksPerSecond = 18;

}  // namespace

int16_t timedmodemchar(int16_t n) {
  uint16_t last = platform::bios_ticks();
  int16_t i = static_cast<int16_t>(kTicksPerSecond * n);
  for (;;) {
    if (!carrier()) end_because(Ending::carrier_loss);
    if (in_ready()) return static_cast<uint8_t>(get_serial());
    uint16_t now = platform::bios_ticks();
    if (now != last) {
      --i;
      last = now;
      if (i <= 0) return -1;
    }
    idle_pass();
  }
}

bool zddetectansi() {
  if (!remote_session()) return true;
  while (carrier() && in_ready()) get_serial();
  zdwrite(String(detect, sizeof detect - 1));
  int16_t i = timedmodemchar(baudrate < 2400 ? 6 : 3);
  if (i != kEsc) return false;
  while (carrier() && timedmodemchar(1) != -1) {
  }
  return true;
}

}  // namespace zddoor
