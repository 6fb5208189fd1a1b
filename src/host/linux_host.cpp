#include "host/linux_host.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/clock.h"
#include "host/console_offer.h"
#include "host/posix_files.h"
#include "host/signals.h"
#include "host/terminal.h"
#include "host/transports.h"

namespace host {

LinuxHost::LinuxHost() : log_(std::getenv("BBSBOOK_LOG")) {
  for (int com = 1; com <= kPorts; ++com)
    if (std::strcmp(port_setting(com), "stdio") == 0) caller_on_stdio_ = true;
  signals_install();
  terminal_ = std::make_unique<Terminal>(caller_on_stdio_);
  transports_ = std::make_unique<TransportSet>(*this);
  console_ = std::make_unique<ConsoleOffer>(log_);
}

LinuxHost::~LinuxHost() = default;

TimeOfDay LinuxHost::time_of_day() {
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  struct tm local;
  ::localtime_r(&ts.tv_sec, &local);
  TimeOfDay t;
  t.hour = static_cast<uint16_t>(local.tm_hour);
  t.minute = static_cast<uint16_t>(local.tm_min);
  t.second = static_cast<uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  t.hundredths = static_cast<uint16_t>(ts.tv_nsec / 10000000);
  return t;
}

void LinuxHost::delay_ms(int ms) {
  uint64_t end = monotonic_ms() + static_cast<uint64_t>(ms > 0 ? ms : 0);
  for (uint64_t now = monotonic_ms(); now < end && !stop_requested(); now = monotonic_ms()) {
    struct pollfd p = {signals_fd(), POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(end - now));
  }
}

namespace {

int earlier_limit(int a, int b) { return a < 0 ? b : b < 0 ? a : std::min(a, b); }

}  // namespace

PortSet LinuxHost::idle_wait(int max_ms, PortSet sending, PortSet receiving) {
  // Keys that the terminal has already decoded are not seen by poll().
  if (terminal_->key_buffered() || console_->key_buffered()) return {};
  struct pollfd fds[3 + 2 * kPorts + ConsoleOffer::kWatched];
  int n = 0;
  if (signals_fd() >= 0) fds[n++] = {signals_fd(), POLLIN, 0};
  int kfd = key_fd(), key_slot = n;
  if (kfd >= 0) fds[n++] = {kfd, POLLIN, 0};
  int frame_fd, frame_ms;
  terminal_->watch_for_untaken_frame(frame_fd, frame_ms);
  if (frame_fd >= 0) fds[n++] = {frame_fd, POLLOUT, 0};
  max_ms = earlier_limit(max_ms, frame_ms);
  int line_slot[kPorts + 1] = {};
  for (int com = 1; com <= kPorts; ++com) {
    line_slot[com] = -1;
    Transport* line = transports_->port(com);
    if (!line) continue;
    int fd = sending.has(com) ? line->descriptor(Transport::WaitFor::room_to_send) : -1;
    if (fd >= 0) fds[n++] = {fd, POLLOUT, 0};
    if (!receiving.has(com)) continue;
    // Bytes a filter has read ahead are there now.
    if (line->input_held()) max_ms = 0;
    fd = line->descriptor(Transport::WaitFor::input);
    if (fd >= 0) {
      line_slot[com] = n;
      fds[n++] = {fd, POLLIN, 0};
    }
  }
  // The console's descriptors change from one wait to the next (output
  // waiting for an attached terminal, requests not yet made), and so do
  // its deadlines: it names them itself, last.
  const int console_slot = n;
  n += console_->watch(fds + n, max_ms);
  const int ready = ::poll(fds, static_cast<nfds_t>(n), max_ms);
  if (ready >= 0) console_->serve(fds + console_slot, n - console_slot);
  if (kfd >= 0) {
    if (ready > 0 && fds[key_slot].revents)
      terminal_->key_input_seen();
    else if (ready >= 0)
      terminal_->key_input_quiet(clock_ms());
  }
  // A line poll() saw nothing on (no bytes, no hang-up, no error) is not
  // read after the wait: an idle door's wake-ups then make no read at all.
  // A line with nothing to watch is always read.
  PortSet quiet;
  if (ready >= 0)
    for (int com = 1; com <= kPorts; ++com)
      if (line_slot[com] >= 0 && fds[line_slot[com]].revents == 0 && !transports_->port(com)->input_held())
        quiet.add(com);
  return quiet;
}

bool LinuxHost::stop_requested() { return signals_stop_requested(); }
const char* LinuxHost::stop_signal() { return signals_stop_name(); }

bool LinuxHost::key_waiting() { return terminal_->key_waiting() || console_->key_waiting(); }
int LinuxHost::read_key() { return terminal_->key_waiting() ? terminal_->read_key() : console_->read_key(); }
long LinuxHost::read_line(char* buffer, std::size_t capacity) {
  return terminal_->read_line(buffer, capacity);
}
void LinuxHost::text_out(const uint8_t* bytes, std::size_t n) { terminal_->text_out(bytes, n); }
void LinuxHost::beep() { terminal_->beep(); }
const char* LinuxHost::screen_cannot_draw() { return terminal_->cannot_draw(); }
void LinuxHost::screen_begin() {
  terminal_->screen_begin();
  if (terminal_->headless()) offer_console();
}
bool LinuxHost::present(const uint8_t* cells, ScreenRows changed, int col, int row, bool visible,
                        bool force) {
  console_->present(cells, changed, col, row, visible);
  return terminal_->present(cells, changed, col, row, visible, force);
}
void LinuxHost::screen_suspend() {
  terminal_->suspend();
  console_->suspend();
}
void LinuxHost::screen_resume() {
  terminal_->resume();
  console_->resume();
}
void LinuxHost::screen_end() {
  terminal_->end();
  console_->end();
  log_.note_write_failure();
}
int LinuxHost::key_fd() const { return terminal_->key_fd(); }

void LinuxHost::console_about(int node, const uint8_t* caller, std::size_t n, int minutes_left,
                              const char* showing) {
  console_->describe(node, caller, n, minutes_left, showing);
}
void LinuxHost::console_ending(const char* reason, int code) { console_->ending(reason, code); }

namespace {

// Whether standard error is the caller's line too (a stdio door started
// with all three on the caller's socket): nothing for the caller goes there.
bool stderr_is_stdout() {
  struct stat out, err;
  return ::fstat(STDOUT_FILENO, &out) == 0 && ::fstat(STDERR_FILENO, &err) == 0 && out.st_dev == err.st_dev &&
         out.st_ino == err.st_ino && !S_ISCHR(err.st_mode);
}

}  // namespace

// A door with no terminal of the sysop's offers its console in
// BBSBOOK_CONSOLE; one that cannot goes on without it and says why.
void LinuxHost::offer_console() {
  const char* dir = std::getenv("BBSBOOK_CONSOLE");
  if (!dir || !*dir) return;
  char why[256];
  if (console_->listen(dir, why, sizeof why)) {
    char line[300];
    int n = std::snprintf(line, sizeof line, "console-offered node=%d socket=%s", console_->node(),
                          console_->socket_path());
    if (n > 0) log_.write(reinterpret_cast<const uint8_t*>(line), static_cast<std::size_t>(n));
    return;
  }
  char line[320];
  int n = std::snprintf(line, sizeof line, "console-off node=%d reason=\"%s\"", console_->node(), why);
  if (n > 0) log_.write(reinterpret_cast<const uint8_t*>(line), static_cast<std::size_t>(n));
  if (caller_on_stdio_ && stderr_is_stdout()) return;
  n = std::snprintf(line, sizeof line, "bbsbook: node %d goes on without a console: %s\n", console_->node(),
                    why);
  if (n > 0) [[maybe_unused]]
    ssize_t w = ::write(STDERR_FILENO, line, static_cast<std::size_t>(n));
}

int LinuxHost::file_open(const char* path, OpenMode mode) { return posix::file_open(path, mode); }
const char* LinuxHost::file_open_error() { return posix::file_open_error(); }
long LinuxHost::file_read(int handle, void* buffer, std::size_t n) {
  return posix::file_read(handle, buffer, n);
}
bool LinuxHost::file_seek(int handle, uint64_t offset) { return posix::file_seek(handle, offset); }
bool LinuxHost::file_close(int handle) { return posix::file_close(handle); }
bool LinuxHost::dir_list(const char* path, void (*found)(const char*, void*), void* context) {
  return posix::dir_list(path, found, context);
}
bool LinuxHost::path_exists(const char* path) { return posix::path_exists(path); }
bool LinuxHost::is_directory(const char* path) { return posix::is_directory(path); }
bool LinuxHost::get_cwd(char* buffer, std::size_t capacity) { return posix::get_cwd(buffer, capacity); }
bool LinuxHost::change_dir(const char* path) { return posix::change_dir(path); }
const char* LinuxHost::get_env(const char* name) { return std::getenv(name); }

bool LinuxHost::run_program(const char* path) {
  // As system() does: while the program runs, the keyboard's interrupt and
  // quit keys are the program's business; they must not end the door.
  struct sigaction ignore = {}, old_int, old_quit;
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGINT, &ignore, &old_int);
  ::sigaction(SIGQUIT, &ignore, &old_quit);
  // With a console attached, the program runs on the sysop's terminal.
  ConsoleScreen* attached = console_->screen();
  const int term_in = attached ? attached->in_fd() : -1, term_out = attached ? attached->out_fd() : -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    signals_reset_for_child();
    if (term_in >= 0) {
      ::dup2(term_in, STDIN_FILENO);
      ::dup2(term_out, STDOUT_FILENO);
      ::dup2(term_out, STDERR_FILENO);
    }
    ::execl(path, path, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  if (pid > 0) {
    bool passed_on = false;
    for (;;) {
      // The door leads the terminal's session: when the terminal hangs up,
      // only the door hears of it. The program on that terminal (a shell,
      // in its own process group under job control) has lost it too, and
      // must hear it, or the door would wait for it for ever.
      if (signals_hangup_received() && !passed_on) {
        ::kill(pid, SIGHUP);
        ::kill(-pid, SIGHUP);
        passed_on = true;
      }
      if (::waitpid(pid, &status, 0) >= 0 || errno != EINTR) break;
    }
  }
  ::sigaction(SIGINT, &old_int, nullptr);
  ::sigaction(SIGQUIT, &old_quit, nullptr);
  return pid > 0 && !(WIFEXITED(status) && WEXITSTATUS(status) == 127);
}

// A caller on the door's own standard input or output is never the
// sysop's keyboard, nor the place for the sysop's reports: from the moment
// that is known, reports go to standard error.
void LinuxHost::without_caller() {
  without_caller_ = true;
  caller_on_stdio_ = false;
  terminal_->caller_on_stdio(false);
}

void LinuxHost::note_caller_on_standard_streams(int com) {
  if (without_caller_ || caller_on_stdio_ || !transports_->on_standard_streams(com)) return;
  caller_on_stdio_ = true;
  terminal_->caller_on_stdio();
}

Status LinuxHost::open_transport(int com, Transport*& transport) {
  note_caller_on_standard_streams(com);
  return transports_->open(com, transport);
}
// One write, so that the line never runs into another's.
void LinuxHost::notice(const uint8_t* text, std::size_t n) {
  std::string line = "bbsbook: ";
  line.append(reinterpret_cast<const char*>(text), n).push_back('\n');
  [[maybe_unused]] ssize_t w = ::write(STDERR_FILENO, line.data(), line.size());
}

bool LinuxHost::transport_named(int com) { return transports_->named(com); }
void LinuxHost::offer_transport(int com, const char* spec) {
  transports_->offer(com, spec);
  note_caller_on_standard_streams(com);
}
void LinuxHost::close_transport(int com) { transports_->close(com); }
const char* LinuxHost::transport_name(int com) { return transports_->name(com); }

LinuxHost& linux_host() {
  static LinuxHost the_host;
  return the_host;
}

}  // namespace host
