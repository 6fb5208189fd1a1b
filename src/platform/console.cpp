// The local text console: the cell array that is the video memory, the
// text window with its cursor, character output and line input.
//
// Until the screen is taken over, every byte written is also passed on as a
// plain text stream, so start-up reports and the logon prompt read like any
// program's output; the cell array is kept up to date either way.
#include "platform/console.h"

#include <algorithm>
#include <cstring>

#include "platform/board.h"
#include "platform/clock.h"
#include "platform/host_seam.h"
#include "platform/platform.h"
#include "platform/state.h"

namespace platform {
namespace {

// The host shows the cell array as it stands.
static_assert(kScreenCols == host::kScreenCols && kScreenRows == host::kScreenRows &&
              kScreenBytes == host::kScreenBytes);

constexpr uint8_t kBlank = ' ';
constexpr uint8_t kStartAttr = 7;
// Bit 5 of the start scan line switches the hardware cursor off.
constexpr uint8_t kCursorHiddenBit = 0x20;
// The screen is drawn at most about 60 times a second unless forced.
constexpr uint64_t kFrameMs = 16;

struct Console {
  uint8_t cells[kScreenBytes];
  // The text window, 1-based screen coordinates, inclusive.
  int left = 1, top = 1, right = kScreenCols, bottom = kScreenRows;
  // The cursor, 1-based within the window.
  int x = 1, y = 1;
  uint8_t attr = kStartAttr;
  bool checksnow = true;
  bool screen_taken = false;
  uint16_t cursor_shape = 0x0607;
  // Something has changed since the last frame the host took.
  bool dirty = true;
  // The host did not take the last frame presented: one is owed, even if
  // the cells come back to what the last frame taken showed (the terminal
  // may show part of the one it lost).
  bool untaken = false;
  uint64_t last_present_ms = 0;
  bool presented_once = false;
  // What the last frame the host took showed: the one copy of the screen
  // that the cells are compared with (rows_changed). A frame that would
  // show the same (the status line repainted as it was, say) is not drawn,
  // and does not hold back the next one.
  uint8_t shown[kScreenBytes];
  int shown_col = 0, shown_row = 0;
  bool shown_cursor = false;
  // A row of blanks in blank_attr (-1: not made yet), copied wherever
  // cells are cleared: every scroll clears a row.
  uint8_t blank_row[kRowBytes] = {};
  int blank_attr = -1;

  Console() {
    for (int i = 0; i < kScreenBytes; i += kCellBytes) {
      cells[i] = kBlank;
      cells[i + 1] = kStartAttr;
    }
  }
};
Kept<Console> console;

int window_width() { return console->right - console->left + 1; }
int window_height() { return console->bottom - console->top + 1; }

uint8_t* cell(int screen_col, int screen_row) { return console->cells + cell_offset(screen_col, screen_row); }

// Blanks columns from..to (screen) of one screen row in the attribute.
void blank_span(int screen_row, int from, int to) {
  if (to < from) return;
  if (console->blank_attr != console->attr) {
    for (int i = 0; i < kRowBytes; i += kCellBytes) {
      console->blank_row[i] = kBlank;
      console->blank_row[i + 1] = console->attr;
    }
    console->blank_attr = console->attr;
  }
  std::memcpy(cell(from, screen_row), console->blank_row,
              static_cast<std::size_t>(to - from + 1) * kCellBytes);
  console->dirty = true;
}

// Moves the window's rows up by one; the new bottom row is blank.
void scroll_window_up() {
  // Row by row, each a copy that does not overlap its source.
  const std::size_t span = static_cast<std::size_t>(window_width()) * kCellBytes;
  for (int row = console->top; row < console->bottom; ++row)
    std::memcpy(cell(console->left, row), cell(console->left, row + 1), span);
  blank_span(console->bottom, console->left, console->right);
}

void line_feed() {
  if (console->y < window_height()) {
    ++console->y;
    console->dirty = true;
  } else {
    scroll_window_up();
  }
}

void draw_glyph(uint8_t c) {
  uint8_t* p = cell(console->left + console->x - 1, console->top + console->y - 1);
  p[0] = c;
  p[1] = console->attr;
  console->dirty = true;
  if (console->x < window_width()) {
    ++console->x;
  } else {
    console->x = 1;
    line_feed();
  }
}

// The cell array's handling of one byte, with no plain-text copy.
void console_draw(uint8_t c) {
  switch (c) {
    case 7:
      if (console->screen_taken) the_host().beep();
      break;
    case 8:
      if (console->x > 1) {
        --console->x;
        console->dirty = true;
      }
      break;
    case 13:
      console->x = 1;
      console->dirty = true;
      break;
    case 10:
      line_feed();
      break;
    default:
      draw_glyph(c);
  }
}

bool cursor_visible() { return ((console->cursor_shape >> 8) & kCursorHiddenBit) == 0; }

}  // namespace

uint8_t* video_cells() {
  // Whoever takes the array may write it directly (screen restore does).
  console->dirty = true;
  return console->cells;
}

void crt_window(int left, int top, int right, int bottom) {
  // As on the PC: a window that does not fit the screen is ignored.
  if (left < 1 || top < 1 || right > kScreenCols || bottom > kScreenRows || left > right || top > bottom)
    return;
  console->left = left;
  console->top = top;
  console->right = right;
  console->bottom = bottom;
  console->x = 1;
  console->y = 1;
  console->dirty = true;
}

int crt_window_left() { return console->left; }
int crt_window_top() { return console->top; }
int crt_window_right() { return console->right; }
int crt_window_bottom() { return console->bottom; }

void crt_gotoxy(int col, int row) {
  // The PC takes both as bytes.
  int x = col & 0xFF;
  int y = row & 0xFF;
  if (x < 1 || x > window_width() || y < 1 || y > window_height()) return;
  // Only a move is news for the screen: a frame drawn for nothing would
  // hold back the next one (frames are rate-limited).
  if (x == console->x && y == console->y) return;
  console->x = x;
  console->y = y;
  console->dirty = true;
}

int crt_wherex() { return console->x; }
int crt_wherey() { return console->y; }

void crt_clrscr() {
  for (int row = console->top; row <= console->bottom; ++row) blank_span(row, console->left, console->right);
  console->x = 1;
  console->y = 1;
}

void crt_clreol() {
  blank_span(console->top + console->y - 1, console->left + console->x - 1, console->right);
}

uint8_t crt_textattr() { return console->attr; }
void crt_set_textattr(uint8_t attr) { console->attr = attr; }

void crt_putch(uint8_t c) {
  if (!console->screen_taken) the_host().text_out(&c, 1);
  console_draw(c);
}

std::size_t crt_put_glyphs(std::string_view s, const GlyphTable& is_glyph) {
  const uint8_t attr = console->attr;
  std::size_t drawn = 0;
  for (bool more = true; more && drawn < s.size();) {
    // What fits on the cursor's row is drawn in one pass, up to the first
    // byte that is not a glyph.
    const std::size_t room = static_cast<std::size_t>(window_width() - console->x + 1);
    const std::size_t limit = std::min(s.size() - drawn, room);
    uint8_t* p = cell(console->left + console->x - 1, console->top + console->y - 1);
    std::size_t n = 0;
    for (; n < limit; ++n, p += kCellBytes) {
      const uint8_t c = static_cast<uint8_t>(s[drawn + n]);
      if (!is_glyph[c]) break;
      p[0] = c;
      p[1] = attr;
    }
    drawn += n;
    more = n == limit;
    if (n == room) {
      console->x = 1;
      line_feed();
    } else {
      console->x += static_cast<int>(n);
    }
  }
  if (drawn == 0) return 0;
  console->dirty = true;
  if (!console->screen_taken) the_host().text_out(reinterpret_cast<const uint8_t*>(s.data()), drawn);
  return drawn;
}

void crt_write(std::string_view s) {
  for (char c : s) crt_putch(static_cast<uint8_t>(c));
}

void crt_writeln(std::string_view s) {
  crt_write(s);
  crt_putch(13);
  crt_putch(10);
}

bool crt_readln(String& line) {
  char buffer[String::kCapacity];
  long n = the_host().read_line(buffer, sizeof buffer);
  if (n < 0) return false;
  line = String(buffer, static_cast<std::size_t>(n));
  // The host has echoed the line already; the cell array gets it too.
  for (std::size_t i = 0; i < line.size(); ++i) console_draw(line.byte(i));
  console_draw(13);
  console_draw(10);
  return true;
}

void crt_set_checksnow(bool on) { console->checksnow = on; }
bool crt_checksnow() { return console->checksnow; }

const char* crt_screen_cannot_draw() { return the_host().screen_cannot_draw(); }

void crt_screen_begin() {
  the_host().screen_begin();
  console->screen_taken = true;
  console->dirty = true;
}

bool crt_screen_taken() { return console->screen_taken; }

// The rows whose cells differ from what the last frame taken showed: the
// one place the screen is compared for change.
host::ScreenRows rows_changed() {
  if (!console->presented_once) return host::kAllScreenRows;
  host::ScreenRows changed = 0;
  for (int row = 0; row < kScreenRows; ++row)
    if (std::memcmp(console->cells + row * kRowBytes, console->shown + row * kRowBytes, kRowBytes) != 0)
      changed |= host::ScreenRows{1} << row;
  return changed;
}

void crt_flush(bool force) {
  if (!console->screen_taken || (!console->dirty && !force)) return;
  const int col = console->left + console->x - 1, row = console->top + console->y - 1;
  const bool cursor = cursor_visible();
  const host::ScreenRows changed = rows_changed();
  if (!force && console->presented_once && !console->untaken && changed == 0 && col == console->shown_col &&
      row == console->shown_row && cursor == console->shown_cursor) {
    console->dirty = false;
    return;
  }
  host::Host& h = the_host();
  uint64_t now = h.monotonic_ms();
  if (!force && console->presented_once && now - console->last_present_ms < kFrameMs) {
    wake_by(console->last_present_ms + kFrameMs);
    return;
  }
  // A frame the terminal could not take stays to draw: the next wait
  // presents it again, with whatever changed meanwhile.
  console->untaken = !h.present(console->cells, changed, col, row, cursor, force);
  if (console->untaken) return;
  std::memcpy(console->shown, console->cells, kScreenBytes);
  console->shown_col = col;
  console->shown_row = row;
  console->shown_cursor = cursor;
  console->dirty = false;
  console->presented_once = true;
  console->last_present_ms = now;
}

void crt_describe(int node, std::string_view caller, int minutes_left, const char* showing) {
  the_host().console_about(node, reinterpret_cast<const uint8_t*>(caller.data()), caller.size(), minutes_left,
                           showing);
}

void crt_describe_ending(const char* reason, int code) { the_host().console_ending(reason, code); }

int video_mode_at_start() { return board().video_mode; }

uint16_t bios_cursor_shape() { return console->cursor_shape; }

uint8_t bios_crt_mode() { return kCgaModeColourText; }

void bios_set_cursor_shape(uint8_t start_line, uint8_t end_line) {
  console->cursor_shape = static_cast<uint16_t>(start_line << 8 | end_line);
  console->dirty = true;
}

uint8_t* video_memory(uint16_t segment) {
  if (segment != 0xB800 && segment != 0xB000) return nullptr;
  return video_cells();
}

}  // namespace platform
