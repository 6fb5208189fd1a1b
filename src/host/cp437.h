// Code page 437 as Unicode, for drawing the PC's characters on a terminal.
#pragma once

#include <cstdint>

namespace host {

// UTF-8 of the glyph of a CP437 byte (the PC draws all 256 codes; 0 is a blank).
const char* cp437_utf8(uint8_t c);
// The same for plain text output, where BEL, BS, LF and CR keep their
// meaning as controls and every other code is shown as its glyph.
const char* cp437_text_utf8(uint8_t c);
// The Unicode code point of a CP437 byte's glyph.
char32_t cp437_unicode(uint8_t c);
// The CP437 byte whose glyph is the code point (ASCII as itself), or -1.
int cp437_from_unicode(char32_t u);
// The byte a typed character becomes: ASCII as itself, any other character
// as the CP437 byte of its glyph from 80h up, or -1 when it has none (the
// glyphs of the low codes would arrive as control keys, so they have none).
int cp437_typed(char32_t u);

// Typed UTF-8 text as CP437 bytes, one byte at a time, so a character may be
// split over any number of reads. Malformed input (a stray continuation, a
// sequence cut short, an overlong form, a surrogate, past U+10FFFF) and
// characters with no CP437 form are dropped; ASCII passes untouched.
class Utf8Reader {
 public:
  // The CP437 byte that b completes, or -1 when it completes none.
  int take(uint8_t b);
  // Whether a character has begun and is not yet complete.
  bool open() const { return need_ != 0; }

 private:
  char32_t code_ = 0;
  char32_t least_ = 0;  // the smallest code point of this length
  uint8_t need_ = 0;    // continuation bytes still to come
};

}  // namespace host
