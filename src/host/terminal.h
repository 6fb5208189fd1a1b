// The sysop's terminal: plain text before the screen is taken, the cell
// array drawn full-screen after it, and the local keys.
//
// Modes, in order: text (a plain CP437 stream, line input in the terminal's
// own cooked mode), then from screen_begin() either the full screen
// (ncursesw, raw keys) or headless (stdout is no terminal, or carries the
// caller), and finally ended. Whatever way the program goes, the terminal
// is handed back in the state it was found in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "host/host.h"
#include "host/terminal_keys.h"

struct screen;  // ncurses' SCREEN

namespace host {

class Renderer;

class Terminal {
 public:
  // caller_on_stdio: standard output carries the caller, so the console is
  // headless and plain text goes to standard error.
  explicit Terminal(bool caller_on_stdio);
  // The same, learnt later (a drop file put the caller there), before the
  // screen is taken; or, with false, that no caller will be there after all.
  void caller_on_stdio(bool on = true);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Plain text (before the screen is taken): CP437 shown as UTF-8; BEL, BS,
  // LF and CR act as controls, every other byte shows as its glyph.
  void text_out(const uint8_t* bytes, std::size_t n);
  void beep();
  // A line typed in cooked mode, without its line end, as CP437; -1 at end
  // of input.
  long read_line(char* buffer, std::size_t capacity);

  // Why the terminal cannot be drawn on, or nullptr (see Host).
  const char* cannot_draw();
  void screen_begin();
  // Draws the rows that changed since the last frame taken. The caller
  // decides how often (the console batches to about 60 a second); force is
  // taken as given. False when the terminal did not take the frame (the
  // caller presents it again later).
  bool present(const uint8_t* cells, ScreenRows changed, int cursor_col, int cursor_row, bool cursor_visible,
               bool force);
  // What a wait has to watch for a frame the terminal did not take: the
  // descriptor that will take output (or -1), and when to try again at the
  // latest (milliseconds, or -1 for no limit).
  void watch_for_untaken_frame(int& room_fd, int& within_ms) const;
  void suspend();
  void resume();
  // Hands the terminal back for good, the last drawing left standing.
  void end();
  // The screen is taken but there is no terminal of the sysop's to draw it
  // on (standard output is no terminal, or carries the caller).
  bool headless() const { return mode_ == Mode::headless; }

  bool key_waiting();
  int read_key();
  // A decoded key is already buffered (poll() would not see it).
  bool key_buffered() const;
  // The descriptor the keys arrive on; -1 once the terminal's input has
  // ended (it hung up), when it is neither read nor waited for any more.
  int key_fd() const;
  // A wait found key_fd() ready.
  void key_input_seen() { key_input_seen_ = true; }
  // A wait ended with key_fd() showing nothing: until about a millisecond
  // later, a check for a key needs no look at the terminal (a door checks
  // for the sysop's key twice as it takes the caller's, and each look is a
  // system call). A key typed meanwhile is seen by the next wait at once.
  void key_input_quiet(uint64_t now_ms) { quiet_until_ms_ = now_ms + 1; }

 private:
  enum class Mode { text, headless, screen, suspended, ended };

  bool open_screen();
  void leave_alternate_screen();
  void release_terminal(bool ending);

  void pull_keys();
  void redraw_resized();

  bool caller_on_stdio_;
  Mode mode_ = Mode::text;
  int text_fd_;  // -1: plain text has no place on this side
  char cannot_draw_[160] = {};
  ::screen* screen_ = nullptr;
  std::FILE* out_ = nullptr;
  std::FILE* in_ = nullptr;
  std::unique_ptr<Renderer> renderer_;
  KeyDecoder decoder_;
  bool resized_ = false;
  // A wait saw key input: a pull that then finds no key checks whether the
  // input has ended.
  bool key_input_seen_ = false;
  bool keys_ended_ = false;
  uint64_t quiet_until_ms_ = 0;
  // The terminal did not take the last frame: the next is drawn whole, and
  // tried only after a while.
  bool lost_frame_ = false;
  // A frame presented has not been taken yet.
  bool frame_untaken_ = false;
  uint64_t stalled_until_ms_ = 0;
  KeyQueue keys_;
};

}  // namespace host
