// The pure pieces of the sysop's terminal: CP437 glyphs, key decoding and
// the colours a PC attribute is drawn with. No terminal is needed.
#include "host/terminal_keys.h"

#include <curses.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "host/cp437.h"
#include "host/host.h"
#include "host/terminal_render.h"

namespace {

using host::kExtended;
using host::kNoKey;
using host::TermInput;

// Length of the one UTF-8 sequence at s, 0 when s is not exactly one.
std::size_t one_code_point(const char* s) {
  // Plain char may be signed, and then a lead byte such as E2h would be negative and pass for
  // ASCII.
  auto b = static_cast<unsigned char>(s[0]);
  // The lead byte tells the length: ░ is E2 96 91, so E2h gives 3. A stray continuation byte, 80h
  // to BFh, gives 0.
  std::size_t n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
  // An empty string fails here too: its NUL counts as ASCII, so n is 1 while strlen is 0.
  if (n == 0 || std::strlen(s) != n) return 0;
  for (std::size_t i = 1; i < n; ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0;
  return n;
}

// Starts at code 1 because code 0 is drawn as the same blank as code 32 and would count as a
// repeat.
TEST(Cp437, EveryCodeHasOneGlyphAndNoTwoCodesShareOne) {
  std::set<std::string> seen;
  for (int c = 1; c < 256; ++c) {
    const char* glyph = host::cp437_utf8(static_cast<uint8_t>(c));
    ASSERT_NE(one_code_point(glyph), 0u) << "code " << c;
    EXPECT_TRUE(seen.insert(glyph).second) << "code " << c << " repeats a glyph";
    EXPECT_GE(host::cp437_unicode(static_cast<uint8_t>(c)), 0x20u) << "code " << c << " is a control";
  }
  // The PC shows NUL as a blank, like the space.
  EXPECT_STREQ(host::cp437_utf8(0), " ");
}

// Uniqueness alone would let two glyphs trade places unnoticed, so these codes are pinned to their
// Unicode values.
TEST(Cp437, SpotGlyphs) {
  struct Case {
    uint8_t code;
    char32_t unicode;
  } cases[] = {{0x01, 0x263A}, {0x1B, 0x2190}, {0x41, 'A'},    {0x7F, 0x2302}, {0x80, 0x00C7},
               {0xB0, 0x2591}, {0xC9, 0x2554}, {0xDB, 0x2588}, {0xE1, 0x00DF}, {0xFE, 0x25A0}};
  for (const Case& c : cases) EXPECT_EQ(host::cp437_unicode(c.code), c.unicode) << int(c.code);
}

// Bell, backspace, line feed and carriage return must stay control bytes to act on the output.
// Other low codes, Esc among them, come out as their glyphs.
TEST(Cp437, PlainTextKeepsOnlyFourControls) {
  for (int c = 0; c < 256; ++c) {
    const char* text = host::cp437_text_utf8(static_cast<uint8_t>(c));
    bool control = c == 7 || c == 8 || c == 10 || c == 13;
    if (control)
      EXPECT_EQ(text[0], static_cast<char>(c));
    else
      EXPECT_STREQ(text, host::cp437_utf8(static_cast<uint8_t>(c))) << "code " << c;
  }
}

// A round trip through Unicode for each code but 0, whose blank already belongs to code 32. A
// character outside the set gives -1, which no code can equal.
TEST(Cp437, TypedCharactersMapBackToTheirCode) {
  for (int c = 1; c < 256; ++c)
    EXPECT_EQ(host::cp437_from_unicode(host::cp437_unicode(static_cast<uint8_t>(c))), c) << "code " << c;
  EXPECT_EQ(host::cp437_from_unicode(0x20AC), -1);  // the euro sign is not in the set
}

// Inputs as get_wch() would return them, one after another.
class Inputs : public host::TermInputSource {
 public:
  explicit Inputs(std::vector<TermInput> in) : inputs_(std::move(in)) {}
  // Returns false once the list is used up, which the decoder takes as nothing more waiting. That
  // is how an Esc at the end of a list is told from the start of a sequence.
  bool next(TermInput& in) override {
    if (at_ == inputs_.size()) return false;
    in = inputs_[at_++];
    return true;
  }

 private:
  std::vector<TermInput> inputs_;
  std::size_t at_ = 0;
};

// The flag separates characters from curses key codes, whose numbers overlap: key codes start at
// 257, which is also a valid wide character.
TermInput ch(int c) { return {false, c}; }
TermInput fkey(int code) { return {true, code}; }

// Runs one decoder until the source is empty and leaves out kNoKey, so dropped input shows as a
// missing entry. The decoder must outlive each step: for Esc then Enter it has read both before it
// returns 27, and 13 comes from the next call.
std::vector<int> decode_all(std::vector<TermInput> in) {
  Inputs inputs(std::move(in));
  host::KeyDecoder decoder;
  std::vector<int> keys;
  int key;
  while (decoder.decode(inputs, key))
    if (key != kNoKey) keys.push_back(key);
  return keys;
}

// Extended keys are kExtended with the PC scan code in the low byte. F1 to F10 run on from 3Bh, so
// F6 is 3Bh + 5 = 40h, but F11 and F12 sit apart at 85h and 86h. Backspace and Enter give plain
// bytes even when curses reports them as key codes.
TEST(KeyDecoding, FunctionKeysGiveThePcScanCodes) {
  struct Case {
    int code;
    int pc;
  } cases[] = {
      {KEY_F(1), kExtended | 0x3B},
      {KEY_F(6), kExtended | 0x40},
      {KEY_F(7), kExtended | 0x41},
      {KEY_F(9), kExtended | 0x43},
      {KEY_F(10), kExtended | 0x44},
      {KEY_F(11), kExtended | 0x85},
      {KEY_F(12), kExtended | 0x86},
      {KEY_HOME, kExtended | 0x47},
      {KEY_END, kExtended | 0x4F},
      {KEY_PPAGE, kExtended | 0x49},
      {KEY_NPAGE, kExtended | 0x51},
      {KEY_UP, kExtended | 0x48},
      {KEY_DOWN, kExtended | 0x50},
      {KEY_LEFT, kExtended | 0x4B},
      {KEY_RIGHT, kExtended | 0x4D},
      {KEY_IC, kExtended | 0x52},
      {KEY_DC, kExtended | 0x53},
      {KEY_BACKSPACE, 8},
      {KEY_ENTER, 13},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_all({fkey(c.code)}), std::vector<int>{c.pc}) << c.code;
  // A curses code with no PC key yields nothing rather than a wrong key.
  EXPECT_EQ(decode_all({fkey(KEY_MOUSE)}), std::vector<int>{});
}

TEST(KeyDecoding, OrdinaryKeysGiveTheirByte) {
  // Terminals differ in what Enter and Backspace send, so CR and LF both become 13, and 127 and 8
  // both become 8. Ctrl+C arrives as an ordinary 3.
  EXPECT_EQ(decode_all({ch('a'), ch('\r'), ch('\n'), ch(127), ch(8), ch(3)}),
            (std::vector<int>{'a', 13, 13, 8, 8, 3}));
  EXPECT_EQ(decode_all({ch(0x00E4), ch(0x2591)}), (std::vector<int>{0x84, 0xB0}));  // ä and ░
  // A typed NUL is Ctrl+@, which the PC reports as an extended key with code 3.
  EXPECT_EQ(decode_all({ch(0)}), std::vector<int>{kExtended | 0x03});
  EXPECT_EQ(decode_all({ch(0x4E2D)}), std::vector<int>{});  // no such character on the PC
  // é is 82h; the glyphs of the low codes (here those of Esc, Enter and
  // Ctrl+A) are no keys at all.
  EXPECT_EQ(decode_all({ch(0x00E9), ch(0x2190), ch(0x266A), ch(0x263A), ch('x')}),
            (std::vector<int>{0x82, 'x'}));
}

// Scan codes follow the keyboard's rows, not the alphabet, so the letters are listed in that
// order. Each row counts up by one, with a gap before the next: P is 19h, A is 1Eh.
TEST(KeyDecoding, EscapeFollowedByALetterIsAlt) {
  const char* letters = "QWERTYUIOPASDFGHJKLZXCVBNM";
  const int scans[] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1E, 0x1F, 0x20,
                       0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32};
  for (int i = 0; i < 26; ++i) {
    // Setting bit 20h makes the ASCII letter lower case; both cases must give the same Alt key.
    EXPECT_EQ(decode_all({ch(27), ch(letters[i] | 0x20)}), std::vector<int>{kExtended | scans[i]})
        << letters[i];
    EXPECT_EQ(decode_all({ch(27), ch(letters[i])}), std::vector<int>{kExtended | scans[i]}) << letters[i];
  }
  EXPECT_EQ(decode_all({ch(27), ch('1')}), std::vector<int>{kExtended | 0x78});
}

TEST(KeyDecoding, LoneEscapeStaysEscape) {
  EXPECT_EQ(decode_all({ch(27)}), std::vector<int>{27});
  // Esc then a key that is no Alt combination: both keys, in order.
  EXPECT_EQ(decode_all({ch(27), ch(27)}), (std::vector<int>{27, 27}));
  // A key curses has already decoded cannot continue an escape sequence, so the Esc before it
  // stands alone.
  EXPECT_EQ(decode_all({ch(27), fkey(KEY_F(6))}), (std::vector<int>{27, kExtended | 0x40}));
  EXPECT_EQ(decode_all({ch(27), ch(13)}), (std::vector<int>{27, 13}));
}

// Feeds a sequence one character at a time, as it arrives when curses does not recognise it.
std::vector<TermInput> typed(const char* s) {
  std::vector<TermInput> in;
  for (; *s; ++s) in.push_back(ch(static_cast<unsigned char>(*s)));
  return in;
}

std::vector<int> decode_typed(const char* s) { return decode_all(typed(s)); }

TEST(KeyDecoding, CommonSequencesAreKnownWhenTheTerminalDescriptionLacksThem) {
  struct Case {
    const char* sequence;
    int pc;
  } cases[] = {
      {"\x1b[17~", kExtended | 0x40}, {"\x1b[18~", kExtended | 0x41}, {"\x1b[20~", kExtended | 0x43},
      {"\x1b[21~", kExtended | 0x44}, {"\x1b[1~", kExtended | 0x47},  {"\x1bOH", kExtended | 0x47},
      {"\x1b[H", kExtended | 0x47},   {"\x1bOP", kExtended | 0x3B},   {"\x1b[A", kExtended | 0x48},
      {"\x1b[6~", kExtended | 0x51},  {"\x1b[24~", kExtended | 0x86}, {"\x1bOM", 13},
  };
  // Adding 1 skips the Esc, so a failure message does not send a live escape sequence to the
  // terminal.
  for (const Case& c : cases) EXPECT_EQ(decode_typed(c.sequence), std::vector<int>{c.pc}) << c.sequence + 1;
}

// The x after each sequence checks both ends: a decoder that stops early leaks the tail as keys,
// and one that reads too far swallows the x.
TEST(KeyDecoding, UnknownSequencesAreDroppedWhole) {
  // Ctrl+Up, Ctrl+F6, and sequences that name no key.
  for (const char* s : {"\x1b[1;5A", "\x1b[17;5~", "\x1b[99~", "\x1b[M", "\x1bOz"})
    EXPECT_EQ(decode_typed((std::string(s) + "x").c_str()), (std::vector<int>{'x'})) << s + 1;
  // ESC O alone is Alt with the letter O.
  EXPECT_EQ(decode_all({ch(27), ch('O')}), std::vector<int>{kExtended | 0x18});
}

// Attributes 0 to 127 are the 16 foregrounds on 8 backgrounds without the blink bit. With 128
// distinct pairs, no two combinations share one.
TEST(CellStyle, SixteenColoursUseOnePairPerCombination) {
  std::set<short> pairs;
  for (int a = 0; a < 128; ++a) {
    host::CellStyle s = host::term_cell_style(static_cast<uint8_t>(a), host::ColourDepth::sixteen);
    EXPECT_EQ(s.attrs, static_cast<attr_t>(A_NORMAL));
    EXPECT_GT(s.pair, 0);
    pairs.insert(s.pair);
  }
  EXPECT_EQ(pairs.size(), 128u);
  // 9Eh is 1Eh with the blink bit 80h set: the pair stays the same and only the curses attribute
  // changes.
  host::CellStyle blink = host::term_cell_style(0x9E, host::ColourDepth::sixteen);
  EXPECT_EQ(blink.attrs, static_cast<attr_t>(A_BLINK));
  EXPECT_EQ(blink.pair, host::term_cell_style(0x1E, host::ColourDepth::sixteen).pair);
}

TEST(CellStyle, EightColoursShowIntensityAsBold) {
  // 1Eh and 16h differ only in the intensity bit 08h, so they share a pair and bold tells them
  // apart.
  host::CellStyle bright = host::term_cell_style(0x1E, host::ColourDepth::eight);  // yellow on blue
  host::CellStyle brown = host::term_cell_style(0x16, host::ColourDepth::eight);
  EXPECT_EQ(bright.pair, brown.pair);
  EXPECT_EQ(bright.attrs, static_cast<attr_t>(A_BOLD));
  EXPECT_EQ(brown.attrs, static_cast<attr_t>(A_NORMAL));
  // Sixty-four pairs, pair 0 fixed: black on black borrows grey's pair.
  std::set<short> pairs;
  for (int a = 0; a < 128; ++a) {
    host::CellStyle s = host::term_cell_style(static_cast<uint8_t>(a), host::ColourDepth::eight);
    EXPECT_GT(s.pair, 0);
    EXPECT_LT(s.pair, 64);
    pairs.insert(s.pair);
  }
  // Pairs lie between 1 and 63, so 63 different ones means each is in use.
  EXPECT_EQ(pairs.size(), 63u);
  // Black on black has only a borrowed pair, so the text is hidden by the invisible attribute
  // instead.
  EXPECT_EQ(host::term_cell_style(0x00, host::ColourDepth::eight).attrs, static_cast<attr_t>(A_INVIS));
  // Without colour, black on grey (70h) can only be shown as reverse video.
  host::CellStyle mono = host::term_cell_style(0x70, host::ColourDepth::none);
  EXPECT_EQ(mono.attrs, static_cast<attr_t>(A_REVERSE));
}

// The PC counts blue as bit 1 and red as bit 4, the other way round from curses, so the numbers
// cannot be passed straight through. Bright colours are the same eight plus 8.
TEST(CellStyle, PcColoursMapToCursesColours) {
  const short expected[16] = {COLOR_BLACK,     COLOR_BLUE,        COLOR_GREEN,      COLOR_CYAN,
                              COLOR_RED,       COLOR_MAGENTA,     COLOR_YELLOW,     COLOR_WHITE,
                              COLOR_BLACK + 8, COLOR_BLUE + 8,    COLOR_GREEN + 8,  COLOR_CYAN + 8,
                              COLOR_RED + 8,   COLOR_MAGENTA + 8, COLOR_YELLOW + 8, COLOR_WHITE + 8};
  for (int c = 0; c < 16; ++c) EXPECT_EQ(host::term_curses_colour(c), expected[c]) << c;
  EXPECT_EQ(host::term_colour_depth(true, 256, 65536), host::ColourDepth::sixteen);
  // Sixteen colours need 128 pairs numbered from 1, and a table of 128 ends at pair 127, so the
  // depth falls to eight. In the same way 64 pairs are enough for eight colours and 63 are not.
  EXPECT_EQ(host::term_colour_depth(true, 16, 128), host::ColourDepth::eight);
  EXPECT_EQ(host::term_colour_depth(true, 8, 64), host::ColourDepth::eight);
  EXPECT_EQ(host::term_colour_depth(true, 8, 63), host::ColourDepth::none);
  EXPECT_EQ(host::term_colour_depth(false, 256, 65536), host::ColourDepth::none);
}

}  // namespace
