// Running the command shell on the sysop's terminal while the door waits.
#pragma once

#include "platform/pstring.h"

namespace platform {

// Runs the program and waits for it: the terminal goes back to its normal
// mode for it, and is taken again and redrawn in full when it ends. False
// when the program could not be started.
bool shell_exec(const String& program);

}  // namespace platform
