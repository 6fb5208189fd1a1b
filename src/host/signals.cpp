#include "host/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace host {
namespace {

std::atomic<bool> stop{false};
std::atomic<bool> hangup{false};
int stop_pipe[2] = {-1, -1};
std::atomic<void (*)()> stop_hook{nullptr};

void on_stop_signal(int sig) {
  if (sig == SIGHUP) hangup.store(true);
  stop.store(true);
  if (stop_pipe[1] >= 0) {
    char one = 1;
    [[maybe_unused]] ssize_t w = ::write(stop_pipe[1], &one, 1);
  }
  if (void (*hook)() = stop_hook.load()) hook();
}

void (*fatal_restore)() = nullptr;
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// A stack of its own, so a stack overflow can still be handled.
alignas(16) char fatal_stack[64 * 1024];

void on_fatal_signal(int sig) {
  if (fatal_restore) fatal_restore();
  // The disposition is back to the default (SA_RESETHAND): once this
  // handler returns, the signal kills the program as it would have.
  ::raise(sig);
}

}  // namespace

void signals_install() {
  if (::pipe2(stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) stop_pipe[0] = stop_pipe[1] = -1;
  struct sigaction sa = {};
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) ::sigaction(sig, &sa, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
}

bool signals_stop_requested() { return stop.load(); }

void signals_on_stop(void (*hook)()) { stop_hook.store(hook); }

bool signals_hangup_received() { return hangup.load(); }

int signals_fd() { return stop_pipe[0]; }

void signals_reset_for_child() {
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE}) ::signal(sig, SIG_DFL);
}

void signals_on_fatal(void (*restore)()) {
  fatal_restore = restore;
  stack_t stack = {};
  stack.ss_sp = fatal_stack;
  stack.ss_size = sizeof fatal_stack;
  ::sigaltstack(&stack, nullptr);
  struct sigaction sa = {};
  sa.sa_handler = on_fatal_signal;
  sa.sa_flags = SA_RESETHAND | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int sig : kFatalSignals) ::sigaction(sig, &sa, nullptr);
}

}  // namespace host
