// The program's own descriptors. Each one it makes is moved to kFirstOwnFd
// or above with close-on-exec, clear of the numbers a BBS hands over (a
// DOOR32.SYS handle, fd:N) and of those a program run from the door
// expects; the standard three are made sure of before anything is opened,
// so that nothing of the door's lands on 0 to 2.
#pragma once

namespace host::posix {

constexpr int kFirstOwnFd = 10;

// fd moved to kFirstOwnFd or above with close-on-exec (the original is
// closed); -1 stays -1, and so does a descriptor that cannot be moved.
int own_fd(int fd);

// Descriptors 0, 1 and 2 that are closed at start are opened on /dev/null.
void open_standard_descriptors();

// Whether fd is the door's own: its standard error (where its reports
// go), or one it made itself. A descriptor handed over by the BBS came
// through exec, so it cannot be close-on-exec.
bool is_own_descriptor(int fd);

}  // namespace host::posix
