// The status line on rows 24 and 25: both views with their field
// positions, painting over or clearing, and the door's cursor, colour,
// window and cursor shape kept.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "platform/host_seam.h"
#include "platform/state.h"
#include "scripted_door/scripted_door.h"
#include "zddoor/kit.h"

namespace {

using namespace zddoor;

// An 80-column row with each text placed at its column.
std::string placed(std::vector<std::pair<int, std::string>> pieces) {
  // Columns count from 1 and the string from 0, hence col - 1. A later piece overwrites an earlier
  // one. A piece must end by column 80, or the row grows longer and can no longer equal a screen
  // row.
  std::string row(80, ' ');
  for (const auto& [col, text] : pieces) row.replace(static_cast<std::size_t>(col - 1), text.size(), text);
  return row;
}

class StatusLine : public ::testing::Test {
 protected:
  StatusLine() {
    // The reset comes first, since it would undo the values set below. The window is opened to all
    // 25 rows before clearing, because clearing covers just the current window; then it shrinks to
    // the door's 23 rows.
    platform::reset_all_state();
    platform::attach_host(host);
    platform::crt_window(1, 1, 80, 25);
    platform::crt_clrscr();
    platform::crt_window(1, 1, 80, 23);
    timeonh = 10;  // the scripted clock starts at 10:00:00
    username = "Ada Lovelace";
    doorname = "BbsBook";
    seclevel = 110;
  }
  // The caller has been on for this many minutes.
  void on_for(int minutes) { host.advance(static_cast<uint64_t>(minutes) * 60000); }
  // Made before the constructor's body runs, so it can be attached there.
  scripted::Host host;
};

TEST_F(StatusLine, SessionViewPlacesEachField) {
  struct Case {
    int32_t baud;
    int16_t left;
    int minutes_on;
    std::string speed;
    std::string time_on, time_left;
  };
  // Time left is the minutes allowed less the minutes on: 60 - 9 = 51, and 10 - 15 = -5 once the
  // caller is over time. Both numbers are padded on the left to three places.
  const Case cases[] = {
      {0, 60, 9, "(LOCAL)", "  9", " 51"},
      {2400, 60, 0, "(2400)", "  0", " 60"},
      {115200, 10, 15, "(115200)", " 15", " -5"},
      {9600, 200, 120, "(9600)", "120", " 80"},
  };
  for (const Case& c : cases) {
    baudrate = c.baud;
    minutesleft = c.left;
    host.advance_to(10, c.minutes_on, 0);
    display_status_line(true);
    // The speed is centred on column 55, with the half rounded down: "(LOCAL)" has 7 characters
    // and starts at 55 - 3 = 52, "(115200)" has 8 and starts at 51.
    const int speed_col = 55 - static_cast<int>(c.speed.size()) / 2;
    EXPECT_EQ(scripted::screen_row(24),
              placed({{2, "Ada Lovelace "}, {37, "BbsBook"}, {66, "Time On  : " + c.time_on}}))
        << c.baud;
    EXPECT_EQ(scripted::screen_row(25), placed({{2, "Security Level: 110"},
                                                {33, "[HOME] For Help"},
                                                {speed_col, c.speed},
                                                {66, "Time Left :" + c.time_left}}))
        << c.baud;
    for (int col = 1; col <= 80; ++col) {
      // 112 is 7 * 16 + 0, black on light grey. Each column is checked, so the blanks between
      // fields must have the colour too.
      EXPECT_EQ(scripted::attr_at(col, 24), 112) << col;
      EXPECT_EQ(scripted::attr_at(col, 25), 112) << col;
    }
  }
}

TEST_F(StatusLine, TwentyFourHundredStandsAtColumnFiftyTwo) {
  baudrate = 2400;
  display_status_line(true);
  // Index 51 is column 52. The number is written out here, so this test does not lean on the
  // formula used above.
  EXPECT_EQ(scripted::screen_row(25).substr(51, 6), "(2400)");
}

TEST_F(StatusLine, EmptyDoorNameLeavesTheMiddleBlank) {
  doorname = "";
  display_status_line(true);
  EXPECT_EQ(scripted::screen_row(24), placed({{2, "Ada Lovelace "}, {66, "Time On  :   0"}}));
}

TEST_F(StatusLine, TooWideValuesNeverReachColumnEighty) {
  minutesleft = -1200;
  username = std::string(120, 'n');
  doorname = std::string(200, 'd');
  display_status_line(true);
  // The field keeps its right end. Normally 14 characters fill columns 66 to 79; -1200 needs 16,
  // so the field starts at 64 and still leaves column 80 blank.
  EXPECT_EQ(scripted::screen_row(25).substr(63, 17), "Time Left :-1200 ");
  EXPECT_EQ(scripted::screen_row(24).substr(65), "Time On  :   0 ");
  // The long name fills columns 2 to 65 and is cut off where the time field begins. None of the
  // door name shows there.
  EXPECT_EQ(scripted::screen_row(24).substr(1, 64), std::string(64, 'n'));
  EXPECT_EQ(scripted::screen_row(25).substr(1, 19), "Security Level: 110");  // nothing scrolled
}

TEST_F(StatusLine, HelpViewAndSwitchingClearsTheOtherView) {
  display_status_line(true);
  // The first paint leaves the session view on the screen, so the rows below match only if the
  // second paint clears it.
  help = true;
  display_status_line(true);
  EXPECT_EQ(scripted::screen_row(24),
            placed({{2, "[F6] Take 5 Minutes"}, {30, "[ALT]+[D] Drop To DOS"}, {65, "[F9] Quit Door"}}));
  EXPECT_EQ(scripted::screen_row(25), placed({{2, "[F7] Give 5 Minutes"}, {30, "[F10] Chat Mode"}}));
}

TEST_F(StatusLine, PaintingWithoutClearKeepsEarlierCharacters) {
  help = true;
  display_status_line(true);
  help = false;
  display_status_line(false);
  const std::string row24 = scripted::screen_row(24);
  // The name and its blank cover columns 2 to 14. Column 15 still holds the 14th character of the
  // help text, the i of "Minutes".
  EXPECT_EQ(row24.substr(0, 15), " Ada Lovelace i");  // "[F6] Take 5 Minutes" shows through
  // "[F9] Quit Door" began at column 65 and the time field begins at 66, so the bracket is left
  // standing.
  EXPECT_EQ(row24.substr(64, 15), "[Time On  :   0");
}

TEST_F(StatusLine, DoorCursorColourAndWindowAreKept) {
  struct Case {
    int left, top, right, bottom;  // window before the paint
    int col, row;
  };
  // Whatever window was set, the paint leaves the door's window of rows 1 to 23. The cursor is
  // kept as numbers within the window, not as a place on the screen: 3, 4 in the window at 10, 5
  // is screen column 12, row 8, but afterwards it is column 3, row 4.
  const Case cases[] = {
      {1, 1, 80, 23, 80, 23}, {1, 1, 80, 23, 1, 1}, {1, 24, 80, 25, 5, 2}, {10, 5, 20, 8, 3, 4}};
  for (const Case& c : cases) {
    platform::crt_window(c.left, c.top, c.right, c.bottom);
    platform::crt_gotoxy(c.col, c.row);
    platform::crt_set_textattr(0x9E);
    display_status_line(true);
    EXPECT_EQ(platform::crt_window_top(), 1);
    EXPECT_EQ(platform::crt_window_bottom(), 23);
    EXPECT_EQ(platform::crt_window_left(), 1);
    EXPECT_EQ(platform::crt_window_right(), 80);
    EXPECT_EQ(platform::crt_wherex(), c.col);
    EXPECT_EQ(platform::crt_wherey(), c.row);
    EXPECT_EQ(platform::crt_textattr(), 0x9E);
  }
}

TEST_F(StatusLine, CursorShapeIsReadOnceAndRestored) {
  platform::bios_set_cursor_shape(0x0B, 0x0C);
  display_status_line(true);
  // The first value is the high byte and the second the low byte.
  EXPECT_EQ(platform::bios_cursor_shape(), 0x0B0C);
  platform::bios_set_cursor_shape(0x01, 0x02);
  display_status_line(false);
  // The first paint remembered 0x0B0C, and the second puts that back, not the 0x0102 set in
  // between.
  EXPECT_EQ(platform::bios_cursor_shape(), 0x0B0C);
}

TEST_F(StatusLine, NothingWhenTheStatusLineIsOff) {
  statusline = false;
  platform::bios_set_cursor_shape(0x01, 0x02);
  display_status_line(true);
  EXPECT_EQ(scripted::screen_row(24), std::string(80, ' '));
  // The shape stays as set, so a paint that is switched off does not touch the cursor either.
  EXPECT_EQ(platform::bios_cursor_shape(), 0x0102);
}

// What the door saw of the screen when it started.
struct AtDoorStart {
  std::string row24;
  int window_bottom = 0, attr = 0;
};
// Global because a door takes no arguments. The test reads it after the run, when the exit handler
// has already cleared these rows.
AtDoorStart at_door_start;

void door_that_draws() {
  // The screen is recorded before the door draws or sets a colour, so the values are those
  // start-up left.
  at_door_start = {scripted::screen_row(24), platform::crt_window_bottom(), platform::crt_textattr()};
  zdsetcolor(14, 1);
  zdwrite("menu");
}

TEST(StatusLineAtStartAndEnd, StartUpPaintsItAndTheExitHandlerClearsIt) {
  scripted::Host host;
  std::string cfg = testing::TempDir() + "statusline_door.cfg";
  FILE* f = std::fopen(cfg.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // The second line is empty and there is no rate line; a local logon accepts both.
  std::fputs("GAP\r\n\r\nBBS\r\nSysop\r\n", f);
  std::fclose(f);
  host.line("Ada");
  ASSERT_EQ(scripted::run(host, {cfg.c_str(), "/L"}, door_that_draws), 0);
  std::remove(cfg.c_str());
  EXPECT_EQ(at_door_start.row24.substr(0, 5), " Ada ");
  EXPECT_EQ(at_door_start.window_bottom, 23);
  EXPECT_EQ(at_door_start.attr, 7);
  EXPECT_FALSE(platform::crt_checksnow());
  // The exit handler leaves the door window as it was and clears rows 24-25.
  EXPECT_EQ(scripted::screen_row(1).substr(0, 4), "menu");
  // Colour 14 on 1 is 1 * 16 + 14 = 30, so the door's text keeps its colour through the exit
  // handler.
  EXPECT_EQ(scripted::attr_at(1, 1), 30);
  EXPECT_EQ(scripted::screen_row(2), std::string(80, ' '));  // start-up reports were cleared
  for (int row = 24; row <= 25; ++row) {
    EXPECT_EQ(scripted::screen_row(row), std::string(80, ' ')) << row;
    EXPECT_EQ(scripted::attr_at(1, row), 7) << row;
  }
  EXPECT_EQ(platform::crt_window_top(), 24);
  EXPECT_EQ(platform::crt_wherex(), 1);
  EXPECT_EQ(platform::crt_wherey(), 1);
  EXPECT_EQ(platform::crt_textattr(), 7);
  EXPECT_TRUE(host.screen_ended);
}

}  // namespace
