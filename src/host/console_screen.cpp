#include "host/console_screen.h"

#include <curses.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/clock.h"
#include "host/console_protocol.h"
#include "host/posix_descriptors.h"
#include "host/terminal_caps.h"
#include "host/terminal_render.h"

namespace host {
namespace {

// Room for a few whole frames, so that ncurses never waits on the pipe.
constexpr int kPipeBytes = 256 * 1024;

// A write that never waits, on a descriptor whose file status the watcher
// shares: the flag is set for this write alone, so the watcher's shell
// finds its terminal as it left it.
ssize_t write_without_waiting(int fd, const uint8_t* bytes, std::size_t n) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && !(flags & O_NONBLOCK)) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  ssize_t w;
  do w = ::write(fd, bytes, n);
  while (w < 0 && errno == EINTR);
  const int error = errno;
  if (flags >= 0 && !(flags & O_NONBLOCK)) ::fcntl(fd, F_SETFL, flags);
  errno = error;
  return w;
}

}  // namespace

ConsoleScreen::ConsoleScreen(int in_fd, int out_fd, const char* term) : in_fd_(in_fd), out_fd_(out_fd) {
  std::snprintf(term_, sizeof term_, "%s", term && *term ? term : "vt100");
}

ConsoleScreen::~ConsoleScreen() {
  if (screen_) release(false, 0);
  if (pipe_[0] >= 0) ::close(pipe_[0]);
  if (in_fd_ >= 0) ::close(in_fd_);
  if (out_fd_ >= 0) ::close(out_fd_);
}

bool ConsoleScreen::open() {
  if (::tcgetattr(in_fd_, &saved_) != 0) return false;
  modes_saved_ = true;
  if (::pipe2(pipe_, O_CLOEXEC) != 0) return false;
  for (int& fd : pipe_) fd = posix::own_fd(fd);
  ::fcntl(pipe_[1], F_SETPIPE_SZ, kPipeBytes);
  ::fcntl(pipe_[0], F_SETFL, O_NONBLOCK);
  const int in_copy = ::fcntl(in_fd_, F_DUPFD_CLOEXEC, posix::kFirstOwnFd);
  out_ = ::fdopen(pipe_[1], "w");
  if (!out_) ::close(pipe_[1]);
  pipe_[1] = -1;
  in_ = in_copy >= 0 ? ::fdopen(in_copy, "r") : nullptr;
  if (!in_ && in_copy >= 0) ::close(in_copy);
  // The size comes from the watcher's terminal, not from the environment
  // the door was started in.
  use_env(FALSE);
  // newterm leaves memory behind for a type terminfo does not know.
  if (out_ && in_ && term_type_drawable(term_, out_fd_)) screen_ = newterm(term_, out_, in_);
  if (!screen_ || !term_capability("cup")) {
    if (screen_) {
      delscreen(screen_);
      screen_ = nullptr;
    }
    if (out_) std::fclose(out_);
    if (in_) std::fclose(in_);
    out_ = in_ = nullptr;
    modes_saved_ = false;
    return false;
  }
  enter_length_ = term_capture(term_capability("smcup"), enter_alternate_, sizeof enter_alternate_);
  leave_length_ = term_capture(term_capability("rmcup"), leave_alternate_, sizeof leave_alternate_);
  term_blank_capability("smcup");
  term_blank_capability("rmcup");
  write_curses(enter_alternate_, enter_length_);
  // ncurses sets the modes of the descriptor it writes to, here a pipe:
  // the terminal's own modes are set directly.
  set_raw_modes();
  term_key_modes();
  take_size();
  renderer_ = std::make_unique<Renderer>();
  renderer_->begin();
  hold_ = std::make_unique<uint8_t[]>(kHold);
  last_taken_ms_ = clock_ms();
  return true;
}

void ConsoleScreen::set_raw_modes() {
  struct termios raw = saved_;
  ::cfmakeraw(&raw);
  ::tcsetattr(in_fd_, TCSANOW, &raw);
}

void ConsoleScreen::restore_modes() {
  if (modes_saved_) ::tcsetattr(in_fd_, TCSANOW, &saved_);
}

void ConsoleScreen::take_size() {
  struct winsize size = {};
  if (::ioctl(out_fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
    resize_term(size.ws_row, size.ws_col);
}

bool ConsoleScreen::fits() const { return COLS >= kScreenCols && LINES >= kScreenRows; }

void ConsoleScreen::flush_curses() { std::fflush(out_); }

// Bytes of this side's own into the stream ncurses writes, in their place.
void ConsoleScreen::write_curses(const char* bytes, std::size_t n) {
  std::fflush(out_);
  std::fwrite(bytes, 1, n, out_);
  std::fflush(out_);
}

// --- Output ------------------------------------------------------------------

void ConsoleScreen::present(const uint8_t* cells, ScreenRows changed, int cursor_col, int cursor_row,
                            bool cursor_visible) {
  std::memcpy(frame_.cells, cells, sizeof frame_.cells);
  // Frames held back merge: the one drawn carries the rows of them all.
  frame_.changed |= changed;
  frame_.col = cursor_col;
  frame_.row = cursor_row;
  frame_.visible = cursor_visible;
  frame_.valid = frame_.pending = true;
  if (screen_ && !suspended_ && !output_waiting()) draw();
}

void ConsoleScreen::draw() {
  frame_.pending = false;
  if (!fits()) {
    if (!notice_shown_) draw_too_small();
  } else {
    notice_shown_ = false;
    renderer_->draw(frame_.cells, frame_.changed, frame_.col, frame_.row, frame_.visible);
    frame_.changed = 0;
  }
  flush_curses();
  last_taken_ms_ = clock_ms();
  pump();
}

// The same screen size as the door's own console needs; the notice says
// what to do about it, and a resize large enough brings the door back.
void ConsoleScreen::draw_too_small() {
  notice_shown_ = true;
  erase();
  char line[96];
  std::snprintf(line, sizeof line, "The door's screen needs %dx%d; this terminal is %dx%d.", kScreenCols,
                kScreenRows, COLS, LINES);
  mvaddnstr(0, 0, line, COLS);
  mvaddnstr(1, 0, "Make it larger, or press Ctrl-] to detach.", COLS);
  wnoutrefresh(stdscr);
  doupdate();
}

void ConsoleScreen::pump() {
  if (!hold_) return;
  for (;;) {
    if (hold_start_ == hold_end_) {
      ssize_t r = ::read(pipe_[0], hold_.get(), kHold);
      if (r <= 0) break;
      hold_start_ = 0;
      hold_end_ = static_cast<std::size_t>(r);
    }
    ssize_t w = write_without_waiting(out_fd_, hold_.get() + hold_start_, hold_end_ - hold_start_);
    if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) hung_up_ = true;
    if (w <= 0) break;
    hold_start_ += static_cast<std::size_t>(w);
    last_taken_ms_ = clock_ms();
  }
  if (frame_.pending && !suspended_ && !hung_up_ && !output_waiting()) draw();
}

bool ConsoleScreen::output_waiting() const {
  if (hold_start_ != hold_end_) return true;
  int waiting = 0;
  return pipe_[0] >= 0 && ::ioctl(pipe_[0], FIONREAD, &waiting) == 0 && waiting > 0;
}

uint64_t ConsoleScreen::stalled_ms(uint64_t now_ms) const {
  if (!output_waiting() || now_ms < last_taken_ms_) return 0;
  return now_ms - last_taken_ms_;
}

void ConsoleScreen::resized() {
  if (!screen_ || suspended_) return;
  take_size();
  // Everything again, on a cleared screen: the notice, or cells a smaller
  // terminal had cut off, may be standing there.
  renderer_->begin();
  erase();
  clearok(curscr, TRUE);
  notice_shown_ = false;
  frame_.pending = frame_.valid;
  frame_.changed = kAllScreenRows;
  if (frame_.pending && !output_waiting()) draw();
}

// --- Keys --------------------------------------------------------------------

void ConsoleScreen::pull_keys() {
  CursesInput input(resized_);
  while (!keys_.full()) {
    int key = kNoKey;
    if (!decoder_.decode(input, key)) break;
    if (key == kDetachKey)
      detach_asked_ = true;
    else if (key != kNoKey)
      keys_.push(key);
  }
  if (key_input_seen_ && keys_.empty() && term_input_ended(in_fd_)) hung_up_ = true;
  key_input_seen_ = false;
}

bool ConsoleScreen::key_waiting() {
  if (screen_ && !suspended_ && !hung_up_ && keys_.empty()) pull_keys();
  return !keys_.empty();
}

int ConsoleScreen::read_key() { return key_waiting() ? keys_.pop() : kNoKey; }

// --- Handing the terminal back -------------------------------------------------

void ConsoleScreen::suspend() {
  if (!screen_ || suspended_) return;
  endwin();
  flush_curses();
  suspended_ = true;
  const uint64_t until = clock_ms() + 1000;
  while (output_waiting() && !hung_up_ && clock_ms() < until) {
    pump();
    struct pollfd p = {out_fd_, POLLOUT, 0};
    ::poll(&p, 1, 100);
  }
  restore_modes();
}

void ConsoleScreen::resume() {
  if (!screen_ || !suspended_) return;
  set_raw_modes();
  suspended_ = false;
  clearok(curscr, TRUE);
  renderer_->repaint();
  flush_curses();
  pump();
}

void ConsoleScreen::release(bool last_screen, int wait_ms) {
  if (!screen_) return;
  const uint64_t until = clock_ms() + static_cast<uint64_t>(wait_ms > 0 ? wait_ms : 0);
  auto drain = [&] {
    while (output_waiting() && !hung_up_ && clock_ms() < until) {
      pump();
      struct pollfd p = {out_fd_, POLLOUT, 0};
      ::poll(&p, 1, 50);
    }
  };
  if (!suspended_ && !hung_up_) {
    suspended_ = true;  // no frame is drawn from here on
    drain();
    if (last_screen && fits() && frame_.valid) {
      // The door's last screen is left standing on the watcher's own
      // screen, as on the door's own terminal: the alternate screen is
      // left first and the frame drawn whole after it.
      renderer_->draw(frame_.cells, frame_.changed, frame_.col, frame_.row, frame_.visible);
      write_curses(leave_alternate_, leave_length_);
      clearok(curscr, TRUE);
      renderer_->repaint();
      endwin();
    } else {
      endwin();
      write_curses(leave_alternate_, leave_length_);
    }
    flush_curses();
    drain();
  }
  restore_modes();
  delscreen(screen_);
  screen_ = nullptr;
  std::fclose(out_);
  if (in_) std::fclose(in_);
  out_ = in_ = nullptr;
  renderer_.reset();
}

}  // namespace host
