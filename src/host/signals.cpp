#include "host/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace host {
namespace {

std::atomic<bool> stop{false};
int stop_pipe[2] = {-1, -1};

void on_stop_signal(int) {
  stop.store(true);
  if (stop_pipe[1] >= 0) {
    char one = 1;
    [[maybe_unused]] ssize_t w = ::write(stop_pipe[1], &one, 1);
  }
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

int signals_fd() { return stop_pipe[0]; }

void signals_reset_for_child() {
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGPIPE}) ::signal(sig, SIG_DFL);
}

}  // namespace host
