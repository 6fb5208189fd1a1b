// The local text console and keyboard: window, cursor, character output,
// scrolling, the plain-text stream before the screen is taken, presenting
// the cell array, and extended keys.
#include "platform/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/board.h"
#include "platform/clock.h"
#include "platform/host_seam.h"
#include "platform/keyboard.h"
#include "platform/platform.h"
#include "platform/state.h"
#include "scripted_door/scripted_door.h"

namespace {

using namespace platform;

// Remembers what the console last presented.
class PresentingHost : public scripted::Host {
 public:
  bool present(const uint8_t* cells, host::ScreenRows changed, int col, int row, bool visible,
               bool force) override {
    scripted::Host::present(cells, changed, col, row, visible, force);
    last_col = col;
    last_row = row;
    last_visible = visible;
    last_force = force;
    return !refuse_next || (refuse_next = false);
  }
  int last_col = 0, last_row = 0;
  bool last_visible = false, last_force = false;
  // The terminal does not take the next frame.
  bool refuse_next = false;
};

class Console : public ::testing::Test {
 protected:
  // The console's state lives outside the fixture, so each test has to wipe it and attach its own
  // new host, or it would start with the cells, window and cursor of the test before.
  Console() {
    reset_all_state();
    attach_host(host);
  }
  // A row's text without its trailing blanks.
  static std::string row(int r) {
    std::string s = scripted::screen_row(r);
    // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is an
    // empty string.
    return s.substr(0, s.find_last_not_of(' ') + 1);
  }
  PresentingHost host;
};

TEST_F(Console, GotoxyMovesOnlyInsideTheWindowWithBytePositions) {
  struct Case {
    int col, row;
    int want_col, want_row;
  };
  // The window spans columns 5 to 74 and rows 3 to 12, which is 70 by 10, so (70, 10) is its last
  // cell. For the wrapped values, 263 - 256 = 7 and -250 + 256 = 6.
  const Case cases[] = {
      {1, 1, 1, 1},       {70, 10, 70, 10},  // inside: column and row within the window
      {71, 10, 5, 5},     {70, 11, 5, 5},    // past the right or bottom edge
      {0, 3, 5, 5},       {3, 0, 5, 5},      // column or row 0
      {256 + 7, 3, 7, 3}, {-250, 2, 6, 2},   // taken modulo 256
  };
  for (const Case& c : cases) {
    crt_window(5, 3, 74, 12);
    // Parking at (5, 5) first tells a refused move from a clamped one: (71, 10) has to read back
    // as (5, 5), not as (70, 10).
    crt_gotoxy(5, 5);
    crt_gotoxy(c.col, c.row);
    EXPECT_EQ(crt_wherex(), c.want_col) << c.col << "," << c.row;
    EXPECT_EQ(crt_wherey(), c.want_row) << c.col << "," << c.row;
  }
}

TEST_F(Console, WindowThatDoesNotFitIsIgnored) {
  crt_window(1, 1, 80, 23);
  // Each of the next three calls breaks one bound: a left column of 0, a right column of 81, and a
  // top row of 24 below the bottom row 23. The first window stays in force.
  crt_window(0, 1, 80, 23);
  crt_window(1, 1, 81, 23);
  crt_window(1, 24, 80, 23);
  EXPECT_EQ(crt_window_top(), 1);
  EXPECT_EQ(crt_window_bottom(), 23);
  EXPECT_EQ(crt_window_right(), 80);
}

TEST_F(Console, ClearScreenFillsOnlyTheWindowInTheAttribute) {
  crt_write("status");
  crt_window(1, 1, 80, 25);
  crt_gotoxy(1, 25);
  crt_write("bottom");
  crt_window(3, 2, 10, 4);
  crt_set_textattr(0x1E);
  crt_gotoxy(4, 2);
  crt_clrscr();
  // Cursor positions are relative to the window, so (1, 1) here is screen column 3, row 2. Columns
  // 2 and 11 are the neighbours just outside and keep attribute 7.
  EXPECT_EQ(crt_wherex(), 1);
  EXPECT_EQ(crt_wherey(), 1);
  EXPECT_EQ(row(1), "status");
  EXPECT_EQ(row(25), "bottom");
  for (int r = 2; r <= 4; ++r) {
    EXPECT_EQ(scripted::attr_at(2, r), 7) << r;
    for (int c = 3; c <= 10; ++c) EXPECT_EQ(scripted::attr_at(c, r), 0x1E) << c << "," << r;
    EXPECT_EQ(scripted::attr_at(11, r), 7) << r;
  }
}

TEST_F(Console, ClearToEndOfLineStopsAtTheWindowEdge) {
  crt_write(std::string(80, 'x'));
  crt_window(1, 1, 40, 25);
  crt_gotoxy(10, 1);
  crt_set_textattr(0x70);
  crt_clreol();
  // Nine cells before the cursor stay, columns 10 to 40 make 31 blanks, and the 40 cells right of
  // the window are untouched.
  EXPECT_EQ(row(1), std::string(9, 'x') + std::string(31, ' ') + std::string(40, 'x'));
  EXPECT_EQ(scripted::attr_at(10, 1), 0x70);
  EXPECT_EQ(scripted::attr_at(40, 1), 0x70);
  EXPECT_EQ(scripted::attr_at(41, 1), 7);
  EXPECT_EQ(crt_wherex(), 10);
}

TEST_F(Console, ControlCharactersMoveTheCursor) {
  struct Case {
    const char* name;
    std::string text;
    int want_col, want_row;
    std::string want_row1;
  };
  // Backspace moves without erasing, so "abc" stays with the cursor on the c. In "ab\ncd" the line
  // feed goes from column 3 of row 1 to column 3 of row 2, and "cd" ends at column 5. The strings
  // with a NUL need an explicit length, or they would stop before it.
  const Case cases[] = {
      {"backspace", "abc\b", 3, 1, "abc"},
      {"backspace at left edge", "\b\b", 1, 1, ""},
      {"carriage return", "abc\rX", 2, 1, "Xbc"},
      {"line feed keeps the column", "ab\ncd", 5, 2, "ab"},
      {"other control bytes are glyphs", std::string("\x01\x1b\x00", 3), 4, 1,
       std::string("\x01\x1b\x00", 3)},
  };
  for (const Case& c : cases) {
    reset_all_state();
    crt_write(c.text);
    EXPECT_EQ(crt_wherex(), c.want_col) << c.name;
    EXPECT_EQ(crt_wherey(), c.want_row) << c.name;
    EXPECT_EQ(row(1), c.want_row1) << c.name;
  }
}

TEST_F(Console, BellBeepsOnlyOnceTheScreenIsTaken) {
  crt_write("\a");
  EXPECT_EQ(host.beeps, 0);  // the plain text stream carries it instead
  EXPECT_EQ(host.plain, "\a");
  crt_screen_begin();
  crt_write("\a\a");
  EXPECT_EQ(host.beeps, 2);
  // The bell takes no cell, so the cursor has not moved after three of them.
  EXPECT_EQ(crt_wherex(), 1);
}

TEST_F(Console, WritingPastTheRightEdgeWrapsAndScrollsTheWindowOnly) {
  crt_window(1, 1, 80, 25);
  crt_gotoxy(1, 25);
  crt_write("status");
  crt_window(1, 1, 80, 23);
  crt_write("first");
  crt_gotoxy(1, 23);
  crt_set_textattr(0x1F);
  // The 80 letters fill the bottom row, and the "b" needs a new one, so the window scrolls up
  // once. Row 25 lies outside the window and must not move.
  crt_write(std::string(80, 'a') + "b");
  EXPECT_EQ(crt_wherex(), 2);
  EXPECT_EQ(crt_wherey(), 23);
  EXPECT_EQ(row(1), "");  // "first" scrolled away
  EXPECT_EQ(row(22), std::string(80, 'a'));
  EXPECT_EQ(row(23), "b");
  // Nothing was written in column 80 of the new row, so its attribute can come only from the
  // scroll's fill.
  EXPECT_EQ(scripted::attr_at(80, 23), 0x1F);  // the new row is in the attribute
  EXPECT_EQ(row(25), "status");
}

TEST_F(Console, LineFeedOnTheBottomRowScrollsANarrowWindow) {
  crt_write(std::string(80, '.'));
  crt_write(std::string(80, ':'));
  crt_window(11, 1, 20, 2);
  crt_gotoxy(1, 2);
  crt_set_textattr(0x40);
  crt_write("\n");
  // Only columns 11 to 20 scroll: their ten colons move up from row 2, and blanks take their place
  // there.
  EXPECT_EQ(row(1), std::string(10, '.') + std::string(10, ':') + std::string(60, '.'));
  EXPECT_EQ(row(2), std::string(10, ':') + std::string(10, ' ') + std::string(60, ':'));
  EXPECT_EQ(scripted::attr_at(11, 2), 0x40);
  EXPECT_EQ(scripted::attr_at(21, 2), 7);
}

TEST_F(Console, PlainTextStreamStopsWhenTheScreenIsTaken) {
  crt_writeln("\xFE Local Logon");
  crt_screen_begin();
  crt_write("on screen");
  EXPECT_EQ(host.plain, "\xFE Local Logon\r\n");
  EXPECT_TRUE(host.screen_taken);
  // Text written before the takeover was also put in the cells, so it is still on row 1
  // afterwards.
  EXPECT_EQ(row(1), "\xFE Local Logon");
  EXPECT_EQ(row(2), "on screen");
}

TEST_F(Console, ReadLineEchoesIntoTheCellsAndReportsEndOfInput) {
  host.line("Ada");
  String name;
  crt_write("Name: ");
  ASSERT_TRUE(crt_readln(name));
  EXPECT_EQ(name, "Ada");
  EXPECT_EQ(row(1), "Name: Ada");
  EXPECT_EQ(crt_wherex(), 1);
  EXPECT_EQ(crt_wherey(), 2);
  EXPECT_EQ(host.plain, "Name: ");  // the host echoed the line itself
  // Only one line was queued, so the second read finds the end of input and returns false.
  EXPECT_FALSE(crt_readln(name));
}

TEST_F(Console, FlushPresentsTheCursorInScreenCoordinatesAndItsVisibility) {
  crt_screen_begin();
  crt_window(1, 24, 80, 25);
  crt_gotoxy(7, 2);
  crt_flush(true);
  EXPECT_EQ(host.last_col, 7);
  // Row 2 of a window that starts at row 24 is screen row 24 + 2 - 1 = 25.
  EXPECT_EQ(host.last_row, 25);
  EXPECT_TRUE(host.last_visible);
  EXPECT_TRUE(host.last_force);
  // The first argument becomes the high byte of the shape, giving 0x2000. A start line of 0x20 is
  // the PC's way to hide the cursor.
  bios_set_cursor_shape(0x20, 0);
  crt_flush(true);
  EXPECT_FALSE(host.last_visible);
  EXPECT_EQ(bios_cursor_shape(), 0x2000);
}

TEST_F(Console, FlushWithoutForceIsRateLimitedAndSkipsWhenNothingChanged) {
  // Even force does not get past the check that the screen has been taken.
  crt_flush(true);
  EXPECT_EQ(host.presents, 0);  // nothing is shown before the screen is taken
  crt_screen_begin();
  crt_flush(false);
  EXPECT_EQ(host.presents, 1);
  crt_flush(false);
  EXPECT_EQ(host.presents, 1);  // nothing changed
  crt_write("x");
  crt_flush(false);
  EXPECT_EQ(host.presents, 1);  // too soon after the last frame
  // Moving the host's clock by 20 ms gets past the frame limit, so the "x" held back above is now
  // drawn without another write.
  host.advance(20);
  crt_flush(false);
  EXPECT_EQ(host.presents, 2);
  EXPECT_FALSE(host.last_force);
}

// A repaint that leaves the screen as it was (the status line drawn again
// with the same figures, the cursor put back) is no frame: it neither
// reaches the terminal nor holds back the frame of the next key.
TEST_F(Console, ChangesThatShowNothingNewDrawNoFrame) {
  crt_screen_begin();
  crt_window(1, 1, 80, 23);
  crt_write("chat");
  crt_flush(false);
  EXPECT_EQ(host.presents, 1);
  host.advance(20);
  crt_window(1, 24, 80, 25);
  crt_write("status");
  crt_window(1, 1, 80, 23);
  crt_gotoxy(5, 1);
  crt_flush(false);  // "status" on row 24 is new
  EXPECT_EQ(host.presents, 2);
  host.advance(20);
  crt_window(1, 24, 80, 25);
  crt_write("status");
  crt_window(1, 1, 80, 23);
  crt_gotoxy(5, 1);
  crt_flush(false);
  EXPECT_EQ(host.presents, 2);  // the same again: nothing to draw
  // Had the flush that drew nothing counted as a frame, this one would come too soon and the count
  // would stay at 2.
  crt_write("!");
  crt_flush(false);
  EXPECT_EQ(host.presents, 3);  // at once: the last frame is 20 ms old
  EXPECT_EQ(host.last_col, 6);
}

// The host is told which rows changed since the last frame it took; a
// frame it did not take is presented again with every change since.
TEST_F(Console, FrameNamesTheRowsChangedSinceTheLastFrameTaken) {
  crt_screen_begin();
  crt_flush(true);
  EXPECT_EQ(host.last_changed_rows, host::kAllScreenRows) << "the first frame";
  crt_gotoxy(1, 3);
  crt_write("row three");
  host.refuse_next = true;
  crt_flush(true);
  EXPECT_EQ(host.last_changed_rows, 1u << 2);
  crt_gotoxy(1, 5);
  crt_write("row five");
  host.advance(20);
  crt_flush(false);
  EXPECT_EQ(host.presents, 3) << "the frame not taken is presented again";
  EXPECT_EQ(host.last_changed_rows, (1u << 2) | (1u << 4));
  host.advance(20);
  crt_flush(false);
  EXPECT_EQ(host.presents, 3) << "taken: nothing more to draw";
}

// A terminal that lost a frame may show part of it: a frame is owed even
// when the cells come back to what the last frame taken showed.
TEST_F(Console, FrameNotTakenIsOwedEvenWhenTheScreenComesBack) {
  crt_screen_begin();
  crt_flush(true);
  crt_write("x");
  host.refuse_next = true;
  crt_flush(true);
  EXPECT_EQ(host.presents, 2);
  crt_putch(8);
  crt_putch(' ');
  crt_putch(8);
  host.advance(20);
  crt_flush(false);
  EXPECT_EQ(host.presents, 3);
  EXPECT_EQ(host.last_changed_rows, 0u) << "the cells are as the last frame taken showed them";
  host.advance(20);
  crt_flush(false);
  EXPECT_EQ(host.presents, 3);
}

TEST_F(Console, VideoMemoryOfBothTextSegmentsIsTheCellArray) {
  EXPECT_EQ(video_memory(0xB800), video_cells());
  EXPECT_EQ(video_memory(0xB000), video_cells());
  EXPECT_EQ(video_memory(0xA000), nullptr);
  // A cell is a character byte followed by an attribute byte, so offset 2 is the character in
  // column 2 of row 1.
  video_memory(0xB800)[2] = 'Q';
  EXPECT_EQ(scripted::char_at(2, 1), 'Q');
}

TEST_F(Console, StartValues) {
  EXPECT_EQ(bios_cursor_shape(), 0x0607);
  EXPECT_EQ(crt_textattr(), 7);
  EXPECT_TRUE(crt_checksnow());
  crt_set_checksnow(false);
  EXPECT_FALSE(crt_checksnow());
  EXPECT_EQ(video_mode_at_start(), 3);
  platform::Board monochrome;
  monochrome.video_mode = 7;
  platform::set_board(monochrome);
  EXPECT_EQ(video_mode_at_start(), 7);
}

TEST_F(Console, ExtendedKeyReadsAsNulThenScanCode) {
  host.key('a');
  host.key(host::kExtended | 0x44);
  host.key(13);
  std::vector<int> got;
  while (crt_keypressed()) got.push_back(crt_readkey());
  // Three keys give four reads. The console must report a key pressed between the 0 and the scan
  // code, or the loop would stop with 0x44 unread.
  EXPECT_EQ(got, (std::vector<int>{'a', 0, 0x44, 13}));
}

TEST_F(Console, ReadKeyWaitsIdlyForALateKey) {
  host.key_at(5000, 'z');
  EXPECT_FALSE(crt_keypressed());
  EXPECT_EQ(crt_readkey(), 'z');
  // The wait ends in the very millisecond the key arrives, on the host's own clock.
  EXPECT_EQ(host.now_ms(), 5000u);
}

// A polling loop's wait shows the screen and honours a stop request;
// asking for a key only asks.
TEST_F(Console, PollingHonoursAStopRequestAndShowsTheScreen) {
  crt_screen_begin();
  crt_write("x");
  EXPECT_FALSE(crt_keypressed());
  EXPECT_EQ(host.presents, 0);
  platform::idle();
  EXPECT_EQ(host.presents, 1);
  host.stop = true;
  EXPECT_FALSE(crt_keypressed());
  EXPECT_THROW(platform::idle(), Halt);
}

}  // namespace
