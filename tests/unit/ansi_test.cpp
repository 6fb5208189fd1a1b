// The local ANSI interpreter, case by case: feed bytes (sometimes split over
// several writes) to a console with the door window on rows 1 to 23, then
// check the cursor, the console attribute and the rows.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "host/caller_filter.h"
#include "platform/console.h"
#include "platform/host_seam.h"
#include "platform/state.h"
#include "scripted_door/scripted_door.h"
#include "zddoor/kit.h"

namespace {

using platform::String;

struct Case {
  const char* name;
  int col, row;                    // cursor before (0: where `before` left it)
  uint8_t attr;                    // console attribute before
  std::string before;              // fed first, not under test
  std::vector<std::string> input;  // each one write
  int want_col, want_row;
  uint8_t want_attr;
  std::vector<std::pair<int, std::string>> rows;          // row text without trailing blanks
  std::vector<std::tuple<int, int, uint8_t>> cells = {};  // column, row and attribute of drawn cells
};

// Kept as a separate std::string because a hex escape takes in all hex digits after it: "\x1b"
// directly followed by an A, B or digit would be read as one longer number. It must stay above
// `cases`, whose initialisers read it.
const std::string E = "\x1b";

const Case cases[] = {
    // Erasing
    {"2J clears the door window", 7, 7, 0x1E, "hello", {E + "[2J"}, 1, 1, 0x1E, {{1, ""}}},
    {"J without 2 does nothing", 0, 0, 7, "hello", {E + "[J", E + "[0J", E + "[1J"}, 6, 1, 7, {{1, "hello"}}},
    {"form feed clears", 1, 1, 7, "hello", {"\f"}, 1, 1, 7, {{1, ""}}},
    {"K clears to the end of the line",
     0,
     0,
     7,
     "abcdefghij",
     {E + "[5D" + E + "[K"},
     6,
     1,
     7,
     {{1, "abcde"}}},
    {"K with a parameter does nothing",
     0,
     0,
     7,
     "abcdefghij",
     {E + "[5D" + E + "[0K" + E + "[2K"},
     6,
     1,
     7,
     {{1, "abcdefghij"}}},
    // Colour
    {"0m resets", 1, 1, 0x9E, "", {E + "[0m"}, 1, 1, 7, {}},
    {"full colour sequence", 1, 1, 7, "", {E + "[0;1;33;44m"}, 1, 1, 30, {}},
    {"blink and intensity on any colour", 1, 1, 0x42, "", {E + "[5;1;37;40m"}, 1, 1, 143, {}},
    {"without 0 blink stays", 1, 1, 0x80, "", {E + "[1;33;44m"}, 1, 1, 0x9E, {}},
    {"empty parameter reads as 0", 1, 1, 0x1E, "", {E + "[1;;5m"}, 1, 1, 0x87, {}},
    {"unknown colour numbers are skipped", 1, 1, 7, "", {E + "[38;2;48;32m"}, 1, 1, 0x02, {}},
    {"text is drawn in the attribute", 1, 1, 7, "", {E + "[31mr"}, 2, 1, 0x04, {{1, "r"}}},
    // Positioning
    {"row and column", 1, 1, 7, "", {E + "[5;10H"}, 10, 5, 7, {}},
    {"row only", 9, 9, 7, "", {E + "[5H"}, 1, 5, 7, {}},
    {"home", 9, 9, 7, "", {E + "[H"}, 1, 1, 7, {}},
    {"capital F is home too", 9, 9, 7, "", {E + "[F", E + "[3;4F"}, 4, 3, 7, {}},
    {"lower-case f is not", 9, 9, 7, "", {E + "[f", E + "[3;4f"}, 9, 9, 7, {}},
    {"row with an empty column stays", 9, 9, 7, "", {E + "[5;H"}, 9, 9, 7, {}},
    {"row 24 lies outside the window", 9, 9, 7, "", {E + "[24;1H"}, 9, 9, 7, {}},
    {"column 0 lies outside the window", 9, 9, 7, "", {E + "[5;0H"}, 9, 9, 7, {}},
    {"row number wraps at 16 bits", 9, 9, 7, "", {E + "[65541;10H"}, 10, 5, 7, {}},
    {"counted moves", 10, 10, 7, "", {E + "[2A" + E + "[3B" + E + "[4C" + E + "[5D"}, 9, 11, 7, {}},
    {"single moves",
     10,
     10,
     7,
     "",
     {E + "[A" + E + "[A" + E + "[B" + E + "[C" + E + "[D" + E + "[D"},
     9,
     9,
     7,
     {}},
    {"zero count moves nothing", 10, 10, 7, "", {E + "[0A" + E + "[0C"}, 10, 10, 7, {}},
    {"left at column 1 stays", 1, 3, 7, "", {E + "[D"}, 1, 3, 7, {}},
    {"down past row 23 stays", 1, 23, 7, "", {E + "[B"}, 1, 23, 7, {}},
    {"restore before save goes home", 9, 9, 7, "", {E + "[u"}, 1, 1, 7, {}},
    {"save and restore", 12, 6, 7, "", {E + "[s" + E + "[20;70H" + E + "[u"}, 12, 6, 7, {}},
    {"save with a parameter does nothing", 12, 6, 7, "", {E + "[1s" + E + "[20;70H" + E + "[u"}, 1, 1, 7, {}},
    // Plain characters and control bytes
    {"backspace in column 1 does nothing", 1, 2, 7, "", {"\b"}, 1, 2, 7, {}},
    {"tab from column 1", 1, 1, 7, "", {"\tX"}, 10, 1, 7, {{1, "        X"}}},
    {"tab from column 8 is one blank", 0, 0, 7, "abcdefg", {"\tX"}, 10, 1, 7, {{1, "abcdefg X"}}},
    {"tab from column 75 wraps", 75, 1, 7, "", {"\t"}, 1, 2, 7, {}},
    {"NUL is ignored", 1, 1, 7, "", {std::string("a\0b", 3)}, 3, 1, 7, {{1, "ab"}}},
    {"CR LF on row 23 scrolls the window",
     1,
     23,
     7,
     E + "[1;1Htop" + E + "[23;1Hbottom",
     {"\r\n"},
     1,
     23,
     7,
     {{1, ""}, {22, "bottom"}, {23, ""}}},
    // Sequences that are not understood
    {"ESC then a byte below @ shows both", 1, 1, 7, "", {E + "1"}, 3, 1, 7, {{1, E + "1"}}},
    {"ESC then a control byte gets only the console's handling",
     3,
     3,
     7,
     "",
     {E + "\t"},
     5,
     3,
     7,
     {{3, "  " + E + "\t"}}},
    {"ESC ESC shows the first", 1, 1, 7, "", {E + E + "[5;10H"}, 10, 5, 7, {{1, E}}},
    {"unknown final is lost with the sequence", 1, 1, 7, "", {E + "[5xA"}, 2, 1, 7, {{1, "A"}}},
    {"unknown bare final is lost", 1, 1, 7, "", {E + "[?25lA"}, 5, 1, 7, {{1, "25lA"}}},
    {"ESC inside a sequence ends it and is lost", 1, 1, 7, "", {E + "[12" + E + "X"}, 2, 1, 7, {{1, "X"}}},
    {"parameters past 255 bytes are lost",
     1,
     1,
     0x1E,
     "",
     {E + "[" + std::string(253, '0') + "1m"},
     1,
     1,
     7,
     {}},
    {"long sequence still completes",
     1,
     1,
     7,
     "",
     {E + "[5;10;" + std::string(248, ';') + "7;7H"},
     10,
     5,
     7,
     {}},
    // Split over writes
    {"colour split after the semicolon", 1, 1, 7, "", {E + "[1;", "31m"}, 1, 1, 0x0C, {}},
    {"split after ESC", 1, 1, 7, "", {E, "[5;10H"}, 10, 5, 7, {}},
    {"split byte by byte", 1, 1, 7, "hello", {E, "[", "2", "J"}, 1, 1, 7, {{1, ""}}},
};

// Where the console's interpreter once parted from every BBS terminal (and
// so the sysop's window from the caller's screen), it now draws as they do.
const Case mended[] = {
    // ESC [ m is a reset, as ESC [ 0 m.
    {"m alone resets", 1, 1, 0x9E, "", {E + "[m"}, 1, 1, 7, {}},
    {"text after m alone is light grey",
     1,
     1,
     7,
     "",
     {E + "[1;31mR" + E + "[mg"},
     3,
     1,
     7,
     {{1, "Rg"}},
     {{1, 1, 0x0C}, {2, 1, 0x07}}},
    // BS steps left without erasing; the kit's erase triple still erases.
    {"backspace moves left without erasing", 0, 0, 7, "abc", {"\b\bX"}, 3, 1, 7, {{1, "aXc"}}},
    {"the erase triple erases", 0, 0, 7, "abc", {"\b \b"}, 3, 1, 7, {{1, "ab"}}},
    // DEL is its CP437 glyph.
    {"delete is drawn as its glyph", 0, 0, 0x1E, "ab", {"\x7f"}, 4, 1, 0x1E, {{1, "ab\x7f"}}, {{3, 1, 0x1E}}},
    // Moves stop at the window's edge.
    {"left past column 1 stops there", 10, 5, 7, "", {E + "[200D"}, 1, 5, 7, {}},
    {"right past column 80 stops there", 79, 3, 7, "", {E + "[2C"}, 80, 3, 7, {}},
    {"up past the top stops there", 4, 2, 7, "", {E + "[3A"}, 4, 1, 7, {}},
    {"down past row 23 stops there", 4, 20, 7, "", {E + "[30B"}, 4, 23, 7, {}},
    {"one step past the edge stays", 80, 1, 7, "", {E + "[A" + E + "[C"}, 80, 1, 7, {}},
    // SGR 7 reverses until 0 or 27; 22, 25, 39 and 49 undo their parts.
    {"reverse swaps the colours",
     1,
     1,
     7,
     "",
     {E + "[0;1;31;44m" + E + "[7mR"},
     2,
     1,
     0x49,
     {{1, "R"}},
     {{1, 1, 0x49}}},
    {"colours set under reverse are swapped",
     1,
     1,
     7,
     "",
     {E + "[0;1;31;44;7m" + E + "[32m"},
     1,
     1,
     0x29,
     {}},
    {"27 ends reverse", 1, 1, 7, "", {E + "[0;1;31;44;7m" + E + "[27m"}, 1, 1, 0x1C, {}},
    {"0 ends reverse", 1, 1, 7, "", {E + "[7;0;34m"}, 1, 1, 0x01, {}},
    {"22 ends intensity and 25 blink",
     1,
     1,
     7,
     "",
     {E + "[5;1;33m" + E + "[22m", E + "[25m"},
     1,
     1,
     0x06,
     {}},
    {"39 and 49 are the default colours", 1, 1, 7, "", {E + "[1;34;42m" + E + "[39;49m"}, 1, 1, 0x0F, {}},
    // ESC and a byte from @ to ~ (other than [) is a two-byte escape.
    {"a two-byte escape draws nothing",
     5,
     5,
     7,
     "",
     {E + "|x" + E + "@" + E + "~" + E + "D"},
     6,
     5,
     7,
     {{5, "    x"}}},
    {"a two-byte escape split over writes", 5, 5, 7, "", {E, "|x"}, 6, 5, 7, {{5, "    x"}}},
};

// Feeds bytes to the interpreter in writes of at most 255 bytes.
void feed(const std::string& bytes) {
  // 600 bytes go out as 255, 255 and 90; substr shortens the last piece by itself. An empty string
  // makes no write at all.
  for (std::size_t at = 0; at < bytes.size(); at += String::kCapacity)
    zddoor::ansistring(String(std::string_view(bytes).substr(at, String::kCapacity)));
}

// A row's text without its trailing blanks.
std::string row_text(int r) {
  std::string s = scripted::screen_row(r);
  // For a blank row find_last_not_of returns npos, and npos + 1 wraps to 0, so the result is the
  // empty string.
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

// GoogleTest builds a new fixture for each TEST_F, so tests do not share a host. Within one test
// the same host serves all the cases, and set_up_screen is what separates them.
class AnsiInterpreter : public ::testing::Test {
 protected:
  void SetUp() override { platform::attach_host(host); }
  // The door's screen: everything cleared, the status rows marked, the
  // door window on rows 1 to 23.
  void set_up_screen() {
    // Cases must not inherit the saved cursor or a half-read sequence: "save with a parameter does
    // nothing" expects the restore to go to 1,1, although the case before it saved 12,6.
    platform::reset_all_state();
    // The window has to cover all 25 rows while the status rows are cleared and marked; with the
    // door window set, rows 24 and 25 could not be reached.
    platform::crt_window(1, 1, 80, 25);
    platform::crt_clrscr();
    platform::crt_set_textattr(0x70);
    platform::crt_gotoxy(1, 24);
    platform::crt_write(std::string(80, '#'));
    // The 80 marks before this fill row 24 and carry the cursor to row 25. One mark fewer here
    // keeps column 80 empty, where a write would scroll the marks up.
    platform::crt_write(std::string(79, '%'));
    platform::crt_set_textattr(7);
    platform::crt_window(1, 1, 80, 23);
  }
  scripted::Host host;
};

void run_case(const Case& c) {
  feed(c.before);
  if (c.col) platform::crt_gotoxy(c.col, c.row);
  platform::crt_set_textattr(c.attr);
  for (const std::string& chunk : c.input) feed(chunk);
  EXPECT_EQ(platform::crt_wherex(), c.want_col) << c.name;
  EXPECT_EQ(platform::crt_wherey(), c.want_row) << c.name;
  EXPECT_EQ(platform::crt_textattr(), c.want_attr) << c.name;
  for (const auto& [r, text] : c.rows) EXPECT_EQ(row_text(r), text) << c.name << ", row " << r;
  for (const auto& [col, r, attr] : c.cells) EXPECT_EQ(scripted::attr_at(col, r), attr) << c.name;
  EXPECT_EQ(row_text(24), std::string(80, '#')) << c.name;
  EXPECT_EQ(row_text(25), std::string(79, '%')) << c.name;
}

TEST_F(AnsiInterpreter, CasesChangeCursorAttributeAndRows) {
  for (const Case& c : cases) {
    set_up_screen();
    run_case(c);
  }
}

TEST_F(AnsiInterpreter, MendedRulesDrawAsABbsTerminalDoes) {
  for (const Case& c : mended) {
    set_up_screen();
    run_case(c);
  }
}

TEST_F(AnsiInterpreter, ClearingUsesTheConsoleAttribute) {
  set_up_screen();
  feed("abc" + E + "[0;1;33;44m" + E + "[2J");
  // Column 80 is the far edge, which the text "abc" never touched, so its attribute can only come
  // from the clear.
  for (int r = 1; r <= 23; ++r) EXPECT_EQ(scripted::attr_at(80, r), 30) << r;
  EXPECT_EQ(scripted::attr_at(1, 24), 0x70);
  // No 0 is sent, so the intensity from the earlier sequence stays: red 4 + 8 = 0Ch. K starts at
  // the cursor, so column 9 keeps 30 while columns 10 to 80 change.
  feed(E + "[5;10H" + E + "[31;40m" + E + "[K");
  EXPECT_EQ(scripted::attr_at(9, 5), 30);
  EXPECT_EQ(scripted::attr_at(10, 5), 0x0C);
  EXPECT_EQ(scripted::attr_at(80, 5), 0x0C);
}

TEST_F(AnsiInterpreter, EveryColourSequenceOfTheKitSetsItsAttribute) {
  set_up_screen();
  for (int a = 0; a < 256; ++a) {
    // The exclusive-or makes the starting attribute differ from the wanted one in four bits, so a
    // sequence that did nothing would fail for every value; for a = 0 the start is 5Ah.
    platform::crt_set_textattr(static_cast<uint8_t>(a ^ 0x5A));
    zddoor::ansistring(zddoor::ibmtoansi(static_cast<int16_t>(a)));
    EXPECT_EQ(platform::crt_textattr(), a);
  }
}

// The output primitives set a colour without parsing its sequence from
// plain text: the same attribute as the parse, from any attribute before;
// within a pending sequence its bytes still go on with that one.
TEST_F(AnsiInterpreter, ColourSetDirectlyIsTheColourItsSequenceSets) {
  // The prefixes stop a sequence at different stages: none, after ESC, after the bracket, within a
  // number and after a semicolon.
  for (const std::string& pending : {std::string(), E, E + "[", E + "[3", E + "[5;1"}) {
    for (int a = 0; a < 256; ++a) {
      const String sequence = zddoor::ibmtoansi(static_cast<int16_t>(a));
      set_up_screen();
      platform::crt_set_textattr(static_cast<uint8_t>(a ^ 0x5A));
      feed(pending);
      zddoor::ansistring(sequence);
      // The extra letter shows the state left behind: it is drawn if the interpreter is back in
      // plain text, but consumed if a sequence is still open.
      feed("x");
      const uint8_t parsed = platform::crt_textattr();
      const std::string parsed_row = row_text(1);
      // The second run needs the same start as the first, or it would begin with the row and
      // interpreter state the first one left.
      set_up_screen();
      platform::crt_set_textattr(static_cast<uint8_t>(a ^ 0x5A));
      feed(pending);
      zddoor::ansi_colour(static_cast<int16_t>(a), sequence);
      feed("x");
      EXPECT_EQ(platform::crt_textattr(), parsed) << a << " after " << pending.size() << " bytes";
      EXPECT_EQ(row_text(1), parsed_row) << a;
    }
  }
}

// Bytes that exercise every state: glyphs, the controls, ESC, "[",
// digits, semicolons, finals known and unknown, and now and then a long
// run of parameters, past what a pending sequence keeps.
std::string mixed_bytes(uint32_t seed, std::size_t size) {
  static const char pieces[] = "\x1b[;0123456789HFABCDJKmsuxf|@~\x00\x07\x08\x09\x0a\x0c\x0d\x7f\xdb\xb0 aZ";
  std::string out;
  while (out.size() < size) {
    seed = seed * 1664525u + 1013904223u;
    uint32_t r = seed >> 8;
    if (r % 97 == 0)
      out += E + "[0" + std::string(230 + r % 60, ';') + "1;3" + static_cast<char>('0' + r % 8) + "m";
    else if (r % 5 == 0)
      out += std::string(1 + r % 90, static_cast<char>('A' + r % 26));
    else
      out += pieces[r % (sizeof pieces - 1)];
  }
  return out;
}

struct ConsoleState {
  std::string cells, plain;
  int col, row;
  uint8_t attr;
  // The defaulted comparison covers every member, so a field added to the struct is compared
  // without further changes.
  bool operator==(const ConsoleState&) const = default;
};

ConsoleState console_state(const scripted::Host& h) {
  const char* cells = reinterpret_cast<const char*>(platform::video_cells());
  // Copies a fixed number of bytes, so zero bytes do not cut it short and the result outlasts the
  // next redraw of the screen.
  return {std::string(cells, platform::kScreenBytes), h.plain, platform::crt_wherex(), platform::crt_wherey(),
          platform::crt_textattr()};
}

// Plain text is drawn a run at a time and whole sequences are carried out
// in place; that must draw exactly what the interpreter does one byte at
// a time, in any window, with the screen taken or not, however the bytes
// are split into writes.
TEST_F(AnsiInterpreter, WritesDrawWhatByteByByteDraws) {
  struct Window {
    int left, top, right, bottom;
  };
  // The last window is a single column wide, so each glyph drawn there fills a line.
  const Window windows[] = {{1, 1, 80, 23}, {1, 13, 80, 23}, {10, 5, 30, 9}, {80, 1, 80, 25}};
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    const std::string bytes = mixed_bytes(seed, 3000);
    // The remainders by 4 and by 3 pair up in twelve ways, each met twice in 24 seeds, so every
    // window runs both with the screen taken and without.
    const Window& w = windows[seed % 4];
    const bool taken = seed % 3 != 0;
    // Gives sizes from 1 to 255, the most a String holds: seed 1 writes 38 bytes at a time, seed 7
    // writes 5.
    const std::size_t write = 1 + (seed * 37) % String::kCapacity;
    auto start = [&] {
      set_up_screen();
      // The host lives on between runs, so its text is emptied here, after the set-up, and holds
      // only what the run itself adds.
      host.plain.clear();
      if (taken) platform::crt_screen_begin();
      platform::crt_window(w.left, w.top, w.right, w.bottom);
    };
    start();
    // The byte-by-byte run is the reference; both later runs start from the same state and are
    // compared with it.
    for (char c : bytes) zddoor::ansiout(c);
    const ConsoleState by_byte = console_state(host);
    start();
    for (std::size_t at = 0; at < bytes.size(); at += write)
      zddoor::ansistring(String(std::string_view(bytes).substr(at, write)));
    EXPECT_TRUE(console_state(host) == by_byte) << "seed " << seed << ", writes of " << write;
    start();
    zddoor::ansitext(bytes);  // longer than any pending sequence may grow
    EXPECT_TRUE(console_state(host) == by_byte) << "seed " << seed << ", in one piece";
  }
}

// The caller's `vt` filter follows the door's bytes with the same
// interpreter: its cursor and attribute are the console's after every byte,
// whatever the bytes, with the output as the caller gets it or not.
TEST_F(AnsiInterpreter, TheCallersScreenFollowsTheConsoleByteForByte) {
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    for (const bool vt : {false, true}) {
      set_up_screen();
      host::CallerScreen caller(seed % 2 == 0, vt);
      uint8_t out[host::CallerScreen::kMaxOutPerByte];
      const std::string bytes = mixed_bytes(seed, 4000);
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        zddoor::ansiout(bytes[i]);
        caller.translate(static_cast<uint8_t>(bytes[i]), out);
        ASSERT_EQ(caller.col(), platform::crt_wherex()) << "seed " << seed << ", byte " << i;
        ASSERT_EQ(caller.row(), platform::crt_wherey()) << "seed " << seed << ", byte " << i;
        ASSERT_EQ(caller.attribute(), platform::crt_textattr()) << "seed " << seed << ", byte " << i;
      }
    }
  }
}

TEST(AnsiNumbers, AscbinReadsLeadingDigitsWithSixteenBitWrap) {
  struct NumberCase {
    const char* text;
    int16_t value;
    const char* rest;
  };
  // Values wrap at 16 bits and are then read as signed: 65535 becomes -1, 65536 becomes 0, and
  // 70000 - 65536 leaves 4464. The rest begins at the first byte that is not a digit.
  const NumberCase number_cases[] = {
      {"123;45m", 123, ";45m"}, {"m", 0, "m"},      {"", 0, ""},           {"007x", 7, "x"},
      {"65535", -1, ""},        {"65536H", 0, "H"}, {"70000;", 4464, ";"},
  };
  for (const NumberCase& c : number_cases) {
    // Starts at a value no case expects, so text without digits passes only if ascbin really
    // stores 0.
    int16_t n = 99;
    String rest = zddoor::ascbin(c.text, n);
    EXPECT_EQ(n, c.value) << c.text;
    EXPECT_EQ(rest, c.rest) << c.text;
  }
  for (int c = 0; c < 256; ++c) EXPECT_EQ(zddoor::bindigit(static_cast<char>(c)), c >= '0' && c <= '9') << c;
}

}  // namespace
