// Code page 437 and Unicode: the one table of the PC's glyphs serves text
// that arrives in UTF-8 as it serves the terminal.
#pragma once

namespace platform {

// The CP437 byte a character is shown as: ASCII as itself, any other
// character as the byte of its glyph from 80h up, or -1 when it has none
// (the glyphs of the low codes are control bytes on the line, so they have
// none).
int cp437_of(char32_t c);

}  // namespace platform
