#include "host/terminal_render.h"

#include <algorithm>
#include <cstring>

#include "ansi/colour.h"
#include "host/cp437.h"

namespace host {
namespace {

// curses numbers its colours in ANSI's order (black, red, green, yellow,
// blue, ...), which the PC's (black, blue, green, cyan, red, ...) is turned
// into as for the caller.
static_assert(COLOR_BLACK == 0 && COLOR_RED == 1 && COLOR_GREEN == 2 && COLOR_YELLOW == 3 &&
              COLOR_BLUE == 4 && COLOR_MAGENTA == 5 && COLOR_CYAN == 6 && COLOR_WHITE == 7);

short sixteen_pair(int fg, int bg) { return static_cast<short>(1 + fg + 16 * bg); }
// Eight-colour terminals commonly offer 64 pairs, pair 0 being fixed: black
// on black gets none of its own (see term_cell_style).
short eight_pair(int fg, int bg) { return static_cast<short>(fg + 8 * bg); }

}  // namespace

ColourDepth term_colour_depth(bool has_colours, int colours, int pairs) {
  if (!has_colours) return ColourDepth::none;
  if (colours >= 16 && pairs > 16 * 8) return ColourDepth::sixteen;
  if (colours >= 8 && pairs >= 8 * 8) return ColourDepth::eight;
  return ColourDepth::none;
}

short term_curses_colour(int pc_colour) {
  short base = ansi::ansi_of_pc(pc_colour);
  return static_cast<short>(pc_colour & 8 ? base + 8 : base);
}

CellStyle term_cell_style(uint8_t attr, ColourDepth depth) {
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x07;
  CellStyle style;
  if (attr & 0x80) style.attrs |= A_BLINK;
  switch (depth) {
    case ColourDepth::sixteen:
      style.pair = sixteen_pair(fg, bg);
      break;
    case ColourDepth::eight:
      if ((fg & 7) == 0 && bg == 0) {
        // Black on black is unreadable on the PC too; dark grey is dim grey.
        style.pair = eight_pair(7, 0);
        style.attrs |= fg & 8 ? A_DIM : A_INVIS;
      } else {
        style.pair = eight_pair(fg & 7, bg);
        if (fg & 8) style.attrs |= A_BOLD;
      }
      break;
    case ColourDepth::none:
      if (fg & 8) style.attrs |= A_BOLD;
      if (bg != 0) style.attrs |= A_REVERSE;
      break;
  }
  return style;
}

void Renderer::begin() {
  if (has_colors()) start_color();
  depth_ = term_colour_depth(has_colors(), COLORS, COLOR_PAIRS);
  for (int bg = 0; bg < 8; ++bg) {
    if (depth_ == ColourDepth::sixteen) {
      for (int fg = 0; fg < 16; ++fg)
        init_pair(sixteen_pair(fg, bg), term_curses_colour(fg), term_curses_colour(bg));
    } else if (depth_ == ColourDepth::eight) {
      for (int fg = 0; fg < 8; ++fg)
        init_pair(eight_pair(fg, bg), term_curses_colour(fg), term_curses_colour(bg));
    }
  }
  for (MadeCell& made : made_) made.attr = -1;
  valid_ = false;
}

// Made by setcchar, which measures and checks the glyph each time, once for
// each glyph and the attribute it last had: text in one colour hits.
const cchar_t& Renderer::cell_of(uint8_t ch, uint8_t attr) {
  MadeCell& made = made_[ch];
  if (made.attr != attr) {
    CellStyle style = term_cell_style(attr, depth_);
    wchar_t glyph[2] = {static_cast<wchar_t>(cp437_unicode(ch)), 0};
    setcchar(&made.cell, glyph, style.attrs, style.pair, nullptr);
    made.attr = attr;
  }
  return made.cell;
}

// The row's cells in one call: a cell added on its own moves the cursor
// and checks for wrapping and control characters, which a glyph of the
// PC's never needs. ncurses sends the terminal only the cells that differ
// from what it shows.
void Renderer::draw_row(int row, const uint8_t* cells) {
  // A terminal smaller than the PC's screen shows what fits.
  if (row < LINES) {
    const int end = std::min(kScreenCols, COLS);
    cchar_t run[kScreenCols];
    for (int col = 0; col < end; ++col) run[col] = cell_of(cells[2 * col], cells[2 * col + 1]);
    mvwadd_wchnstr(stdscr, row, 0, run, end);
  }
  std::memcpy(shown_ + 2 * kScreenCols * row, cells, 2 * kScreenCols);
}

void Renderer::place_cursor(int col, int row, bool visible) {
  int visibility = visible ? 1 : 0;
  if (visibility != cursor_visibility_) {
    curs_set(visibility);
    cursor_visibility_ = visibility;
  }
  cursor_col_ = col;
  cursor_row_ = row;
  int y = row - 1, x = col - 1;
  if (y < 0) y = 0;
  if (x < 0) x = 0;
  if (y >= LINES) y = LINES - 1;
  if (x >= COLS) x = COLS - 1;
  wmove(stdscr, y, x);
}

void Renderer::draw(const uint8_t* cells, ScreenRows changed, int cursor_col, int cursor_row,
                    bool cursor_visible) {
  if (!valid_) changed = kAllScreenRows;
  bool cursor_same = cursor_col == cursor_col_ && cursor_row == cursor_row_ &&
                     (cursor_visible ? 1 : 0) == cursor_visibility_;
  if (changed == 0 && cursor_same) return;
  for (int row = 0; row < kScreenRows; ++row)
    if (changed & (ScreenRows{1} << row)) draw_row(row, cells + 2 * kScreenCols * row);
  valid_ = true;
  place_cursor(cursor_col, cursor_row, cursor_visible);
  wnoutrefresh(stdscr);
  doupdate();
}

void Renderer::repaint() {
  if (!valid_) return;
  valid_ = false;
  clearok(curscr, TRUE);
  uint8_t copy[sizeof shown_];
  std::memcpy(copy, shown_, sizeof copy);
  int col = cursor_col_, row = cursor_row_;
  cursor_col_ = -1;
  draw(copy, kAllScreenRows, col, row, cursor_visibility_ == 1);
}

}  // namespace host
