/*
 * Converts between CP437 bytes and Unicode in both directions from a single glyph table. The
 * table's UTF-8 strings are decoded at compile time into a parallel array of code points, so the
 * two forms cannot disagree. Output indexes a table by the byte, while the way back searches the
 * array. Typed input goes through a small reader that gathers a code point across calls, then
 * checks it and maps it to a byte.
 */
#include "host/cp437.h"

namespace host {
namespace {

// All 256 glyphs of the PC's character set, as UTF-8.
constexpr const char* kGlyphs[256] = {
    "\x20",         "\xe2\x98\xba", "\xe2\x98\xbb", "\xe2\x99\xa5", "\xe2\x99\xa6", "\xe2\x99\xa3",
    "\xe2\x99\xa0", "\xe2\x80\xa2", "\xe2\x97\x98", "\xe2\x97\x8b", "\xe2\x97\x99", "\xe2\x99\x82",
    "\xe2\x99\x80", "\xe2\x99\xaa", "\xe2\x99\xab", "\xe2\x98\xbc", "\xe2\x96\xba", "\xe2\x97\x84",
    "\xe2\x86\x95", "\xe2\x80\xbc", "\xc2\xb6",     "\xc2\xa7",     "\xe2\x96\xac", "\xe2\x86\xa8",
    "\xe2\x86\x91", "\xe2\x86\x93", "\xe2\x86\x92", "\xe2\x86\x90", "\xe2\x88\x9f", "\xe2\x86\x94",
    "\xe2\x96\xb2", "\xe2\x96\xbc", "\x20",         "\x21",         "\x22",         "\x23",
    "\x24",         "\x25",         "\x26",         "\x27",         "\x28",         "\x29",
    "\x2a",         "\x2b",         "\x2c",         "\x2d",         "\x2e",         "\x2f",
    "\x30",         "\x31",         "\x32",         "\x33",         "\x34",         "\x35",
    "\x36",         "\x37",         "\x38",         "\x39",         "\x3a",         "\x3b",
    "\x3c",         "\x3d",         "\x3e",         "\x3f",         "\x40",         "\x41",
    "\x42",         "\x43",         "\x44",         "\x45",         "\x46",         "\x47",
    "\x48",         "\x49",         "\x4a",         "\x4b",         "\x4c",         "\x4d",
    "\x4e",         "\x4f",         "\x50",         "\x51",         "\x52",         "\x53",
    "\x54",         "\x55",         "\x56",         "\x57",         "\x58",         "\x59",
    "\x5a",         "\x5b",         "\x5c",         "\x5d",         "\x5e",         "\x5f",
    "\x60",         "\x61",         "\x62",         "\x63",         "\x64",         "\x65",
    "\x66",         "\x67",         "\x68",         "\x69",         "\x6a",         "\x6b",
    "\x6c",         "\x6d",         "\x6e",         "\x6f",         "\x70",         "\x71",
    "\x72",         "\x73",         "\x74",         "\x75",         "\x76",         "\x77",
    "\x78",         "\x79",         "\x7a",         "\x7b",         "\x7c",         "\x7d",
    "\x7e",         "\xe2\x8c\x82", "\xc3\x87",     "\xc3\xbc",     "\xc3\xa9",     "\xc3\xa2",
    "\xc3\xa4",     "\xc3\xa0",     "\xc3\xa5",     "\xc3\xa7",     "\xc3\xaa",     "\xc3\xab",
    "\xc3\xa8",     "\xc3\xaf",     "\xc3\xae",     "\xc3\xac",     "\xc3\x84",     "\xc3\x85",
    "\xc3\x89",     "\xc3\xa6",     "\xc3\x86",     "\xc3\xb4",     "\xc3\xb6",     "\xc3\xb2",
    "\xc3\xbb",     "\xc3\xb9",     "\xc3\xbf",     "\xc3\x96",     "\xc3\x9c",     "\xc2\xa2",
    "\xc2\xa3",     "\xc2\xa5",     "\xe2\x82\xa7", "\xc6\x92",     "\xc3\xa1",     "\xc3\xad",
    "\xc3\xb3",     "\xc3\xba",     "\xc3\xb1",     "\xc3\x91",     "\xc2\xaa",     "\xc2\xba",
    "\xc2\xbf",     "\xe2\x8c\x90", "\xc2\xac",     "\xc2\xbd",     "\xc2\xbc",     "\xc2\xa1",
    "\xc2\xab",     "\xc2\xbb",     "\xe2\x96\x91", "\xe2\x96\x92", "\xe2\x96\x93", "\xe2\x94\x82",
    "\xe2\x94\xa4", "\xe2\x95\xa1", "\xe2\x95\xa2", "\xe2\x95\x96", "\xe2\x95\x95", "\xe2\x95\xa3",
    "\xe2\x95\x91", "\xe2\x95\x97", "\xe2\x95\x9d", "\xe2\x95\x9c", "\xe2\x95\x9b", "\xe2\x94\x90",
    "\xe2\x94\x94", "\xe2\x94\xb4", "\xe2\x94\xac", "\xe2\x94\x9c", "\xe2\x94\x80", "\xe2\x94\xbc",
    "\xe2\x95\x9e", "\xe2\x95\x9f", "\xe2\x95\x9a", "\xe2\x95\x94", "\xe2\x95\xa9", "\xe2\x95\xa6",
    "\xe2\x95\xa0", "\xe2\x95\x90", "\xe2\x95\xac", "\xe2\x95\xa7", "\xe2\x95\xa8", "\xe2\x95\xa4",
    "\xe2\x95\xa5", "\xe2\x95\x99", "\xe2\x95\x98", "\xe2\x95\x92", "\xe2\x95\x93", "\xe2\x95\xab",
    "\xe2\x95\xaa", "\xe2\x94\x98", "\xe2\x94\x8c", "\xe2\x96\x88", "\xe2\x96\x84", "\xe2\x96\x8c",
    "\xe2\x96\x90", "\xe2\x96\x80", "\xce\xb1",     "\xc3\x9f",     "\xce\x93",     "\xcf\x80",
    "\xce\xa3",     "\xcf\x83",     "\xc2\xb5",     "\xcf\x84",     "\xce\xa6",     "\xce\x98",
    "\xce\xa9",     "\xce\xb4",     "\xe2\x88\x9e", "\xcf\x86",     "\xce\xb5",     "\xe2\x88\xa9",
    "\xe2\x89\xa1", "\xc2\xb1",     "\xe2\x89\xa5", "\xe2\x89\xa4", "\xe2\x8c\xa0", "\xe2\x8c\xa1",
    "\xc3\xb7",     "\xe2\x89\x88", "\xc2\xb0",     "\xe2\x88\x99", "\xc2\xb7",     "\xe2\x88\x9a",
    "\xe2\x81\xbf", "\xc2\xb2",     "\xe2\x96\xa0", "\xc2\xa0"};

// Decodes one UTF-8 sequence of the glyph table.
constexpr char32_t decode_utf8(const char* s) {
  // The step through unsigned char matters where char is signed: C3h would become FFFFFFC3h, miss
  // the two-byte test below and be decoded as three bytes.
  auto b = [s](int i) { return static_cast<char32_t>(static_cast<unsigned char>(s[i])); };
  if (b(0) < 0x80) return b(0);
  if (b(0) < 0xE0) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
  // Three bytes is the longest form handled here, so a glyph beyond U+FFFF cannot be added to the
  // table. E2 98 BA gives 2000h + 600h + 3Ah = 263Ah.
  return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
}

// The code point for byte c is at index c, in the same order as kGlyphs.
struct CodePoints {
  char32_t of[256] = {};
  constexpr CodePoints() {
    for (int c = 0; c < 256; ++c) of[c] = decode_utf8(kGlyphs[c]);
  }
};
constexpr CodePoints kCodePoints;

}  // namespace

const char* cp437_utf8(uint8_t c) { return kGlyphs[c]; }

const char* cp437_text_utf8(uint8_t c) {
  switch (c) {
    case 7:
      return "\a";
    case 8:
      return "\b";
    case 10:
      return "\n";
    case 13:
      return "\r";
    default:
      return kGlyphs[c];
  }
}

char32_t cp437_unicode(uint8_t c) { return kCodePoints.of[c]; }

// Values below 80h return early, so control codes and 7Fh map to themselves although the table
// draws them as glyphs. U+2302 also gives 7Fh, by way of the search.
int cp437_from_unicode(char32_t u) {
  if (u < 0x80) return static_cast<int>(u);
  // Every glyph outside ASCII belongs to exactly one code.
  for (int c = 1; c < 256; ++c)
    if (kCodePoints.of[c] == u) return c;
  return -1;
}

// U+00E9 is found at 82h and returned; U+263A is found at 01h, below 80h, and so becomes -1.
int cp437_typed(char32_t u) {
  if (u < 0x80) return static_cast<int>(u);
  int c = cp437_from_unicode(u);
  return c >= 0x80 ? c : -1;
}

// State lasts between calls: C3h stores 3 with one byte to come and returns -1, then A9h makes 3
// << 6 | 29h = E9h and returns 82h.
int Utf8Reader::take(uint8_t b) {
  if (need_ != 0 && (b & 0xC0) == 0x80) {
    code_ = code_ << 6 | (b & 0x3F);
    if (--need_ != 0) return -1;
    // These tests need the whole value: E0 80 80 adds up to 0, under its least_ of 800h, and F4 90
    // 80 80 to 110000h. need_ is already 0, so a rejected character leaves nothing behind.
    bool valid = code_ >= least_ && code_ <= 0x10FFFF && !(code_ >= 0xD800 && code_ <= 0xDFFF);
    return valid ? cp437_typed(code_) : -1;
  }
  // Anything else ends a sequence still open, which is dropped.
  need_ = 0;
  // The byte that broke off a sequence is still used itself: C3h then 41h loses the C3h but
  // delivers 41h.
  if (b < 0x80) return b;
  // C0h and C1h are left out because they could only start overlong forms of ASCII.
  if (b >= 0xC2 && b <= 0xDF) {
    need_ = 1, code_ = b & 0x1F, least_ = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need_ = 2, code_ = b & 0x0F, least_ = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    need_ = 3, code_ = b & 0x07, least_ = 0x10000;
  }
  // C0, C1, F5..FF and a stray continuation byte begin nothing.
  return -1;
}

}  // namespace host
