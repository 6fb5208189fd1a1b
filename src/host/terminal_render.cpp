#include "host/terminal_render.h"

#include <cstring>

#include "host/cp437.h"

namespace host {
namespace {

// PC colour order (black, blue, green, cyan, red, magenta, brown, grey)
// against the curses/ANSI order (black, red, green, yellow, blue, ...).
constexpr short kCursesOfPc[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                  COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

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
  short base = kCursesOfPc[pc_colour & 7];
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
  valid_ = false;
}

void Renderer::draw_cell(int index, uint8_t ch, uint8_t attr) {
  int row = index / kScreenCols, col = index % kScreenCols;
  // A terminal smaller than the PC's screen shows what fits.
  if (row >= LINES || col >= COLS) return;
  CellStyle style = term_cell_style(attr, depth_);
  wchar_t glyph[2] = {static_cast<wchar_t>(cp437_unicode(ch)), 0};
  cchar_t cell;
  setcchar(&cell, glyph, style.attrs, style.pair, nullptr);
  mvwadd_wch(stdscr, row, col, &cell);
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

void Renderer::draw(const uint8_t* cells, int cursor_col, int cursor_row, bool cursor_visible) {
  bool cursor_same = cursor_col == cursor_col_ && cursor_row == cursor_row_ &&
                     (cursor_visible ? 1 : 0) == cursor_visibility_;
  if (valid_ && cursor_same && std::memcmp(cells, drawn_, sizeof drawn_) == 0) return;
  for (int i = 0; i < kScreenCells; ++i) {
    uint8_t ch = cells[2 * i], attr = cells[2 * i + 1];
    if (valid_ && drawn_[2 * i] == ch && drawn_[2 * i + 1] == attr) continue;
    draw_cell(i, ch, attr);
    drawn_[2 * i] = ch;
    drawn_[2 * i + 1] = attr;
  }
  valid_ = true;
  place_cursor(cursor_col, cursor_row, cursor_visible);
  wnoutrefresh(stdscr);
  doupdate();
}

void Renderer::repaint() {
  if (!valid_) return;
  valid_ = false;
  clearok(curscr, TRUE);
  uint8_t copy[sizeof drawn_];
  std::memcpy(copy, drawn_, sizeof copy);
  int col = cursor_col_, row = cursor_row_;
  cursor_col_ = -1;
  draw(copy, col, row, cursor_visibility_ == 1);
}

}  // namespace host
