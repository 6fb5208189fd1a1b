// SIGTERM, SIGHUP and SIGINT become a request to end; SIGPIPE is ignored;
// a crash restores what must be restored before the program dies.
#pragma once

namespace host {

void signals_install();
bool signals_stop_requested();
// The terminal hung up (SIGHUP): a subset of the stop requests.
bool signals_hangup_received();
// Readable once a stop has been requested (for poll()).
int signals_fd();
// In a child about to run a program: default dispositions again.
void signals_reset_for_child();
// Runs hook from the stop signals' handler, after the stop is recorded.
// hook must be async-signal-safe.
void signals_on_stop(void (*hook)());
// On a crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) run restore, then
// die of the signal as before. restore must be async-signal-safe.
void signals_on_fatal(void (*restore)());

}  // namespace host
