// The door's screen on a terminal that a watcher handed over (`bbsbook
// attach`): the cell array drawn with ncursesw as on the door's own
// terminal, its keys the local keyboard. The door never waits for this
// terminal: ncurses writes a frame into a pipe, and the pipe is emptied
// into the terminal as it takes bytes, without blocking; a new frame is
// drawn only once the last has gone, so frames merge instead of queueing.
#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "host/host.h"
#include "host/terminal_keys.h"

struct screen;  // ncurses' SCREEN

namespace host {

class Renderer;

class ConsoleScreen {
 public:
  // in_fd, out_fd: the watcher's terminal (taken over, closed at the end);
  // term: its terminal type.
  ConsoleScreen(int in_fd, int out_fd, const char* term);
  ~ConsoleScreen();
  ConsoleScreen(const ConsoleScreen&) = delete;
  ConsoleScreen& operator=(const ConsoleScreen&) = delete;

  // Sets up the screen; false (nothing changed on the terminal) when the
  // terminal cannot be drawn on.
  bool open();
  // The door's latest frame; drawn now if the terminal has taken the last.
  void present(const uint8_t* cells, ScreenRows changed, int cursor_col, int cursor_row, bool cursor_visible);
  // Hands the terminal as much of the waiting output as it takes, and
  // draws a frame that was held back meanwhile.
  void pump();
  bool output_waiting() const;
  // Milliseconds of the door's clock since the terminal last took a byte of
  // waiting output (0 when nothing waits).
  uint64_t stalled_ms(uint64_t now_ms) const;
  void resized();

  bool key_waiting();
  int read_key();
  bool key_buffered() const { return !keys_.empty(); }
  // The watcher pressed the detach key.
  bool detach_asked() const { return detach_asked_; }
  // The terminal's input has hung up.
  bool hung_up() const { return hung_up_; }
  void key_input_seen() { key_input_seen_ = true; }

  // The terminal in its modes from before, for the shell; and back.
  void suspend();
  void resume();
  // Gives the terminal back as it was (modes, cursor, the watcher's own
  // screen); with last_screen, the door's last screen is left in view.
  // Waits at most wait_ms for the terminal to take the last output.
  void release(bool last_screen, int wait_ms);

  int in_fd() const { return in_fd_; }
  int out_fd() const { return out_fd_; }

 private:
  void draw();
  void draw_too_small();
  bool fits() const;
  void pull_keys();
  void flush_curses();
  void restore_modes();
  void set_raw_modes();
  void take_size();

  void write_curses(const char* bytes, std::size_t n);

  int in_fd_, out_fd_;
  // The switches to and from the alternate screen, sent by this side alone:
  // the shell stays on the alternate screen, the last screen leaves it.
  char enter_alternate_[64] = {}, leave_alternate_[64] = {};
  std::size_t enter_length_ = 0, leave_length_ = 0;
  char term_[64] = {};
  int pipe_[2] = {-1, -1};
  std::FILE* out_ = nullptr;
  std::FILE* in_ = nullptr;
  ::screen* screen_ = nullptr;
  std::unique_ptr<Renderer> renderer_;
  KeyDecoder decoder_;
  bool modes_saved_ = false;
  struct termios saved_ = {};
  bool suspended_ = false;
  bool resized_ = false;
  bool key_input_seen_ = false;
  bool hung_up_ = false;
  bool detach_asked_ = false;
  bool notice_shown_ = false;
  // Output read from the pipe that the terminal has not taken yet.
  static constexpr std::size_t kHold = 16 * 1024;
  std::unique_ptr<uint8_t[]> hold_;
  std::size_t hold_start_ = 0, hold_end_ = 0;
  uint64_t last_taken_ms_ = 0;
  struct Frame {
    uint8_t cells[kScreenBytes] = {};
    int col = 1, row = 1;
    bool visible = true;
    bool valid = false;
    bool pending = false;
    ScreenRows changed = 0;  // since the last frame drawn
  } frame_;
  KeyQueue keys_;
};

}  // namespace host
