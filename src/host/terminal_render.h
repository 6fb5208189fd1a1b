// Drawing the PC's 80x25 cell array on the sysop's terminal with ncursesw:
// CP437 glyphs, the 16 PC colours and blink, and only the cells that changed.
#pragma once

#include <curses.h>

#include <cstdint>

#include "host/host.h"

namespace host {

// How many colours the terminal offers the renderer.
enum class ColourDepth {
  none,     // monochrome: intensity as bold, a coloured background as reverse
  eight,    // 8 colours: intensity as bold
  sixteen,  // the PC's 16 foreground colours as colours
};

ColourDepth term_colour_depth(bool has_colours, int colours, int pairs);

// What one PC text attribute is drawn with.
struct CellStyle {
  short pair = 0;
  attr_t attrs = A_NORMAL;
};
CellStyle term_cell_style(uint8_t attr, ColourDepth depth);
// The curses colour number of a PC colour 0..15 (blue is 1 on the PC, 4 in curses).
short term_curses_colour(int pc_colour);

class Renderer {
 public:
  // Call once the screen is initialised: sets up the colour pairs.
  void begin();
  // Draws the rows in `changed` (every row the first time, and after a
  // repaint), places the cursor (1-based column/row) and refreshes the
  // terminal. Which rows changed is the caller's to know: nothing is
  // compared here.
  void draw(const uint8_t* cells, ScreenRows changed, int cursor_col, int cursor_row, bool cursor_visible);
  // Paints everything drawn so far again, on a terminal that has lost it
  // (back from the shell, resized).
  void repaint();
  // Where the cursor was last placed (1-based), or -1 before the first draw.
  int cursor_col() const { return cursor_col_; }
  int cursor_row() const { return cursor_row_; }

 private:
  const cchar_t& cell_of(uint8_t ch, uint8_t attr);
  void draw_row(int row, const uint8_t* cells);
  void place_cursor(int col, int row, bool visible);

  ColourDepth depth_ = ColourDepth::none;
  // Each glyph's cell as last made, with the attribute it was made for
  // (-1: none yet).
  struct MadeCell {
    int attr = -1;
    cchar_t cell;
  };
  MadeCell made_[256];
  // What the terminal shows, for a repaint.
  uint8_t shown_[kScreenBytes] = {};
  bool valid_ = false;
  int cursor_col_ = -1, cursor_row_ = -1;
  int cursor_visibility_ = -1;
};

}  // namespace host
