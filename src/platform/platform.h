// The emulated PC as a whole: the command line, and ending the program.
// (Attaching it to a host is in host_seam.h.)
#pragma once

#include "platform/pstring.h"

namespace platform {

// The program's command line (parameter 0 is the program itself).
void set_command_line(int argc, const char* const* argv);
int paramcount();
String paramstr(int n);
// The whole parameter, however long (a host path may pass 255 bytes).
std::string_view param_text(int n);

// Ending the program with an exit code. Thrown, and caught by the
// program's outermost frame, so every frame in between unwinds normally.
struct Halt {
  int code;
};
[[noreturn]] void halt(int code);
// From the moment the exit handler starts, further endings (a signal
// arriving during shutdown) are not raised again.
void begin_exit();
bool exiting();
// Whether the host has been asked to stop (a signal), whatever the phase.
bool stop_requested();
// The signal that asked to stop ("SIGTERM"), or "" when none has.
const char* stop_signal();
// Ends the program (exit code 0) when the host has been asked to stop.
// Called wherever the PC would spend time: waits, delays.
void check_stop();
// The step every wait of the platform begins with: the caller's bytes go
// to the line, then the sysop's frame is drawn (now, when draw_now, else
// as the frame rate lets it), then a stop request ends the program. The
// caller's bytes go first: drawing takes longer than sending, and the
// caller is the one waiting at the end of a line.
void catch_up(bool draw_now);
// The program's last act: the final screen is drawn, the last output is sent,
// transports close and the terminal is restored.
void end_of_program();

}  // namespace platform
