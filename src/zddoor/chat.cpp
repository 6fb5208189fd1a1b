// Chat between the sysop and the caller: the split screen, each side with
// its own half, cursor and word wrap, for a caller with ANSI; one running
// stream with word wrap at the right margin otherwise.
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "zddoor/kit.h"

namespace zddoor {
namespace {

constexpr char kBlank = ' ';
constexpr char kDoubleLine = '\xCD';

constexpr int16_t kSysopColour = 15;
constexpr int16_t kCallerColour = 11;
constexpr int32_t kRefreshSeconds = 60;
constexpr int kEndPauseMs = 1000;

// The split screen cannot work without positioning and colour, so it sends
// them even for a caller whose session says no ANSI: it runs only once the
// caller's terminal has shown that it understands them.
void chat_gotoxy(int16_t x, int16_t y) { zdwrite(ansi_position(x, y)); }

void chat_setcolor(int16_t f, int16_t b) { zdwrite(ibmtoansi(static_cast<int16_t>(f | b << 4))); }

// What a side typed, as the chat writes it on both screens. ESC alone is
// not written as it is: the caller's ESC [2J ESC [1;1H would wipe both
// halves and write into the sysop's. The console shows it as its glyph,
// and the caller, whose terminal has no glyph for it, gets a question
// mark in its place; either way the cursor moves on by one column, as for
// any character typed.
constexpr char kNoGlyph[] = "?";
void write_typed(const String& s) {
  std::size_t start = 0;
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i < s.size() && s[i] != kEsc) continue;
    if (i > start) zdwrite(s.substr(start, i - start));
    if (i == s.size()) break;
    platform::crt_putch(static_cast<uint8_t>(kEsc));
    if (remote_session()) puts_serial(String(kNoGlyph));
    start = i + 1;
  }
}

// The character in column `col` of a saved row of cells.
char saved_char(const uint8_t* row, int col) {
  return static_cast<char>(row[(col - 1) * platform::kCellBytes]);
}

// The characters of columns `from` to `to` of a saved row, without their
// attributes.
String saved_text(const uint8_t* row, int from, int to) {
  String text;
  for (int col = from; col <= to; ++col) text.push_back(saved_char(row, col));
  return text;
}

// One half of the split screen: ten rows from `top`, typed in by one side
// in its own colour, with that typist's cursor.
constexpr int16_t kHalfRows = 10;
struct Half {
  int16_t colour;
  int16_t top;
  int16_t row, col;
};

// The row after the half: a new line there scrolls the half.
int16_t end_row(const Half& h) { return static_cast<int16_t>(h.top + kHalfRows); }

struct SplitChat {
  Half sysop{kSysopColour, 1, 1, 1};
  Half caller{kCallerColour, 12, 12, 1};
  int16_t color = kSysopColour;
};

// Scrolls a half: its last four rows go to its top, the rest of it is
// cleared, and typing goes on at the row below them. The four rows are
// drawn in the half's colour, whatever they were drawn in before.
void scrollup(const Half& h) {
  const int16_t first_kept = static_cast<int16_t>(end_row(h) - kScrollRows);
  uint8_t* rows = screen_buffers->scrollbuffer;
  Save80(1, first_kept, 80, static_cast<int16_t>(end_row(h) - 1), rows);
  chat_gotoxy(1, h.top);
  for (int i = 0; i < kHalfRows; ++i) zdwriteln("\x1B[K");
  chat_gotoxy(1, h.top);
  chat_setcolor(h.colour, 0);
  for (int row = 0; row < kScrollRows; ++row)
    write_typed(saved_text(rows + row * platform::kRowBytes, 1, 80));
}

void draw_divider() {
  chat_gotoxy(1, 11);
  chat_setcolor(14, 0);
  String line;
  for (int i = 0; i < 80; ++i) line.push_back(kDoubleLine);
  zdwrite(line);
  chat_gotoxy(33, 11);
  zdwrite("[");
  chat_setcolor(10, 0);
  zdwrite(" Chat Mode ");
  chat_setcolor(14, 0);
  zdwrite("]");
}

void new_line(Half& h) {
  ++h.row;
  h.col = 1;
  if (h.row == end_row(h)) {
    scrollup(h);
    h.row = static_cast<int16_t>(h.top + kScrollRows);
  }
  chat_gotoxy(h.col, h.row);
}

// 79 characters stand on the row: the word being typed moves down.
void wrap_row(Half& h, char k) {
  uint8_t* row = screen_buffers->scrollbuffer;
  Save80(1, h.row, 80, h.row, row);
  const String line = saved_text(row, 1, 79);
  String line2;
  WrapLine(line, line2, k);
  new_line(h);
  write_typed(line2);
  h.col = static_cast<int16_t>(line2.size() + 1);
}

// DEL is what most terminals send for Backspace. The console erases on it,
// so typed as a character it would leave the two screens apart; it erases
// here as BACKSPACE does.
constexpr char kDelete = 127;

// One key typed into a half, after its colour and cursor are in force.
void type_into(Half& h, char k) {
  if (k == kEnter || (k == kBlank && h.col == 79)) {
    new_line(h);
  } else if (k == kBackspace || k == kDelete) {
    if (h.col != 1) {
      zdwrite(kEraseTriple);
      --h.col;
    }
  } else if (h.col != 80) {
    write_typed(String(&k, 1));
    ++h.col;
  } else {
    wrap_row(h, k);
  }
}

void take_turn(SplitChat& split, Half& h) {
  if (split.color != h.colour) {
    split.color = h.colour;
    chat_setcolor(h.colour, 0);
    chat_gotoxy(h.col, h.row);
  }
}

void split_screen_chat(const DoorPlace& place) {
  zdwrite(String(&kFormFeed, 1));
  draw_divider();
  chat_gotoxy(1, 1);
  chat_setcolor(kSysopColour, 0);
  SplitChat s;
  for (;;) {
    if (!platform::crt_keypressed() && !caller_byte_waiting()) {
      // A caller who hangs up is noticed while nobody types, not only at
      // the next key.
      carrier_guard();
      idle_pass();
      continue;
    }
    // The key goes to the half of the side it came from, which is not
    // always the side that had input a moment ago: the sysop may press a
    // key while the caller's byte is fetched, or press a sysop key that
    // is acted on before the caller's byte is read.
    KeySide side;
    const char k = read_key_and_side(side);
    if (side == KeySide::sysop) {
      if (k == kFormFeed || k == '\0') continue;
      take_turn(s, s.sysop);
      if (k == kEsc) break;
      type_into(s.sysop, k);
    } else {
      if (k == kFormFeed) continue;
      take_turn(s, s.caller);
      type_into(s.caller, k);
    }
  }
  chat = false;
  back_to_door_screen(place, screen_buffers->chatbuffer, chat_setcolor, chat_gotoxy);
}

void line_end_twice() {
  zdwriteln("");
  zdwriteln("");
}

// A key of either side in the line chat, other than the sysop's ESC. DEL,
// which most terminals send for Backspace, is BACKSPACE here: both screens
// draw it as its glyph otherwise.
void line_chat_key(char c) {
  if (c == kEnter)
    line_end_twice();
  else if (c == kBlank || c == kBackspace)
    zdwrite(String(&c, 1));
  else if (c == kDelete)
    zdwrite(String(&kBackspace, 1));
  else
    chatout(c);
}

void refresh_status_line(int32_t& tstart) {
  if (seconds_between(tstart, seconds_now()) > kRefreshSeconds) {
    display_status_line(false);
    tstart = seconds_now();
  }
}

void line_chat(const DoorPlace& place, int32_t tstart) {
  zdsetcolor(13, 0);
  zdwriteln("");
  zdwriteln("Chat mode entered..........");
  zdwriteln("");
  for (;;) {
    bool idle = true;
    if (remote_session() && !carrier()) end_because(Ending::carrier_loss);
    refresh_status_line(tstart);
    if (platform::crt_keypressed()) {
      idle = false;
      zdsetcolor(kSysopColour, 0);
      const char c = kreadkey();
      if (c == kEsc) break;
      if (c != '\0') line_chat_key(c);
    }
    if (caller_byte_waiting()) {
      idle = false;
      zdsetcolor(kCallerColour, 0);
      line_chat_key(get_serial());
    }
    if (idle) idle_pass();
  }
  chat = false;
  zdsetcolor(13, 0);
  zdwriteln("");
  zdwriteln("Chat mode ended..........");
  platform::delay(kEndPauseMs);
  back_to_door_screen(place, screen_buffers->chatbuffer, zdsetcolor, zdgotoxy);
}

// Screen row of the local cursor.
int cursor_row() { return platform::crt_window_top() + platform::crt_wherey() - 1; }
int cursor_col() { return platform::crt_window_left() + platform::crt_wherex() - 1; }

}  // namespace

void chat_mode() {
  chat = true;
  const int32_t tstart = seconds_now();
  const DoorPlace place = where_the_door_is();
  Save80(1, 1, 80, 25, screen_buffers->chatbuffer);
  log_event("chat-begin");
  if (ansicolor || zddetectansi())
    split_screen_chat(place);
  else
    line_chat(place, tstart);
  log_event("chat-end");
}

void chatout(char c) {
  if (cursor_col() != 80) {
    zdwrite(String(&c, 1));
    return;
  }
  uint8_t line[platform::kRowBytes];
  const int16_t row = static_cast<int16_t>(cursor_row());
  Save80(1, row, 79, row, line);
  int b = 79;
  while (b >= 2 && saved_char(line, b) != kBlank) --b;
  if (b < 2) {
    zdwrite(String(&c, 1));
    return;
  }
  for (int i = 0; i < 79 - b; ++i) zdwrite(kEraseTriple);
  zdwriteln(" ");
  zdwrite(saved_text(line, b + 1, 79));
  zdwrite(String(&c, 1));
}

void WrapLine(const String& s1, String& s2, char k) {
  s2.clear();
  if (k == kBlank) return;
  std::size_t i = 0;
  for (std::size_t p = s1.size(); p >= 1; --p) {
    if (s1[p - 1] == kBlank) {
      i = p;
      break;
    }
  }
  if (i == 0) {
    zdwriteln("");
    s2.push_back(k);
    return;
  }
  for (std::size_t n = 0; n < s1.size() - i + 1; ++n) zdwrite(kEraseTriple);
  s2 = s1.substr(i);
  s2.push_back(k);
}

}  // namespace zddoor
