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

}  // namespace host
