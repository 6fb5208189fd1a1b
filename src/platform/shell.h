// Lending the local terminal to a program the door runs (the command
// shell): the terminal goes back to its normal mode for the program and is
// taken again, and redrawn in full, when it ends.
#pragma once

namespace platform {

// Shows what has been drawn so far, then hands the terminal back.
void crt_suspend();
// Takes the terminal again and draws the whole cell array.
void crt_resume();

}  // namespace platform
