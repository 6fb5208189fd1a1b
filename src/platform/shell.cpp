#include "platform/shell.h"

#include "platform/console.h"
#include "platform/files.h"
#include "platform/host_seam.h"
#include "platform/platform.h"

namespace platform {

bool shell_exec(const String& program) {
  // Nothing sends the callers' queued bytes while the program runs, so the
  // last words before it go out now, and the screen as it stands.
  catch_up(true);
  const bool taken = crt_screen_taken();
  if (taken) the_host().screen_suspend();
  const bool started = dos_exec(program);
  if (taken) {
    // The host forgets what it had drawn when it takes the terminal again,
    // so this forced present draws every cell.
    the_host().screen_resume();
    crt_flush(true);
  }
  return started;
}

}  // namespace platform
