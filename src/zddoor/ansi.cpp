// The local ANSI interpreter: turns the bytes the door shows into drawing on
// the local console, so the sysop sees what the caller's terminal shows.
//
// The interpreter is a small state machine (`AnsiState`) that remembers where
// it is between bytes, so a sequence may be split over any number of writes;
// the parameters gathered so far wait in `params`. Whatever is not understood
// is dropped. A write (`ansitext`) takes the bulk of a screen, plain text
// and sequences that lie whole in it, a run at a time; byte for byte the
// effect is that of the state machine.
#include <algorithm>
#include <array>
#include <string_view>

#include "platform/console.h"
#include "zddoor/kit.h"

namespace zddoor {
namespace {

enum class AnsiState : uint8_t {
  ground,      // plain text
  escape,      // ESC seen
  bracket,     // ESC [ seen, no parameter yet
  parameters,  // ESC [ and at least one digit: gathering digits and semicolons
};

// A pending sequence holds 255 bytes at the most, ESC and bracket included;
// parameter bytes past that are lost.
constexpr std::size_t kMaxParams = String::kCapacity - 2;

struct Ansi {
  AnsiState state = AnsiState::ground;
  String params;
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

void enter(AnsiState state) {
  ansi->state = state;
  ansi->params.clear();
}

void ground(char c) {
  switch (c) {
    case kEsc:
      enter(AnsiState::escape);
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

void escape(char c) {
  if (c == '[') {
    enter(AnsiState::bracket);
  } else if (c == kEsc) {
    ansi_put(kEsc);  // the first ESC is shown, the second may start a sequence
  } else {
    ansi_put(kEsc);
    ansi_put(c);
    enter(AnsiState::ground);
  }
}

void gather(char c) {
  if (ansi->params.size() < kMaxParams) ansi->params.push_back(c);
}

void run_bare_command(char final) {
  for (const BareCommand& cmd : bare_commands) {
    if (cmd.final == final) {
      cmd.run();
      return;
    }
  }
}

void run_param_command(char final, Params params) {
  for (const ParamCommand& cmd : param_commands) {
    if (cmd.final == final) {
      cmd.run(params);
      return;
    }
  }
}

void bracket(char c) {
  if (bindigit(c)) {
    enter(AnsiState::parameters);
    gather(c);
    return;
  }
  enter(AnsiState::ground);
  run_bare_command(c);
}

void parameters(char c) {
  if (bindigit(c) || c == ';') {
    gather(c);
    return;
  }
  // The parameters stay in place while the command reads them; no command
  // writes through the interpreter, so nothing disturbs them.
  run_param_command(c, ansi->params.view());
  enter(AnsiState::ground);
}

// The bytes that plain text draws as glyphs and nothing else: all but
// those the ground state or the console's character output act on.
constexpr platform::GlyphTable kPlainGlyph = [] {
  platform::GlyphTable t{};
  t.fill(true);
  for (uint8_t c : {0, 7, 8, 9, 10, 12, 13, 27, 127}) t[c] = false;
  return t;
}();

std::size_t parameter_run(std::string_view s) {
  std::size_t n = 0;
  while (n < s.size() && (bindigit(s[n]) || s[n] == ';')) ++n;
  return n;
}

// A sequence that lies whole in s (ESC, "[", parameters, final) is carried
// out from s in place, as ansiout would one byte at a time. Gives its
// length, or 0 when it does not lie whole in s or has more parameter bytes
// than a pending sequence keeps.
std::size_t whole_sequence(std::string_view s) {
  if (s.size() < 3 || s[1] != '[') return 0;
  if (!bindigit(s[2])) {
    run_bare_command(s[2]);
    return 3;
  }
  std::size_t n = parameter_run(s.substr(2));
  if (2 + n == s.size() || n > kMaxParams) return 0;
  run_param_command(s[2 + n], s.substr(2, n));
  return 3 + n;
}

}  // namespace

void ansitext(std::string_view s) {
  while (!s.empty()) {
    // Plain text between sequences, the bulk of any screen, is drawn a run
    // at a time; it would be drawn the same one byte at a time.
    if (ansi->state == AnsiState::ground) {
      std::size_t n = platform::crt_put_glyphs(s, kPlainGlyph);
      if (n > 0) {
        s.remove_prefix(n);
        continue;
      }
      n = s.front() == kEsc ? whole_sequence(s) : 0;
      if (n > 0) {
        s.remove_prefix(n);
        continue;
      }
    } else if (ansi->state == AnsiState::parameters) {
      // So are the digits and semicolons of a sequence, up to its limit.
      std::size_t n = parameter_run(s);
      if (n > 0) {
        std::size_t room = kMaxParams - std::min(kMaxParams, ansi->params.size());
        ansi->params.append(s.substr(0, std::min(n, room)));
        s.remove_prefix(n);
        continue;
      }
    }
    ansiout(s.front());
    s.remove_prefix(1);
  }
}

void ansi_colour(int16_t att, const String& sequence) {
  // A colour sequence read from plain text leaves the interpreter there
  // with the attribute it names; the output primitives send one with
  // nearly every line, twice, and so skip the parse. Within a pending
  // sequence its bytes go on with that one, as they would.
  if (ansi->state == AnsiState::ground) {
    platform::crt_set_textattr(static_cast<uint8_t>(att & 0xFF));
    return;
  }
  ansitext(sequence.view());
}

void ansiout(char c) {
  switch (ansi->state) {
    case AnsiState::ground:
      ground(c);
      break;
    case AnsiState::escape:
      escape(c);
      break;
    case AnsiState::bracket:
      bracket(c);
      break;
    case AnsiState::parameters:
      parameters(c);
      break;
  }
}

bool bindigit(char c) { return c >= '0' && c <= '9'; }

String ascbin(const String& s, int16_t& n) {
  Params rest = s.view();
  n = read_number(rest);
  return String(rest);
}

}  // namespace zddoor
