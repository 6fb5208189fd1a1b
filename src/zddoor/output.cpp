// The output primitives: every piece of text the door shows goes to the
// local console through the ANSI interpreter first, then, in a remote
// session, byte for byte to the caller. The console's cursor and attribute
// are the door's only position and colour.
#include <algorithm>
#include <array>
#include <charconv>

#include "ansi/colour.h"
#include "platform/console.h"
#include "zddoor/kit.h"

namespace zddoor {
namespace {

constexpr char kEscape[] = "\x1B";

void to_caller(const String& s) {
  if (remote_session()) puts_serial(s);
}

int16_t attribute_of(int16_t f, int16_t b) { return static_cast<int16_t>((f | b << 4) & 0xFF); }

}  // namespace

// printf's "%*ld", without printf: a cursor position sends two of these,
// and the status line four, and the formatter's cost (and, on a page key,
// its cold code) came before the caller's bytes left.
String decimal(int32_t value, int width) {
  char digits[16];
  const std::size_t n =
      static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
  String s;
  for (std::size_t i = n; i < static_cast<std::size_t>(std::max(width, 0)); ++i) s.push_back(' ');
  return s.append(std::string_view(digits, n));
}

// The sequences are made once, by ibmtoansi's rule (ansi/colour.h): the
// output primitives send one with nearly every line, twice.
String ibmtoansi(int16_t att) { return String(ansi::colour_sequence(static_cast<uint8_t>(att & 0xFF))); }

String ansi_position(int16_t x, int16_t y) {
  return String(kEscape) + "[" + decimal(y).view() + ";" + decimal(x).view() + "H";
}

void ansistring(const String& s) { ansitext(s.view()); }

void setcolor(int16_t f, int16_t b) { ansistring(ibmtoansi(attribute_of(f, b))); }

void zdwrite(const String& s) {
  ansistring(s);
  to_caller(s);
}

void zdwriteln(const String& s) {
  zdwrite(s);
  write_line_end();
}

void write_line_end() {
  const uint8_t a = platform::crt_textattr();
  zdsetcolor(7, 0);
  const String line_end("\r\n");
  ansistring(line_end);
  to_caller(line_end);
  zdsetcolor(a & 15, a >> 4);
}

void zdsetcolor(int16_t f, int16_t b) {
  if (!ansicolor) return;
  // setcolor's sequence, made once for both sides.
  const int16_t att = attribute_of(f, b);
  const String sequence = ibmtoansi(att);
  ansi_colour(att, sequence);
  to_caller(sequence);
}

int16_t zdgetforeground() { return platform::crt_textattr() & 15; }
int16_t zdgetbackground() { return platform::crt_textattr() >> 4; }

void zdclrscr() {
  zdwrite(ansicolor ? String(kEscape) + "[2J" : String("\f"));
  display_status_line(false);
}

void zdgotoxy(int16_t x, int16_t y) {
  if (!ansicolor) return;
  zdwrite(ansi_position(x, y));
}

}  // namespace zddoor
