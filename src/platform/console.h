// The local text console: an 80x25 array of character/attribute cells (the
// video memory), a text window with a cursor, and the console attribute.
// Positions are 1-based and, unless said otherwise, relative to the window.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/pstring.h"

namespace platform {

constexpr int kScreenCols = 80;
constexpr int kScreenRows = 25;
constexpr int kCellBytes = 2;  // the character, then its attribute
constexpr int kRowBytes = kScreenCols * kCellBytes;
constexpr int kScreenBytes = kScreenRows * kRowBytes;
// Where the cell of a screen column and row (1-based) starts in the array.
constexpr int cell_offset(int col, int row) { return (row - 1) * kRowBytes + (col - 1) * kCellBytes; }

// The cell array itself: row-major, kCellBytes a cell.
uint8_t* video_cells();

void crt_window(int left, int top, int right, int bottom);
int crt_window_left();
int crt_window_top();
int crt_window_right();
int crt_window_bottom();
// Moves within the window; arguments are taken modulo 256, and a position
// outside the window leaves the cursor where it is.
void crt_gotoxy(int col, int row);
int crt_wherex();
int crt_wherey();
void crt_clrscr();
void crt_clreol();
uint8_t crt_textattr();
void crt_set_textattr(uint8_t attr);
// Character output with BEL, BS, CR and LF handling, wrap and scrolling.
void crt_putch(uint8_t c);
// Draws the leading bytes of s that the table marks as glyphs (none that
// crt_putch treats as a control may be marked) as crt_putch would draw
// them one by one, a row's worth at a time; returns how many it drew.
using GlyphTable = std::array<bool, 256>;
std::size_t crt_put_glyphs(std::string_view s, const GlyphTable& is_glyph);
void crt_write(std::string_view s);
void crt_writeln(std::string_view s = {});
// A line typed on the local keyboard; false at end of input.
bool crt_readln(String& line);
// The console's snow check (CGA retrace wait).
void crt_set_checksnow(bool on);
bool crt_checksnow();

// From here the cell array is shown full-screen; before it, console output
// is also a plain text stream.
// Why the sysop's terminal cannot be drawn on (its type), or nullptr.
const char* crt_screen_cannot_draw();
void crt_screen_begin();
bool crt_screen_taken();
// Shows pending changes (rate-limited unless forced).
void crt_flush(bool force);
// What the door is doing, for a sysop's console attached from elsewhere:
// the node, the caller's name, the minutes left and what the door shows;
// and, once, how the session ended and its exit code.
void crt_describe(int node, std::string_view caller, int minutes_left, const char* showing);
void crt_describe_ending(const char* reason, int code);

// Video BIOS: video mode at program start, cursor shape.
int video_mode_at_start();
uint16_t bios_cursor_shape();
void bios_set_cursor_shape(uint8_t start_line, uint8_t end_line);
// Text video memory by segment (B800h colour, B000h monochrome): both are
// the one cell array here.
uint8_t* video_memory(uint16_t segment);
// The CGA's status and mode-control registers on the I/O bus. Nothing is
// drawn from them; a program's snow guard finds them answering as a CGA.
constexpr uint16_t kCgaStatus = 0x3DA;
constexpr uint8_t kCgaVerticalRetrace = 0x08;  // status bit 3
constexpr uint16_t kCgaMode = 0x3D8;
// The mode-control value the BIOS sets for 80-column colour text (text,
// video on, blink) and keeps in its data area at 0040:0065.
constexpr uint8_t kCgaModeColourText = 0x29;
uint8_t bios_crt_mode();

}  // namespace platform
