// The output primitives on the local side: colour, positioning, clearing
// and line ends, with ANSI on and off.
#include <gtest/gtest.h>

#include <string>

#include "door_session.h"
#include "platform/console.h"
#include "platform/host_seam.h"
#include "platform/serial_lines.h"
#include "platform/state.h"
#include "scripted_door/scripted_door.h"
#include "zddoor/kit.h"

namespace {

using namespace zddoor;

// The initialisers of caller_cases further down read this string, so it must stay defined before
// them: within one file, such globals are set up in order of definition.
const std::string E = "\x1b";

// On a blank row find_last_not_of returns npos, and npos + 1 wraps to 0, so the result is the
// empty string.
std::string row_text(int r) {
  std::string s = scripted::screen_row(r);
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

class Output : public ::testing::Test {
 protected:
  // The whole screen is cleared through a 25-row window first, because clearing reaches only the
  // current window. Narrowing it to 23 rows afterwards leaves row 24 for the status line.
  Output() {
    platform::reset_all_state();
    platform::attach_host(host);
    platform::crt_window(1, 1, 80, 25);
    platform::crt_clrscr();
    platform::crt_window(1, 1, 80, 23);
    username = "Ada Lovelace";
    timeonh = 10;  // the scripted clock starts at 10:00:00
  }
  scripted::Host host;
};

// Bits 0 to 3 are the foreground, 4 to 6 the background and 7 blink. Each sequence opens with 0,
// so no bold or blink survives from before. Red and blue trade places between the two numberings:
// 30 is 0x1E, background 1 (blue, ANSI 44) and foreground 14, which is bold plus 6 (yellow, ANSI
// 33).
TEST_F(Output, IbmtoansiStatesTheWholeAttribute) {
  struct Case {
    int att;
    std::string want;
  };
  const Case cases[] = {
      {7, E + "[0;37;40m"},         {30, E + "[0;1;33;44m"},   {143, E + "[0;5;1;37;40m"},
      {0, E + "[0;30;40m"},         {0x70, E + "[0;30;47m"},   {0x8D, E + "[0;5;1;35;40m"},
      {0x100 | 7, E + "[0;37;40m"}, {-1, E + "[0;5;1;37;47m"},  // only the low 8 bits count
  };
  for (const Case& c : cases) EXPECT_EQ(ibmtoansi(static_cast<int16_t>(c.att)), c.want) << c.att;
}

TEST(Decimal, SignAndWidthAsTheStatusLineAndPositionsNeedThem) {
  struct Case {
    int32_t value;
    int width;
    const char* want;
  };
  // The width is a minimum and the sign counts towards it: -5 in 3 columns gets one space, while
  // 1234 in 3 columns is not cut. INT32_MIN has no positive counterpart in 32 bits, so plain
  // negation could not produce its digits.
  const Case cases[] = {
      {0, 0, "0"},
      {7, 0, "7"},
      {80, 0, "80"},
      {-5, 0, "-5"},
      {7, 3, "  7"},
      {-5, 3, " -5"},
      {1234, 3, "1234"},
      {-123, 3, "-123"},
      {115200, 0, "115200"},
      {INT32_MIN, 0, "-2147483648"},
      {INT32_MAX, 3, "2147483647"},
  };
  for (const Case& c : cases) EXPECT_EQ(decimal(c.value, c.width), c.want) << c.value << " " << c.width;
}

TEST_F(Output, SetColorRoundTripsThroughTheGetters) {
  for (int a = 0; a < 256; ++a) {
    // The background argument runs from 0 to 15, its top bit being blink: 143 goes in as
    // foreground 15 and background 8.
    zdsetcolor(static_cast<int16_t>(a & 15), static_cast<int16_t>(a >> 4));
    ASSERT_EQ(platform::crt_textattr(), a);
    const int16_t f = zdgetforeground(), b = zdgetbackground();
    EXPECT_EQ(f, a & 15);
    EXPECT_EQ(b, a >> 4);
    // A different colour in between makes the last check depend on the two values the getters
    // returned, not on an attribute left in place.
    zdsetcolor(7, 0);
    zdsetcolor(f, b);
    EXPECT_EQ(platform::crt_textattr(), a);
  }
}

TEST_F(Output, BlinkingWhiteOnBlackFromBackgroundEight) {
  // 8 * 16 + 15 = 143, so background 8 is black with the blink bit set.
  zdsetcolor(15, 8);
  EXPECT_EQ(platform::crt_textattr(), 143);
  EXPECT_EQ(zdgetforeground(), 15);
  EXPECT_EQ(zdgetbackground(), 8);
}

TEST_F(Output, GotoxyMovesInsideTheDoorWindowOnly) {
  zdgotoxy(5, 12);
  EXPECT_EQ(platform::crt_wherex(), 5);
  EXPECT_EQ(platform::crt_wherey(), 12);
  // Row 24 is below the 23-row window. The whole move is refused, so the column stays at 5 too.
  zdgotoxy(1, 24);
  EXPECT_EQ(platform::crt_wherex(), 5);
  EXPECT_EQ(platform::crt_wherey(), 12);
}

TEST_F(Output, WithoutAnsiColourAndPositionAreLeftAlone) {
  // Set while ANSI is still on, to give the later calls something they could disturb: 1 * 16 + 14
  // = 30.
  zdsetcolor(14, 1);
  zdgotoxy(10, 10);
  ansicolor = false;
  zdsetcolor(2, 0);
  zdgotoxy(3, 3);
  EXPECT_EQ(platform::crt_textattr(), 30);
  EXPECT_EQ(platform::crt_wherex(), 10);
  EXPECT_EQ(platform::crt_wherey(), 10);
}

TEST_F(Output, ClearScreenClearsTheDoorWindowAndRepaintsTheStatusLine) {
  for (bool ansi : {true, false}) {
    ansicolor = ansi;
    platform::crt_set_textattr(7);
    platform::crt_window(1, 1, 80, 25);
    // Row 24 is blanked in attribute 7 on each pass, so status line cells found there afterwards
    // were painted by this pass's zdclrscr.
    platform::crt_clrscr();
    platform::crt_window(1, 1, 80, 23);
    zdsetcolor(14, 1);
    zdgotoxy(4, 4);
    zdwrite("text");
    // Set through the console because zdsetcolor does nothing when ANSI is off, and both passes
    // need the same colour.
    platform::crt_set_textattr(0x1E);
    zdclrscr();
    EXPECT_EQ(row_text(4), "") << ansi;
    // The last cell of the door window shows that the clear fills with the current colour right to
    // the corner.
    EXPECT_EQ(scripted::attr_at(80, 23), 0x1E) << ansi;
    EXPECT_EQ(platform::crt_wherex(), 1) << ansi;
    EXPECT_EQ(platform::crt_wherey(), 1) << ansi;
    // The status line is painted in attribute 112, so the door's own colour has to be put back
    // afterwards.
    EXPECT_EQ(platform::crt_textattr(), 0x1E) << ansi;
    EXPECT_EQ(row_text(24).substr(0, 14), " Ada Lovelace ") << ansi;
    EXPECT_EQ(scripted::attr_at(2, 24), 112) << ansi;
    EXPECT_EQ(scripted::attr_at(1, 24), 7) << ansi;  // painted over, not cleared
  }
}

TEST_F(Output, LineEndScrollsInLightGreyAndRestoresTheColour) {
  zdsetcolor(14, 1);
  // On the last row of the window a line end must scroll: the text moves up to row 22 and a new
  // row 23 appears. Had the colour stayed 30, that row would have been filled with blue.
  zdgotoxy(1, 23);
  zdwriteln("last");
  EXPECT_EQ(row_text(22), "last");
  EXPECT_EQ(scripted::attr_at(1, 22), 30);
  EXPECT_EQ(scripted::attr_at(80, 23), 7);  // the new row
  EXPECT_EQ(platform::crt_textattr(), 30);
  EXPECT_EQ(platform::crt_wherex(), 1);
  EXPECT_EQ(platform::crt_wherey(), 23);
}

TEST_F(Output, LineEndKeepsAColourSetByTheTextItself) {
  // The colour restored after the line end is the one in force after the text, not the one before
  // the call. Here that is blink 0x80, red background 0x40 and bright green 0x0A, together 0xCA.
  zdwriteln(String(E + "[0;5;1;32;41mred"));
  EXPECT_EQ(platform::crt_textattr(), 0xCA);
  EXPECT_EQ(scripted::attr_at(1, 1), 0xCA);
  EXPECT_EQ(platform::crt_wherey(), 2);
}

TEST_F(Output, WriteEndingInsideASequenceCompletesOnTheNextWrite) {
  // The parser's state outlives the call: "1;" is kept, and "31m" completes bright red, 8 + 4 =
  // 0x0C. No part of the sequence takes up a cell, so c lands in column 3.
  zdwrite(String("ab" + E + "[1;"));
  zdwrite("31mc");
  EXPECT_EQ(row_text(1), "abc");
  EXPECT_EQ(scripted::attr_at(3, 1), 0x0C);
}

// --- What the caller receives ------------------------------------------------

struct CallerCase {
  const char* name;
  bool ansi;
  void (*before)();  // not under test; its bytes are not counted
  void (*op)();
  std::string want;
};
// The door function takes no arguments, so the case goes in through this pointer and the result
// comes out through caller_got.
const CallerCase* current_case = nullptr;
std::string caller_got;

void no_setup() {}
void door_with_caller() {
  door_session::go_remote();
  ansicolor = current_case->ansi;
  current_case->before();
  // Output sits in a buffer until a pump. Without this one, bytes from the session's start or from
  // before() would go out after the clear and be counted as the operation's.
  platform::serial_pump();
  door_session::host->caller(1).received.clear();
  current_case->op();
  platform::serial_pump();
  caller_got = door_session::host->caller(1).received;
}

// A line end is sent as light grey, CR LF, then the colour in force, even when that is light grey
// as well; hence the doubled sequence after "Hello". The last case gives its length, 7, because
// the text contains a NUL that would otherwise end it.
const CallerCase caller_cases[] = {
    {"blinking white", true, no_setup, [] { zdsetcolor(15, 8); }, E + "[0;5;1;37;40m"},
    {"light grey", true, no_setup, [] { zdsetcolor(7, 0); }, E + "[0;37;40m"},
    {"empty line restores the colour", true, [] { zdsetcolor(14, 1); }, [] { zdwriteln(""); },
     E + "[0;37;40m\r\n" + E + "[0;1;33;44m"},
    {"line of text", true, no_setup, [] { zdwriteln("Hello"); },
     "Hello" + E + "[0;37;40m\r\n" + E + "[0;37;40m"},
    {"position", true, no_setup, [] { zdgotoxy(5, 12); }, E + "[12;5H"},
    {"position outside the door window still goes out", true, no_setup, [] { zdgotoxy(1, 24); },
     E + "[24;1H"},
    {"clear", true, no_setup, [] { zdclrscr(); }, E + "[2J"},
    {"unfinished sequence goes out unchanged", true, no_setup,
     [] {
       zdwrite(String(E + "[1;"));
       zdwrite("31mX");
     },
     E + "[1;31mX"},
    {"no colour without ANSI", false, no_setup, [] { zdsetcolor(14, 1); }, ""},
    {"no position without ANSI", false, no_setup, [] { zdgotoxy(5, 12); }, ""},
    {"clear without ANSI is a form feed", false, no_setup, [] { zdclrscr(); }, "\f"},
    {"line without ANSI is text and CR LF", false, no_setup, [] { zdwriteln("Hi"); }, "Hi\r\n"},
    {"text with no translation", true, no_setup, [] { zdwrite(String("\xFE\x00\x1b[2J\x7f", 7)); },
     std::string("\xFE\x00\x1b[2J\x7f", 7)},
};

TEST(OutputToCaller, CallerReceivesExactlyTheDoorsBytes) {
  for (const CallerCase& c : caller_cases) {
    scripted::Host host;
    door_session::Scratch scratch;
    current_case = &c;
    // Some cases expect an empty string, and a door that never ran would pass them if this started
    // out empty.
    caller_got = "<door did not run>";
    EXPECT_EQ(door_session::run_local(host, scratch, door_with_caller), 0) << c.name;
    EXPECT_EQ(caller_got, c.want) << c.name;
  }
}

// The door's drawing, in a local session or with the port open and the
// caller's bytes going out: the local screens must match.
std::string screen_after, first_row;
bool as_remote = false;
void door_that_draws() {
  door_session::go_remote();
  // A rate of 0 is what makes the session local, even though go_remote has already run.
  if (!as_remote) baudrate = 0;  // the port is open, but the session is local
  zdclrscr();
  zdsetcolor(14, 1);
  zdwriteln("Menu");
  zdgotoxy(10, 5);
  zdwrite(String(E + "[1;31mred\tTAB"));
  // Sends what is still buffered, so that the caller's side can be checked after the run.
  platform::serial_pump();
  // The door window only: the status line shows the speed.
  screen_after.assign(reinterpret_cast<const char*>(platform::video_cells()), 23 * platform::kRowBytes);
  first_row = scripted::screen_row(1);
}

TEST(OutputToCaller, LocalSessionSendsNothingAndShowsTheSameScreen) {
  std::string screens[2];
  for (bool remote : {false, true}) {
    scripted::Host host;
    door_session::Scratch scratch;
    as_remote = remote;
    ASSERT_EQ(door_session::run_local(host, scratch, door_that_draws), 0);
    // The bool serves as the index: 0 holds the local screen, 1 the remote one.
    screens[remote] = screen_after;
    EXPECT_EQ(host.caller(1).received.empty(), !remote) << remote;
  }
  EXPECT_EQ(screens[0], screens[1]);
  // Two blank screens would also be equal, so this makes sure something was drawn.
  EXPECT_EQ(first_row.substr(0, 4), "Menu");
}

}  // namespace
