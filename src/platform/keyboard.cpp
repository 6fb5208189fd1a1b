// The local keyboard as the PC BIOS gives it: an extended key reads as NUL
// first and its scan code on the next read.
#include "platform/keyboard.h"

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/host_seam.h"
#include "platform/platform.h"
#include "platform/state.h"

namespace platform {
namespace {

struct Keyboard {
  // The scan code of an extended key whose NUL has been read; -1 for none.
  int pending_scan = -1;
};
Kept<Keyboard> keyboard;

}  // namespace

// Only asks: what the door has drawn is shown, and a stop request
// honoured, by the waits that every polling loop makes (idle).
bool crt_keypressed() { return keyboard->pending_scan >= 0 || the_host().key_waiting(); }

uint8_t crt_readkey() {
  if (keyboard->pending_scan >= 0) {
    uint8_t scan = static_cast<uint8_t>(keyboard->pending_scan);
    keyboard->pending_scan = -1;
    return scan;
  }
  for (;;) {
    host::Host& h = the_host();
    int k = h.key_waiting() ? h.read_key() : host::kNoKey;
    if (k == host::kNoKey) {
      idle();
      continue;
    }
    if (k & host::kExtended) {
      keyboard->pending_scan = k & 0xFF;
      return 0;
    }
    return static_cast<uint8_t>(k);
  }
}

}  // namespace platform
