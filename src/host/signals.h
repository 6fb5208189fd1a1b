// Every handler the program installs for its own ending: SIGTERM, SIGHUP
// and SIGINT become a request to end; SIGPIPE is ignored; SIGALRM runs the
// watchdogs' hooks; a crash (a fatal signal or std::terminate) and the
// exit of the process run what must be restored before the program goes.
#pragma once

namespace host {

void signals_install();
bool signals_stop_requested();
// The signal that first asked for the stop ("SIGTERM"), or "" before one.
const char* signals_stop_name();
// The terminal hung up (SIGHUP): a subset of the stop requests.
bool signals_hangup_received();
// Readable once a stop has been requested (for poll()).
int signals_fd();
// In a child about to run a program: default dispositions again.
void signals_reset_for_child();

// Hooks run from a signal handler, so each must be async-signal-safe.
// Each kind holds a few hooks, run in the order they were added; adding
// one that is there already changes nothing. False, and nothing added,
// when all places are taken.
constexpr int kSignalHooks = 4;
// After a stop request is recorded.
[[nodiscard]] bool signals_on_stop(void (*hook)());
// On SIGALRM (the real-time interval timer, setitimer(ITIMER_REAL)).
[[nodiscard]] bool signals_on_alarm(void (*hook)());

// On a crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, or std::terminate)
// run the restore hooks, then die as before. Each must be async-signal-safe;
// they may run twice (std::terminate ends in SIGABRT).
[[nodiscard]] bool signals_on_crash(void (*restore)());
// When the process exits normally (std::exit, or main returning).
void signals_at_exit(void (*hook)());

}  // namespace host
