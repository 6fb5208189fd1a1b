// The sysop's terminal: plain text before the screen is taken, the cell
// array drawn full-screen after it, and the local keys.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

class Terminal {
 public:
  // caller_on_stdio: standard output carries the caller, so the console is
  // headless and plain text goes to standard error.
  explicit Terminal(bool caller_on_stdio);
  ~Terminal();

  void text_out(const uint8_t* bytes, std::size_t n);
  void beep();
  long read_line(char* buffer, std::size_t capacity);

  void screen_begin();
  void present(const uint8_t* cells, int cursor_col, int cursor_row, bool cursor_visible, bool force);
  void suspend();
  void resume();
  void end();

  bool key_waiting();
  int read_key();
  // A decoded key is already buffered (poll() would not see it).
  bool key_buffered() const;
  int key_fd() const;

 private:
  bool caller_on_stdio_;
};

}  // namespace host
