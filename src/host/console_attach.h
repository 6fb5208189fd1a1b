// `bbsbook attach`: the sysop's side of a door's console. Lists the doors
// that offer one, or hands this terminal to one door, which draws on it and
// reads its keys until the detach key, a hang-up or the door's end.
#pragma once

namespace host {

// argv[0] is "attach". Returns the exit status.
int attach_main(int argc, char** argv);

}  // namespace host
