#include "host/terminal.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/clock.h"
#include "host/cp437.h"
#include "host/host.h"
#include "host/posix_descriptors.h"
#include "host/signals.h"
#include "host/terminal_caps.h"
#include "host/terminal_render.h"

namespace host {
namespace {

void write_all(int fd, const char* bytes, std::size_t n) {
  if (fd < 0) return;
  while (n > 0) {
    ssize_t w = ::write(fd, bytes, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    bytes += w;
    n -= static_cast<std::size_t>(w);
  }
}

// Standard error is the caller's own line when it is the same file as
// standard output or input: a BBS that gives a stdio door one pty (or one
// socket) for all three. Plain text there would reach the caller.
bool stderr_is_callers_line() {
  struct stat err;
  if (::fstat(STDERR_FILENO, &err) != 0) return false;
  for (int fd : {STDOUT_FILENO, STDIN_FILENO}) {
    struct stat other;
    if (::fstat(fd, &other) == 0 && other.st_dev == err.st_dev && other.st_ino == err.st_ino) return true;
  }
  return false;
}

// Where plain text goes while the caller is on standard input and output:
// standard error, unless that is the caller's line too (then nowhere on
// this side; start-up reports still reach the session log).
int text_fd_beside_the_caller() { return stderr_is_callers_line() ? -1 : STDERR_FILENO; }

// The glyphs are drawn as UTF-8 whatever the environment says: without a
// UTF-8 character type ncursesw could not draw them at all. Only the
// character type follows the locale; numbers and times stay as the door
// writes them.
void choose_character_type() {
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

// --- Restoring the terminal after a crash ----------------------------------
// Prepared while the screen is taken, used from a signal handler: only
// async-signal-safe calls, on data laid out in advance.
struct CrashRestore {
  std::atomic<bool> armed{false};
  int fd = -1;
  struct termios settings = {};
  char sequence[256] = {};
  std::size_t length = 0;
};
CrashRestore crash;
Terminal* active_terminal = nullptr;

void crash_restore() {
  if (!crash.armed.exchange(false)) return;
  [[maybe_unused]] ssize_t w = ::write(crash.fd, crash.sequence, crash.length);
  ::tcsetattr(crash.fd, TCSANOW, &crash.settings);
}

void on_exit_restore() {
  if (active_terminal) active_terminal->end();
}

// What a crash sends: normal attributes, the cursor shown, keypad mode off,
// the cursor to the bottom-left corner.
void arm_crash_restore(int fd, const struct termios& settings) {
  crash.fd = fd;
  crash.settings = settings;
  std::size_t n = 0, room = sizeof crash.sequence;
  n += term_capture(term_capability("sgr0"), crash.sequence + n, room - n);
  n += term_capture(term_capability("cnorm"), crash.sequence + n, room - n);
  n += term_capture(term_capability("rmkx"), crash.sequence + n, room - n);
  n += term_capture(term_cursor_to(LINES - 1, 0), crash.sequence + n, room - n);
  crash.length = n;
  crash.armed = true;
}

// --- A terminal that stops taking output ------------------------------------
// ncurses writes the screen with blocking writes and retries them when a
// signal interrupts them. A terminal that nobody reads any more (a stalled
// connection, a paused terminal program) would then hold the door for good:
// the caller's session stops, no guard runs and SIGTERM cannot end it.
// So every piece of output runs under a watchdog: a write still blocked when
// it fires (or a second after a stop request) has its descriptor swapped for
// /dev/null, which lets ncurses finish. The frame is lost; the terminal gets
// its descriptor back and, once it takes output again, a full repaint.
struct StuckOutput {
  std::atomic<bool> writing{false};
  std::atomic<bool> diverted{false};
  int fd = -1;       // the descriptor ncurses writes to
  int real_fd = -1;  // a copy of the terminal's, to give back after a divert
  int null_fd = -1;
  bool watchdog = false;  // the alarm's hook is in place
};
StuckOutput stuck;

constexpr int kStopGraceMs = 1000;
// A frame that takes longer than this is given up.
constexpr int kFrameWatchdogMs = 2000;
// After a lost frame the terminal is tried again this much later.
constexpr int kStalledRetryMs = 5000;
// How long the last frame and the hand-over at the end may wait for a slow
// terminal before they are given up.
constexpr int kLastFrameWaitMs = 1000;

void divert_stuck_output() {
  if (stuck.null_fd >= 0 && stuck.fd >= 0 && !stuck.diverted.exchange(true)) ::dup2(stuck.null_fd, stuck.fd);
}

void on_write_grace_over() {
  if (stuck.writing.load()) divert_stuck_output();
}

void arm_watchdog(int ms) {
  if (!stuck.watchdog) return;
  struct itimerval t = {};
  t.it_value.tv_sec = ms / 1000;
  t.it_value.tv_usec = (ms % 1000) * 1000;
  ::setitimer(ITIMER_REAL, &t, nullptr);
}

void on_stop_while_writing() {
  if (stuck.writing.load()) arm_watchdog(kStopGraceMs);
}

void watch_for_stuck_output(int fd) {
  stuck.fd = fd;
  if (stuck.real_fd < 0) stuck.real_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, posix::kFirstOwnFd);
  if (stuck.null_fd < 0) stuck.null_fd = posix::own_fd(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  // Without its hook no watchdog is armed (an alarm that nothing handles
  // would end the program), and output goes unguarded. Without the stop
  // hook, a stop request only does not shorten the watchdog's wait.
  if (!stuck.watchdog) stuck.watchdog = signals_on_alarm(on_write_grace_over);
  static_cast<void>(signals_on_stop(on_stop_while_writing));
}

// Whether the terminal takes output within wait_ms.
bool output_ready(int wait_ms) {
  if (stuck.diverted.load()) return true;
  struct pollfd p = {stuck.fd, POLLOUT, 0};
  int n;
  do n = ::poll(&p, 1, wait_ms);
  while (n < 0 && errno == EINTR && !signals_stop_requested());
  return n > 0;
}

// Runs one piece of terminal output under the watchdog. False when the
// terminal did not take it: the output went nowhere, and unless the door is
// ending the terminal has its descriptor back.
template <class Output>
bool guarded_output(Output output, bool ending = false) {
  stuck.writing = true;
  arm_watchdog(kFrameWatchdogMs);
  output();
  stuck.writing = false;
  arm_watchdog(0);
  if (!stuck.diverted.load()) return true;
  if (!ending && !signals_stop_requested() && stuck.real_fd >= 0) {
    ::dup2(stuck.real_fd, stuck.fd);
    stuck.diverted = false;
  }
  return false;
}

}  // namespace

Terminal::Terminal(bool caller_on_stdio)
    : caller_on_stdio_(caller_on_stdio),
      text_fd_(caller_on_stdio ? text_fd_beside_the_caller() : STDOUT_FILENO) {
  choose_character_type();
}

Terminal::~Terminal() { end(); }

void Terminal::caller_on_stdio(bool on) {
  caller_on_stdio_ = on;
  text_fd_ = on ? text_fd_beside_the_caller() : STDOUT_FILENO;
}

// --- Plain text --------------------------------------------------------------

void Terminal::text_out(const uint8_t* bytes, std::size_t n) {
  if (mode_ == Mode::screen || mode_ == Mode::suspended) return;
  // Plain text with no place on this side (standard error is the caller's
  // line as well) is dropped; the session log has the reports.
  if (text_fd_ < 0) return;
  char chunk[512];
  std::size_t used = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const char* glyph = cp437_text_utf8(bytes[i]);
    std::size_t len = std::strlen(glyph);
    if (used + len > sizeof chunk) {
      write_all(text_fd_, chunk, used);
      used = 0;
    }
    std::memcpy(chunk + used, glyph, len);
    used += len;
  }
  write_all(text_fd_, chunk, used);
}

void Terminal::beep() {
  if (mode_ == Mode::screen) {
    if (output_ready(0)) guarded_output([] { ::beep(); });
  } else if (mode_ == Mode::text) {
    write_all(text_fd_, "\a", 1);
  }
}

long Terminal::read_line(char* buffer, std::size_t capacity) {
  // With the caller on stdio, standard input is the caller's line.
  if (caller_on_stdio_ || mode_ == Mode::screen || mode_ == Mode::suspended) return -1;
  std::size_t n = 0;
  bool any = false;
  // The terminal types UTF-8 (the locale is made UTF-8 above); the door
  // reads CP437, so é arrives as 82h and a character with no CP437 form is
  // left out of the line.
  Utf8Reader typed;
  for (;;) {
    // One byte at a time: nothing past the line end is taken from the
    // terminal, so what follows is still there for the next reader.
    char c;
    ssize_t r = ::read(STDIN_FILENO, &c, 1);
    if (r < 0 && errno == EINTR) {
      if (signals_stop_requested()) return -1;
      continue;
    }
    if (r <= 0) return any ? static_cast<long>(n) : -1;
    any = true;
    if (c == '\n') break;
    int byte = typed.take(static_cast<uint8_t>(c));
    if (byte >= 0 && n < capacity) buffer[n++] = static_cast<char>(byte);
  }
  if (n > 0 && buffer[n - 1] == '\r') --n;
  return static_cast<long>(n);
}

// --- The full screen ---------------------------------------------------------

const char* Terminal::cannot_draw() {
  if (caller_on_stdio_ || !::isatty(STDOUT_FILENO)) return nullptr;
  const char* term = std::getenv("TERM");
  if (term && *term && term_type_drawable(term, STDOUT_FILENO)) return nullptr;
  std::snprintf(cannot_draw_, sizeof cannot_draw_, "TERM is %s%.100s%s, which %s", term && *term ? "'" : "",
                term && *term ? term : "not set", term && *term ? "'" : "",
                term && *term ? "cannot address the cursor or is not known here" : "names no terminal type");
  return cannot_draw_;
}

void Terminal::screen_begin() {
  if (mode_ != Mode::text) return;
  mode_ = Mode::headless;
  if (caller_on_stdio_ || !::isatty(STDOUT_FILENO)) return;
  if (open_screen()) mode_ = Mode::screen;
}

bool Terminal::open_screen() {
  struct termios settings;
  if (::tcgetattr(STDOUT_FILENO, &settings) != 0) return false;
  // Keys come from the terminal that shows the screen, even when standard
  // input has been redirected; failing that, there are none.
  const char* tty = ::ttyname(STDOUT_FILENO);
  int in_fd = ::isatty(STDIN_FILENO)
                  ? ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, posix::kFirstOwnFd)
                  : posix::own_fd(::open(tty ? tty : "/dev/null", O_RDONLY | O_NOCTTY | O_CLOEXEC));
  int out_fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, posix::kFirstOwnFd);
  out_ = out_fd >= 0 ? ::fdopen(out_fd, "w") : nullptr;
  in_ = in_fd >= 0 ? ::fdopen(in_fd, "r") : nullptr;
  // newterm leaves memory behind for a type terminfo does not know: it is
  // asked only for a type that can be drawn on.
  const char* term = std::getenv("TERM");
  if (!term) term = "";
  if (out_ && in_ && *term && term_type_drawable(term, out_fd)) screen_ = newterm(nullptr, out_, in_);
  if (!screen_ || !term_capability("cup")) {
    if (screen_) {
      endwin();
      delscreen(screen_);
      screen_ = nullptr;
    }
    if (out_) std::fclose(out_);
    if (in_) std::fclose(in_);
    out_ = in_ = nullptr;
    // The type is named, cut to kNamedChars: it is whatever the
    // environment says, of any length.
    constexpr int kNamedChars = 64;
    const bool cut = std::strlen(term) > kNamedChars;
    char note[160];
    int len = std::snprintf(note, sizeof note,
                            "Local screen off: the terminal type '%.*s%s' cannot be drawn on.\r\n",
                            kNamedChars, term, cut ? "..." : "");
    // snprintf answers the length it would have written: only what it did
    // write goes out.
    write_all(STDERR_FILENO, note, std::min(static_cast<std::size_t>(len > 0 ? len : 0), sizeof note - 1));
    return false;
  }
  watch_for_stuck_output(fileno(out_));
  guarded_output([this] { leave_alternate_screen(); });
  raw();
  noecho();
  term_key_modes();
  // ncurses sends its buffer at every cursor motion until its screen has
  // once been left and taken up again (a screen from newterm starts in
  // neither state), so a frame would leave in dozens of writes. Leaving and
  // taking it up once, before anything is drawn, lets each go in one.
  guarded_output([] {
    def_prog_mode();
    endwin();
    refresh();
  });
  renderer_ = std::make_unique<Renderer>();
  guarded_output([this] { renderer_->begin(); });

  active_terminal = this;
  arm_crash_restore(stuck.real_fd >= 0 ? stuck.real_fd : fileno(out_), settings);
  static bool handlers_installed = false;
  if (!handlers_installed) {
    handlers_installed = true;
    static_cast<void>(signals_on_crash(crash_restore));
    signals_at_exit(on_exit_restore);
  }
  return true;
}

// The door draws on the terminal's own screen, not the alternate one, so
// that its last screen stays in view when it ends, as on the PC. ncurses
// has already queued the switch to the alternate screen: send it, return at
// once, and keep both switches from being sent again.
void Terminal::leave_alternate_screen() {
  char back[128];
  std::size_t n = term_capture(term_capability("rmcup"), back, sizeof back);
  term_blank_capability("smcup");
  term_blank_capability("rmcup");
  refresh();
  std::fflush(out_);
  write_all(fileno(out_), back, n);
  clearok(curscr, TRUE);
}

// A terminal that is not taking output misses frames; the caller presents
// again, and the frame it takes carries every change since the last it got.
bool Terminal::present(const uint8_t* cells, ScreenRows changed, int cursor_col, int cursor_row,
                       bool cursor_visible, bool force) {
  if (mode_ != Mode::screen) return true;  // nothing to draw on
  frame_untaken_ = true;
  if (stalled_until_ms_ > clock_ms() && !force) return false;
  if (!output_ready(force ? kLastFrameWaitMs : 0)) return false;
  bool taken = guarded_output([&] {
    // What the renderer last drew may never have arrived, and the rows
    // changed are counted from the last frame taken: all of it again.
    if (lost_frame_) {
      renderer_->repaint();
      changed = kAllScreenRows;
    }
    if (resized_) redraw_resized();
    renderer_->draw(cells, changed, cursor_col, cursor_row, cursor_visible);
  });
  lost_frame_ = !taken;
  frame_untaken_ = !taken;
  stalled_until_ms_ = taken ? 0 : clock_ms() + kStalledRetryMs;
  return taken;
}

void Terminal::watch_for_untaken_frame(int& room_fd, int& within_ms) const {
  room_fd = within_ms = -1;
  if (mode_ != Mode::screen || !frame_untaken_) return;
  uint64_t now = clock_ms();
  if (stalled_until_ms_ > now)
    within_ms = static_cast<int>(stalled_until_ms_ - now);
  else
    room_fd = stuck.fd;
}

// Hands the terminal back: ncurses puts the modes back. At the end, a
// terminal that has stopped taking output is not waited for: its settings
// are put back directly.
void Terminal::release_terminal(bool ending) {
  if (ending && !output_ready(kLastFrameWaitMs)) divert_stuck_output();
  if (!guarded_output([] { endwin(); }, ending)) ::tcsetattr(STDOUT_FILENO, TCSANOW, &crash.settings);
}

void Terminal::suspend() {
  if (mode_ != Mode::screen) return;
  def_prog_mode();
  release_terminal(false);
  crash.armed = false;
  mode_ = Mode::suspended;
  // endwin() leaves the cursor in the bottom corner, where the shell's first
  // line would scroll the screen; the shell starts at the door's cursor, as
  // on the PC.
  int row = renderer_->cursor_row(), col = renderer_->cursor_col();
  if (row >= 1 && col >= 1 && row <= LINES && col <= COLS) {
    char to[64];
    write_all(fileno(out_), to, term_capture(term_cursor_to(row - 1, col - 1), to, sizeof to));
  }
}

void Terminal::resume() {
  if (mode_ != Mode::suspended) return;
  struct termios settings;
  if (::tcgetattr(fileno(out_), &settings) == 0)
    arm_crash_restore(stuck.real_fd >= 0 ? stuck.real_fd : fileno(out_), settings);
  reset_prog_mode();
  mode_ = Mode::screen;
  guarded_output([this] { renderer_->repaint(); });
}

void Terminal::end() {
  if (mode_ == Mode::screen || mode_ == Mode::suspended) {
    crash.armed = false;
    // endwin() puts the modes back and the cursor at the bottom-left corner;
    // it neither clears nor scrolls, so the last drawing stays.
    if (mode_ == Mode::screen) release_terminal(true);
    delscreen(screen_);
    screen_ = nullptr;
    std::fclose(out_);
    if (in_) std::fclose(in_);
    out_ = in_ = nullptr;
    renderer_.reset();
  }
  if (active_terminal == this) active_terminal = nullptr;
  mode_ = Mode::ended;
  keys_.clear();
}

// --- Keys --------------------------------------------------------------------

// Takes every input that is waiting, so that poll() on key_fd() is true
// exactly when more is to come.
void Terminal::pull_keys() {
  CursesInput input(resized_);
  while (!keys_.full()) {
    int key = kNoKey;
    if (!decoder_.decode(input, key)) break;
    if (key != kNoKey) keys_.push(key);
  }
  if (resized_) guarded_output([this] { redraw_resized(); });
  // The keys still buffered have been taken; once the input has ended the
  // terminal is left alone, and its waits block on what else there is.
  if (key_input_seen_ && keys_.empty() && term_input_ended(fileno(in_))) keys_ended_ = true;
  key_input_seen_ = false;
}

// The bottom corner has moved too: a crash must find the new one.
void Terminal::redraw_resized() {
  resized_ = false;
  arm_crash_restore(crash.fd, crash.settings);
  renderer_->repaint();
}

bool Terminal::key_waiting() {
  if (mode_ != Mode::screen) return false;
  if (keys_.empty() && !keys_ended_ && !(quiet_until_ms_ && clock_ms() <= quiet_until_ms_)) pull_keys();
  return !keys_.empty();
}

int Terminal::read_key() { return key_waiting() ? keys_.pop() : kNoKey; }

bool Terminal::key_buffered() const { return mode_ == Mode::screen && !keys_.empty(); }

int Terminal::key_fd() const { return mode_ == Mode::screen && !keys_ended_ ? fileno(in_) : -1; }

}  // namespace host
