#include "platform/shell.h"

#include "platform/console.h"
#include "platform/platform.h"

namespace platform {

void crt_suspend() {
  if (!crt_screen_taken()) return;
  crt_flush(true);
  the_host().screen_suspend();
}

void crt_resume() {
  if (!crt_screen_taken()) return;
  // The host forgets what it had drawn when it takes the terminal again, so
  // this forced present draws every cell.
  the_host().screen_resume();
  crt_flush(true);
}

}  // namespace platform
