#include "host/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <exception>

#include "host/posix_descriptors.h"

namespace host {
namespace {

// Hooks that a signal handler runs: added by the main flow, read by the
// handler at any moment, so each place is an atomic and is filled once.
class SignalHooks {
 public:
  bool add(void (*hook)()) {
    for (auto& place : hooks_) {
      void (*expected)() = nullptr;
      if (place.compare_exchange_strong(expected, hook) || expected == hook) return true;
    }
    return false;
  }
  void run() const {
    for (const auto& place : hooks_)
      if (void (*hook)() = place.load()) hook();
  }

 private:
  std::atomic<void (*)()> hooks_[kSignalHooks] = {};
};

std::atomic<bool> stop{false};
std::atomic<int> first_stop_signal{0};
std::atomic<bool> hangup{false};
int stop_pipe[2] = {-1, -1};
SignalHooks stop_hooks;
SignalHooks alarm_hooks;

void on_stop_signal(int sig) {
  if (sig == SIGHUP) hangup.store(true);
  int none = 0;
  first_stop_signal.compare_exchange_strong(none, sig);
  stop.store(true);
  if (stop_pipe[1] >= 0) {
    char one = 1;
    [[maybe_unused]] ssize_t w = ::write(stop_pipe[1], &one, 1);
  }
  stop_hooks.run();
}

void on_alarm_signal(int) { alarm_hooks.run(); }

SignalHooks crash_hooks;
std::atomic<bool> crash_handlers{false};
std::terminate_handler previous_terminate = nullptr;
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// A stack of its own, so a stack overflow can still be handled.
alignas(16) char fatal_stack[64 * 1024];

void on_fatal_signal(int sig) {
  crash_hooks.run();
  // The disposition is back to the default (SA_RESETHAND): once this
  // handler returns, the signal kills the program as it would have.
  ::raise(sig);
}

void on_terminate() {
  crash_hooks.run();
  if (previous_terminate) previous_terminate();
  std::abort();
}

void install_handler(int sig, void (*handler)(int), int flags) {
  struct sigaction sa = {};
  sa.sa_handler = handler;
  sa.sa_flags = flags;
  sigemptyset(&sa.sa_mask);
  ::sigaction(sig, &sa, nullptr);
}

}  // namespace

void signals_install() {
  if (::pipe2(stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) stop_pipe[0] = stop_pipe[1] = -1;
  for (int& fd : stop_pipe) fd = posix::own_fd(fd);
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) install_handler(sig, on_stop_signal, 0);
  ::signal(SIGPIPE, SIG_IGN);
}

bool signals_stop_requested() { return stop.load(); }

const char* signals_stop_name() {
  switch (first_stop_signal.load()) {
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    case SIGINT:
      return "SIGINT";
    default:
      return "";
  }
}

bool signals_hangup_received() { return hangup.load(); }

int signals_fd() { return stop_pipe[0]; }

void signals_reset_for_child() {
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGPIPE}) ::signal(sig, SIG_DFL);
}

bool signals_on_stop(void (*hook)()) { return stop_hooks.add(hook); }

bool signals_on_alarm(void (*hook)()) {
  if (!alarm_hooks.add(hook)) return false;
  install_handler(SIGALRM, on_alarm_signal, 0);
  return true;
}

bool signals_on_crash(void (*restore)()) {
  if (!crash_hooks.add(restore)) return false;
  if (crash_handlers.exchange(true)) return true;
  stack_t stack = {};
  stack.ss_sp = fatal_stack;
  stack.ss_size = sizeof fatal_stack;
  ::sigaltstack(&stack, nullptr);
  for (int sig : kFatalSignals) install_handler(sig, on_fatal_signal, SA_RESETHAND | SA_ONSTACK);
  previous_terminate = std::set_terminate(on_terminate);
  return true;
}

void signals_at_exit(void (*hook)()) { std::atexit(hook); }

}  // namespace host
