// The terminal's own descriptions (terminfo capabilities) as the terminal
// code needs them. Kept apart because <term.h> defines macros named like
// everyday words (lines, columns, cursor_visible).
#pragma once

#include <cstddef>

namespace host {

// The capability's string, or nullptr when the terminal has none.
const char* term_capability(const char* name);
// The bytes that sending the string takes, padding included, written into
// buffer; returns how many (0 for a missing string).
std::size_t term_capture(const char* string, char* buffer, std::size_t room);
// The cursor-addressing string for a row and column, counted from 0.
const char* term_cursor_to(int row, int col);
// Whether terminfo knows the terminal type and it can address the cursor
// (a type such as dumb cannot); the terminal's own description is left as
// it was.
bool term_type_drawable(const char* type, int fd);
// Makes a capability empty, so that ncurses sends nothing for it.
void term_blank_capability(const char* name);

}  // namespace host
