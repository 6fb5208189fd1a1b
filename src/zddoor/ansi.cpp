// The local ANSI interpreter: turns the bytes the door shows into drawing on
// the local console, so the sysop sees what the caller's terminal shows.
//
// The pending sequence is kept in `buffer`; its length is the state (idle,
// escape seen, bracket seen, collecting parameters), so a sequence may be
// split over any number of writes. Whatever is not understood is dropped.
#include <string_view>

#include "platform/console.h"
#include "zddoor/kit.h"

namespace zddoor {
namespace {

struct Ansi {
  String buffer;
  // Where the save-cursor sequence left the cursor, within the window.
  int16_t crow = 1, ccol = 1;
};
platform::Kept<Ansi> ansi;

void ansi_put(char c) { platform::crt_putch(static_cast<uint8_t>(c)); }

void ansi_move(int dcol, int drow) {
  platform::crt_gotoxy(platform::crt_wherex() + dcol, platform::crt_wherey() + drow);
}

// --- Commands without parameters (ESC [ final) ---------------------------

// ESC [ s: save the cursor position.
void bare_save() {
  ansi->crow = static_cast<int16_t>(platform::crt_wherey());
  ansi->ccol = static_cast<int16_t>(platform::crt_wherex());
}
// ESC [ u: back to the saved position.
void bare_restore() { platform::crt_gotoxy(ansi->ccol, ansi->crow); }
// ESC [ K: erase to the end of the line.
void bare_erase_line() { platform::crt_clreol(); }
// ESC [ H, ESC [ F: home.
void bare_home() { platform::crt_gotoxy(1, 1); }
// ESC [ A, B, C, D: one step up, down, right, left.
void bare_up() { ansi_move(0, -1); }
void bare_down() { ansi_move(0, 1); }
void bare_right() { ansi_move(1, 0); }
void bare_left() { ansi_move(-1, 0); }

struct BareCommand {
  char final;
  void (*run)();
};
constexpr BareCommand bare_commands[] = {
    {'s', bare_save}, {'u', bare_restore}, {'K', bare_erase_line}, {'H', bare_home}, {'F', bare_home},
    {'A', bare_up},   {'B', bare_down},    {'C', bare_right},      {'D', bare_left},
};

// --- Commands with parameters (ESC [ digits and semicolons final) ---------
//
// The parameters are read in place from the pending sequence; nothing is
// copied on this path, which every colour change of ANSI art takes.

using Params = std::string_view;

// Reads the decimal digits at the front of p, in 16 bits, and cuts p past them.
int16_t read_number(Params& p) {
  uint16_t value = 0;
  std::size_t i = 0;
  while (i < p.size() && bindigit(p[i])) {
    value = static_cast<uint16_t>(value * 10 + (p[i] - '0'));
    ++i;
  }
  p.remove_prefix(i);
  return static_cast<int16_t>(value);
}

bool next_is(Params p, char c) { return !p.empty() && p.front() == c; }
bool next_is_digit(Params p) { return !p.empty() && bindigit(p.front()); }

// ESC [ row H, ESC [ row ; col H (and F): cursor position.
void param_position(Params& p) {
  int16_t row = read_number(p);
  if (!next_is(p, ';')) {
    platform::crt_gotoxy(1, row);
    return;
  }
  p.remove_prefix(1);
  if (!next_is_digit(p)) return;
  int16_t col = read_number(p);
  platform::crt_gotoxy(col, row);
}
// ESC [ n A, B, C, D: n steps up, down, right, left.
void param_up(Params& p) { ansi_move(0, -read_number(p)); }
void param_down(Params& p) { ansi_move(0, read_number(p)); }
void param_right(Params& p) { ansi_move(read_number(p), 0); }
void param_left(Params& p) { ansi_move(-read_number(p), 0); }
// ESC [ 2 J: clear the window; other values do nothing.
void param_erase_display(Params& p) {
  if (read_number(p) == 2) platform::crt_clrscr();
}

// The colour that an ANSI colour number names, in PC bit order.
constexpr uint8_t pc_colour_of_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

uint8_t apply_colour(uint8_t attr, int16_t n) {
  if (n == 0) return 7;
  if (n == 1) return attr | 0x08;
  if (n == 5) return attr | 0x80;
  if (n >= 30 && n <= 37) return static_cast<uint8_t>((attr & ~0x07) | pc_colour_of_ansi[n - 30]);
  if (n >= 40 && n <= 47) return static_cast<uint8_t>((attr & ~0x70) | pc_colour_of_ansi[n - 40] << 4);
  return attr;
}

// ESC [ n ; n ... m: colour.
void param_colour(Params& p) {
  uint8_t attr = platform::crt_textattr();
  for (;;) {
    attr = apply_colour(attr, read_number(p));
    if (!next_is(p, ';')) break;
    p.remove_prefix(1);
  }
  platform::crt_set_textattr(attr);
}

struct ParamCommand {
  char final;
  void (*run)(Params& params);
};
constexpr ParamCommand param_commands[] = {
    {'H', param_position},      {'F', param_position}, {'A', param_up},
    {'B', param_down},          {'C', param_right},    {'D', param_left},
    {'J', param_erase_display}, {'m', param_colour},
};

// --- States -----------------------------------------------------------------

void state_idle(char c) {
  switch (c) {
    case kEsc:
      ansi->buffer.push_back(c);
      break;
    case 0:
      break;
    case 8:
    case 127:
      if (platform::crt_wherex() != 1) platform::crt_write(kEraseTriple);
      break;
    case 9:
      do ansi_put(' ');
      while ((platform::crt_wherex() - 1) % 8 != 0);
      break;
    case 12:
      platform::crt_clrscr();
      break;
    default:
      ansi_put(c);
  }
}

void state_escape_seen(char c) {
  if (c == '[') {
    ansi->buffer.push_back(c);
  } else if (c == kEsc) {
    ansi_put(kEsc);
  } else {
    ansi_put(kEsc);
    ansi_put(c);
    ansi->buffer.clear();
  }
}

void state_bracket_seen(char c) {
  if (bindigit(c)) {
    ansi->buffer.push_back(c);
    return;
  }
  ansi->buffer.clear();
  for (const BareCommand& cmd : bare_commands) {
    if (cmd.final == c) {
      cmd.run();
      return;
    }
  }
}

void state_collecting(char c) {
  if (bindigit(c) || c == ';') {
    ansi->buffer.push_back(c);  // lost once the buffer is full
    return;
  }
  // The parameters stay in the buffer while the command reads them; no
  // command writes through the interpreter, so nothing disturbs them.
  Params params = ansi->buffer.view().substr(2);
  for (const ParamCommand& cmd : param_commands) {
    if (cmd.final == c) {
      cmd.run(params);
      break;
    }
  }
  ansi->buffer.clear();
}

}  // namespace

void ansiout(char c) {
  switch (ansi->buffer.size()) {
    case 0:
      state_idle(c);
      break;
    case 1:
      state_escape_seen(c);
      break;
    case 2:
      state_bracket_seen(c);
      break;
    default:
      state_collecting(c);
  }
}

bool bindigit(char c) { return c >= '0' && c <= '9'; }

String ascbin(const String& s, int16_t& n) {
  Params rest = s.view();
  n = read_number(rest);
  return String(rest);
}

}  // namespace zddoor
