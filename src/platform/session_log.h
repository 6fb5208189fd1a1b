// The session log as the kit sees it: a line per event, handed to the host,
// which writes it where the sysop asked for one, or nowhere.
#pragma once

#include <string_view>

namespace platform {

// One line of CP437 text, without its line end.
void log_line(std::string_view text);
// What carries COMn (a device path, "listen:2323"...): the line it was
// opened on, or, before it opens, the one it would be opened on.
std::string_view transport_name(int com);
// A line for the sysop on standard error, beside the screen and the log:
// something worth knowing that does not stop the session.
void sysop_notice(std::string_view text);

}  // namespace platform
