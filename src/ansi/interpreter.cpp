#include "ansi/interpreter.h"

#include <algorithm>

#include "ansi/colour.h"

namespace ansi {

// The screen and its self, with the steps the commands share.
struct Interpreter::Call {
  const Screen& screen;
  void* self;

  Place where() const { return screen.where(self); }
  void character(uint8_t c) const { screen.character(self, c); }
  // An absolute position: the column and row are taken as bytes, as the
  // PC's console takes them, and one outside the window leaves the cursor
  // where it is.
  void go(int col, int row) const {
    const Place p = where();
    const int x = col & 0xFF, y = row & 0xFF;
    if (x >= 1 && x <= p.cols && y >= 1 && y <= p.rows) screen.go(self, x, y);
  }
  // A move stops at the window's edge, as on every BBS terminal.
  void move(int dcol, int drow) const {
    const Place p = where();
    screen.go(self, std::clamp(p.col + dcol, 1, p.cols), std::clamp(p.row + drow, 1, p.rows));
  }
};

uint16_t read_number(std::string_view& p) {
  uint16_t value = 0;
  std::size_t i = 0;
  for (; i < p.size() && is_digit(p[i]); ++i) value = static_cast<uint16_t>(value * 10 + (p[i] - '0'));
  p.remove_prefix(i);
  return value;
}

namespace {

bool next_is(std::string_view p, char c) { return !p.empty() && p.front() == c; }

std::size_t parameter_run(std::string_view s) {
  std::size_t n = 0;
  while (n < s.size() && (is_digit(s[n]) || s[n] == ';')) ++n;
  return n;
}

// A two-byte escape: ESC and a final byte from @ to ~ (ESC [ aside, which
// begins a control sequence). A BBS terminal takes it and draws nothing.
bool two_byte_final(uint8_t c) { return c >= '@' && c <= '~' && c != '['; }

}  // namespace

std::size_t Interpreter::pending() const {
  switch (state_) {
    case State::ground:
      return 0;
    case State::escape:
      return 1;
    case State::bracket:
      return 2;
    case State::parameters:
      return 2 + params_len_;
  }
  return 0;
}

// ESC [ n ; n ... m, and ESC [ m (a reset: an empty parameter reads as 0).
// Reverse is a state of the interpreter, not a bit of the attribute: the
// screen holds the attribute as drawn, the colours swapped while it is on,
// and the numbers change the colours as stated.
void Interpreter::colour(std::string_view p, const Call& to) {
  const uint8_t shown = to.screen.attribute(to.self);
  uint8_t attr = reverse_ ? reversed(shown) : shown;
  for (;;) {
    const uint16_t n = read_number(p);
    if (n == 0) {
      attr = 7;
      reverse_ = false;
    } else if (n == 1) {
      attr |= 0x08;
    } else if (n == 5) {
      attr |= 0x80;
    } else if (n == 7) {
      reverse_ = true;
    } else if (n == 22) {
      attr &= ~0x08;
    } else if (n == 25) {
      attr &= ~0x80;
    } else if (n == 27) {
      reverse_ = false;
    } else if ((n >= 30 && n <= 37) || n == 39) {
      attr = static_cast<uint8_t>((attr & ~0x07) | (n == 39 ? 7 : pc_of_ansi(n - 30)));
    } else if ((n >= 40 && n <= 47) || n == 49) {
      attr = static_cast<uint8_t>((attr & ~0x70) | (n == 49 ? 0 : pc_of_ansi(n - 40)) << 4);
    }  // any other number changes nothing
    if (!next_is(p, ';')) break;
    p.remove_prefix(1);
  }
  to.screen.set_attribute(to.self, reverse_ ? reversed(attr) : attr);
}

// ESC [ final, no parameter. False for a final it does not know.
bool Interpreter::bare_command(uint8_t final, const Call& to) {
  switch (final) {
    case 's':  // save the cursor
      crow_ = static_cast<int16_t>(to.where().row);
      ccol_ = static_cast<int16_t>(to.where().col);
      return true;
    case 'u':  // back to where it was saved
      to.go(ccol_, crow_);
      return true;
    case 'K':  // clear to the end of the line
      to.screen.clear_to_eol(to.self);
      return true;
    case 'H':  // home
    case 'F':
      to.go(1, 1);
      return true;
    case 'A':  // one step up, down, right, left
      to.move(0, -1);
      return true;
    case 'B':
      to.move(0, 1);
      return true;
    case 'C':
      to.move(1, 0);
      return true;
    case 'D':
      to.move(-1, 0);
      return true;
    case 'm':  // a reset, as ESC [ 0 m
      colour({}, to);
      return true;
    default:
      return false;
  }
}

// ESC [ digits and semicolons final. False for a final it does not know
// (K, s and u with parameters among them: they do nothing).
bool Interpreter::param_command(uint8_t final, std::string_view p, const Call& to) {
  switch (final) {
    case 'H':  // row, or row;col (row; alone does nothing)
    case 'F': {
      const int row = read_number(p);
      if (!next_is(p, ';')) {
        to.go(1, row);
      } else {
        p.remove_prefix(1);
        if (!p.empty() && is_digit(p.front())) to.go(read_number(p), row);
      }
      return true;
    }
    case 'A':  // n steps up, down, right, left
      to.move(0, -read_number(p));
      return true;
    case 'B':
      to.move(0, read_number(p));
      return true;
    case 'C':
      to.move(read_number(p), 0);
      return true;
    case 'D':
      to.move(-read_number(p), 0);
      return true;
    case 'J':  // 2 clears the window; other values nothing
      if (read_number(p) == 2) to.screen.clear(to.self);
      return true;
    case 'm':
      colour(p, to);
      return true;
    default:
      return false;
  }
}

// A whole sequence: ESC [, its parameters (empty for a bare one), its final.
void Interpreter::run(uint8_t final, std::string_view params, const Call& to) {
  const bool known = params.empty() ? bare_command(final, to) : param_command(final, params, to);
  if (!known && to.screen.unknown) to.screen.unknown(to.self, final, params);
}

void Interpreter::ground(uint8_t c, const Call& to) {
  switch (c) {
    case kEsc:
      enter(State::escape);
      break;
    case 0:
      break;
    case 9:  // blanks, at least one, up to the next column 8n + 1
      do to.character(' ');
      while ((to.where().col - 1) % 8 != 0);
      break;
    case 12:
      to.screen.clear(to.self);
      break;
    default:  // BS steps left without erasing, DEL is its glyph
      to.character(c);
  }
}

void Interpreter::escape(uint8_t c, const Call& to) {
  if (c == '[') {
    enter(State::bracket);
  } else if (c == kEsc) {
    to.character(kEsc);  // the first ESC is shown, the second may start a sequence
  } else if (two_byte_final(c)) {
    enter(State::ground);
  } else {
    // ESC and c as the console's character output shows them (c gets only
    // its handling of BEL, BS, CR and LF).
    to.character(kEsc);
    to.character(c);
    enter(State::ground);
  }
}

void Interpreter::bracket(uint8_t c, const Call& to) {
  if (is_digit(static_cast<char>(c))) {
    enter(State::parameters);
    params_[params_len_++] = static_cast<char>(c);
    return;
  }
  enter(State::ground);
  run(c, {}, to);
}

void Interpreter::parameters(uint8_t c, const Call& to) {
  if (is_digit(static_cast<char>(c)) || c == ';') {
    if (params_len_ < kMaxParams) params_[params_len_++] = static_cast<char>(c);
    return;
  }
  // The parameters stay in place while the command reads them; no screen
  // feeds the interpreter from a callback, so nothing disturbs them.
  run(c, std::string_view(params_, params_len_), to);
  enter(State::ground);
}

void Interpreter::byte(uint8_t c, const Call& to) {
  switch (state_) {
    case State::ground:
      ground(c, to);
      break;
    case State::escape:
      escape(c, to);
      break;
    case State::bracket:
      bracket(c, to);
      break;
    case State::parameters:
      parameters(c, to);
      break;
  }
}

// A sequence that lies whole in s (ESC, "[", parameters, final) is carried
// out from s in place, as byte by byte. Gives its length, or 0 when it does
// not lie whole in s or has more parameter bytes than a pending sequence
// keeps.
std::size_t Interpreter::whole_sequence(std::string_view s, const Call& to) {
  if (s.size() < 3 || s[1] != '[') return 0;
  if (!is_digit(s[2])) {
    run(static_cast<uint8_t>(s[2]), {}, to);
    return 3;
  }
  const std::size_t n = parameter_run(s.substr(2));
  if (2 + n == s.size() || n > kMaxParams) return 0;
  run(static_cast<uint8_t>(s[2 + n]), s.substr(2, n), to);
  return 3 + n;
}

void Interpreter::feed(uint8_t c, const Screen& screen, void* self) { byte(c, Call{screen, self}); }

void Interpreter::feed(std::string_view s, const Screen& screen, void* self) {
  const Call to{screen, self};
  while (!s.empty()) {
    if (state_ == State::ground) {
      // Plain text between sequences, the bulk of any screen, is drawn a
      // run at a time; it would be drawn the same one byte at a time.
      const uint8_t first = static_cast<uint8_t>(s.front());
      const std::size_t n = first == kEsc        ? whole_sequence(s, to)
                            : kPlainGlyph[first] ? screen.glyphs(self, s)
                                                 : 0;
      if (n > 0) {
        s.remove_prefix(n);
        continue;
      }
    } else if (state_ == State::parameters) {
      // So are the digits and semicolons of a sequence, up to its limit.
      const std::size_t n = parameter_run(s);
      if (n > 0) {
        const std::size_t room = kMaxParams - params_len_;
        const std::size_t kept = std::min(n, room);
        std::copy_n(s.data(), kept, params_ + params_len_);
        params_len_ = static_cast<uint8_t>(params_len_ + kept);
        s.remove_prefix(n);
        continue;
      }
    }
    byte(static_cast<uint8_t>(s.front()), to);
    s.remove_prefix(1);
  }
}

}  // namespace ansi
