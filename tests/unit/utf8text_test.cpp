// UTF-8 text as the PC's code page shows it, and how a file is judged to
// be UTF-8 from its first bytes.
#include "zddoor/utf8text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace zddoor;

// The CP437 form of pieces of UTF-8 fed one after another, with a line end
// after the last.
std::string shown(const std::vector<std::string>& pieces) {
  Utf8Text text;
  String out;
  for (const std::string& piece : pieces) utf8_to_cp437(text, piece, out);
  utf8_line_end(text, out);
  return std::string(out.view());
}

TEST(Utf8Text, EachCharacterBecomesItsCp437GlyphOrAQuestionMark) {
  struct Case {
    const char* what;
    std::vector<std::string> pieces;
    std::string cp437;
  };
  const Case cases[] = {
      {"ASCII and ANSI sequences pass as they are", {"Hi \x1b[1;33mthere"}, "Hi \x1b[1;33mthere"},
      {"accented letters", {"caf\xC3\xA9 \xC3\xBC"}, "caf\x82 \x81"},
      {"box drawing", {"\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97"}, "\xC9\xCD\xBB"},
      {"shading and blocks", {"\xE2\x96\x91\xE2\x96\x88"}, "\xB0\xDB"},
      {"a byte-order mark shows as nothing", {"\xEF\xBB\xBFText"}, "Text"},
      {"no CP437 form", {"5 \xE2\x82\xAC, \xF0\x9F\x98\x80!"}, "5 ?, ?!"},
      {"low glyphs would be control bytes on the line", {"\xE2\x98\xBA \xE2\x99\xAA"}, "? ?"},
      {"one character split over pieces", {"a\xE2", "\x95", "\x90z"}, "a\xCDz"},
      {"a stray continuation byte", {"a\x80z"}, "a?z"},
      {"a character cut short by ASCII", {"\xC3z"}, "?z"},
      {"a character cut short by another", {"\xE2\x95\xC3\xA9"}, "?\x82"},
      {"a character cut short by the line end", {"ab\xE2\x95"}, "ab?"},
      {"an overlong form", {"\xC0\xAF"}, "??"},
      {"a surrogate", {"\xED\xA0\x80"}, "?"},
      {"past U+10FFFF", {"\xF4\x90\x80\x80"}, "?"},
      {"bytes that start nothing", {"\xF8\xFF"}, "??"},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(c.pieces), c.cp437) << c.what;
}

TEST(Utf8Text, OutputNeverOutgrowsItsInput) {
  std::string worst;
  for (int i = 0; i < 127; ++i) worst += "\xC3z";  // each cut short: "?z"
  Utf8Text text;
  String out;
  utf8_to_cp437(text, worst, out);
  EXPECT_EQ(out.size(), worst.size());
}

// A file is UTF-8 when it starts with a byte-order mark, or when its bytes
// up to the first block beyond ASCII are valid UTF-8.
TEST(Utf8Judge, TellsUtf8FromCp437ByTheFirstBytesBeyondAscii) {
  struct Case {
    const char* what;
    std::vector<std::string> blocks;
    bool utf8;
    std::size_t blocks_taken;
  };
  const Case cases[] = {
      {"UTF-8 box drawing", {"\xE2\x95\x94\xE2\x95\x90"}, true, 1},
      {"CP437 box drawing", {"\xC9\xCD\xBB"}, false, 1},
      {"CP437 accented letters", {"caf\x82"}, false, 1},
      {"plain ASCII: either way the same", {"plain", " text"}, false, 2},
      {"ASCII first, UTF-8 in a later block", {"plain ", "caf\xC3\xA9", "\xFF"}, true, 2},
      {"a character split between blocks", {"a\xC3", "\xA9"}, true, 1},
      {"a byte-order mark, whatever follows", {"\xEF\xBB\xBF\xC9\xCD"}, true, 1},
      {"after Ctrl-Z (a SAUCE record) nothing counts", {"art\x1A\xC3\xA9"}, false, 1},
      {"UTF-8, then a character cut short", {"\xC3\xA9 \xCD!"}, false, 1},
  };
  for (const Case& c : cases) {
    Utf8Judge judge;
    std::size_t taken = 0;
    for (const std::string& block : c.blocks) {
      ++taken;
      if (!judge.take(reinterpret_cast<const uint8_t*>(block.data()), block.size())) break;
    }
    EXPECT_EQ(judge.is_utf8(), c.utf8) << c.what;
    EXPECT_EQ(taken, c.blocks_taken) << c.what;
  }
}

}  // namespace
