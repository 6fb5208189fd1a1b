// The door's ANSI dialect, interpreted once for every screen that follows
// the door's bytes: the local console (the kit) and the caller's screen as
// the `vt` filter keeps it (the host). Plain C++ with no header of any
// layer, so both may include it.
//
// The interpreter is a small state machine that remembers where it is
// between bytes, so a sequence may be split over any number of writes. It
// hands what it finds to a screen through a table of callbacks (`Screen`),
// as a terminal's parser feeds its state layer: runs of plain text, the
// console's character output, clearing, the cursor and the attribute. What
// each sequence does (the commands below) is decided here alone, so that
// every screen draws the same.
//
// Understood: ESC [ s / u (save, restore the cursor), K (clear to the end of
// the line), H and F (home, or row;col), A B C D (moves, stopping at the
// window's edge), 2 J (clear), m (colour, ESC [ m a reset); ESC followed by
// a byte from @ to ~ other than [ is a two-byte escape and draws nothing;
// NUL is ignored, BS steps left, TAB runs to the next stop of 8, FF clears.
// Anything else is dropped.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ansi {

constexpr uint8_t kEsc = 27;

// The bytes that plain text draws as glyphs and nothing else: all but those
// the interpreter or the console's character output act on (NUL, BEL, BS,
// TAB, LF, FF, CR, ESC). DEL is a glyph (⌂), as on a BBS terminal.
using GlyphTable = std::array<bool, 256>;
constexpr GlyphTable kPlainGlyph = [] {
  GlyphTable t{};
  t.fill(true);
  for (uint8_t c : {0, 7, 8, 9, 10, 12, 13, 27}) t[c] = false;
  return t;
}();

// The cursor, counted from 1 within the window, and the window's size.
struct Place {
  int col, row;
  int cols, rows;
};

// What a screen does for the interpreter; `self` is the screen. The
// interpreter has checked every position it hands over against the window.
struct Screen {
  // Draws the leading bytes of s that are plain glyphs (kPlainGlyph), each
  // as its CP437 glyph with the wrap and scrolling of character output;
  // returns how many it drew (0 when s begins with another byte).
  std::size_t (*glyphs)(void* self, std::string_view s);
  // The console's character output for one byte: BEL beeps, BS steps left
  // unless in column 1, CR goes to column 1, LF down (scrolling on the last
  // row); any other byte is drawn as its glyph.
  void (*character)(void* self, uint8_t c);
  // Clears the window in the attribute; the cursor to its top left.
  void (*clear)(void* self);
  // Clears from the cursor to the window's right edge; the cursor stays.
  void (*clear_to_eol)(void* self);
  Place (*where)(void* self);
  void (*go)(void* self, int col, int row);
  uint8_t (*attribute)(void* self);
  void (*set_attribute)(void* self, uint8_t attr);
  // A whole sequence the dialect does not know, its final and parameters
  // (empty for a bare one): nothing on a screen; the vt caller passes a
  // status query on. May be null.
  void (*unknown)(void* self, uint8_t final, std::string_view params);
};

// The attribute with foreground and background colours swapped, intensity
// and blink where they were: what SGR 7 shows on a PC screen.
constexpr uint8_t reversed(uint8_t attr) {
  return static_cast<uint8_t>((attr & 0x88) | (attr & 0x07) << 4 | (attr >> 4 & 0x07));
}

class Interpreter {
 public:
  // A pending sequence holds 255 bytes at the most, ESC and bracket
  // included; parameter bytes past that are lost.
  static constexpr std::size_t kMaxParams = 253;

  // Interprets the bytes of s, first to last, onto the screen. Plain text
  // and sequences that lie whole in s are taken a run at a time; the effect
  // is that of one byte at a time.
  void feed(std::string_view s, const Screen& screen, void* self);
  // One byte.
  void feed(uint8_t c, const Screen& screen, void* self);

  // No sequence is pending.
  bool idle() const { return state_ == State::ground; }
  // Bytes of the pending sequence, ESC included (0 when idle).
  std::size_t pending() const;
  // The screen's attribute was set from a reset (as the kit's own colour
  // sequences, which begin with 0, set it): reverse is off.
  void colour_from_reset() { reverse_ = false; }

 private:
  enum class State : uint8_t {
    ground,      // plain text
    escape,      // ESC seen
    bracket,     // ESC [ seen, no parameter yet
    parameters,  // ESC [ and at least one digit: gathering digits and semicolons
  };
  struct Call;
  void ground(uint8_t c, const Call& to);
  void escape(uint8_t c, const Call& to);
  void bracket(uint8_t c, const Call& to);
  void parameters(uint8_t c, const Call& to);
  void byte(uint8_t c, const Call& to);
  std::size_t whole_sequence(std::string_view s, const Call& to);
  void run(uint8_t final, std::string_view params, const Call& to);
  bool bare_command(uint8_t final, const Call& to);
  bool param_command(uint8_t final, std::string_view p, const Call& to);
  void colour(std::string_view params, const Call& to);
  void enter(State s) {
    state_ = s;
    params_len_ = 0;
  }

  State state_ = State::ground;
  bool reverse_ = false;  // SGR 7 in force
  // Where the save-cursor sequence left the cursor, within the window.
  int16_t crow_ = 1, ccol_ = 1;
  uint8_t params_len_ = 0;
  char params_[kMaxParams] = {};
};

// Reads the decimal digits at the front of p as a 16-bit number (wrapping
// past 65535) and cuts p past them; 0 when p does not begin with a digit.
uint16_t read_number(std::string_view& p);
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace ansi
