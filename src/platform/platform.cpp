/*
 * Keeps the command line and the exiting flag, and passes stop queries to the attached host.
 * attach_host must run before anything that reaches the_host, which aborts without one. A stop
 * request becomes a thrown Halt at check_stop until begin_exit sets the flag.
 */
#include "platform/platform.h"

#include <cstdlib>

#include "platform/console.h"
#include "platform/host_seam.h"
#include "platform/serial_lines.h"
#include "platform/state.h"

namespace platform {
namespace {

struct CommandLine {
  int argc = 0;
  const char* const* argv = nullptr;
  bool exiting = false;
};
Kept<CommandLine> command_line;
// Borrowed, not owned: the host must outlive every use through this pointer.
host::Host* attached = nullptr;

}  // namespace

void attach_host(host::Host& h) { attached = &h; }

host::Host& the_host() {
  if (!attached) std::abort();
  return *attached;
}

void set_command_line(int argc, const char* const* argv) {
  command_line->argc = argc;
  command_line->argv = argv;
}

// Parameter 0 is not counted: argc 3 gives 2, and argc 0 gives 0, not -1.
int paramcount() { return command_line->argc > 0 ? command_line->argc - 1 : 0; }

String paramstr(int n) {
  if (n < 0 || n >= command_line->argc || !command_line->argv) return {};
  return String(command_line->argv[n]);
}

std::string_view param_text(int n) {
  if (n < 0 || n >= command_line->argc || !command_line->argv) return {};
  return command_line->argv[n];
}

void halt(int code) { throw Halt{code}; }

void begin_exit() { command_line->exiting = true; }
bool exiting() { return command_line->exiting; }
bool stop_requested() { return the_host().stop_requested(); }
const char* stop_signal() { return the_host().stop_signal(); }

void check_stop() {
  // Once exiting, no second Halt cuts the final drawing and shutdown short.
  if (!command_line->exiting && the_host().stop_requested()) halt(0);
}

void catch_up(bool draw_now) {
  serial_flush();
  crt_flush(draw_now);
  check_stop();
}

void end_of_program() {
  catch_up(true);  // the exit handler has begun: no stop request ends it now
  serial_shutdown();
  the_host().screen_end();
}

}  // namespace platform
