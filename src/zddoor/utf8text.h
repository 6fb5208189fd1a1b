// Text saved as UTF-8 (as today's editors save a listing) shown in the PC's
// code page 437: decoded a byte at a time, so a character may be split over
// any number of pieces, each character written as the CP437 byte of its
// glyph, or '?' when it has none or the bytes are no UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/pstring.h"

namespace zddoor {

using platform::String;

// A character begun and not yet complete.
struct Utf8Text {
  char32_t code = 0;
  char32_t least = 0;  // the smallest code point of this length
  uint8_t need = 0;    // continuation bytes still to come
};

// Appends the CP437 form of the UTF-8 bytes in `in` to `out`: never more
// bytes than it takes. A byte-order mark shows as nothing.
void utf8_to_cp437(Utf8Text& text, std::string_view in, String& out);
// The end of a line: a character cut short by it shows as '?'.
void utf8_line_end(Utf8Text& text, String& out);

// Judges, from the bytes a file begins with, whether it is UTF-8: it starts
// with a byte-order mark, or its bytes up to the first block that holds any
// beyond ASCII are valid UTF-8 and some are beyond ASCII. Reading stops
// at Ctrl-Z (what follows it, such as a SAUCE record, is not the text).
class Utf8Judge {
 public:
  // Takes the next block of the file; false once the judgement is made.
  bool take(const uint8_t* bytes, std::size_t n);
  bool is_utf8() const { return bom_ || (beyond_ascii_ && !malformed_); }

 private:
  Utf8Text text_;
  bool first_ = true, bom_ = false, beyond_ascii_ = false, malformed_ = false;
};

}  // namespace zddoor
