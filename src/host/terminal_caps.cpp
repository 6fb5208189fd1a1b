/*
 * Looks up, expands, captures and blanks strings of the terminfo entry that cur_term points to, so
 * a terminal must be set up first.
 */
#include "host/terminal_caps.h"

#include <curses.h>
#include <term.h>

namespace host {
namespace {

char* capture_at = nullptr;
char* capture_end = nullptr;

// tputs hands its output function no context, hence the two shared pointers. Bytes beyond the end
// are dropped: with room 4, a 6-byte string yields 4.
int capture_char(int c) {
  if (capture_at < capture_end) *capture_at++ = static_cast<char>(c);
  return c;
}

// tigetstr gives -1 for a name that is no string capability, null for an absent one.
bool present(const char* s) { return s && s != reinterpret_cast<const char*>(-1); }

}  // namespace

const char* term_capability(const char* name) {
  const char* s = tigetstr(name);
  return present(s) ? s : nullptr;
}

std::size_t term_capture(const char* string, char* buffer, std::size_t room) {
  if (!present(string)) return 0;
  capture_at = buffer;
  capture_end = buffer + room;
  tputs(string, 1, capture_char);
  return static_cast<std::size_t>(capture_at - buffer);
}

const char* term_cursor_to(int row, int col) {
  const char* cup = term_capability("cup");
  return cup ? tiparm(cup, row, col) : nullptr;
}

// Passing setupterm an error pointer makes it return on failure instead of exiting the program.
bool term_type_drawable(const char* type, int fd) {
  TERMINAL* before = cur_term;
  int error = 0;
  if (setupterm(const_cast<char*>(type), fd, &error) != OK) {
    set_curterm(before);
    return false;
  }
  // Asked while cur_term is still the new entry; set_curterm then swaps the old one back and
  // returns the new one for deletion.
  bool drawable = term_capability("cup") != nullptr;
  del_curterm(set_curterm(before));
  return drawable;
}

// Writes into the loaded entry itself, so term_capability afterwards returns an empty string, not
// nullptr.
void term_blank_capability(const char* name) {
  char* s = tigetstr(name);
  if (present(s)) *s = '\0';
}

}  // namespace host
