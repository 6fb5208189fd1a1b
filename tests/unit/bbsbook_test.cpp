#include "bbsbook/bbsbook.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "door_session.h"
#include "platform/console.h"
#include "scripted_door/scripted_door.h"
#include "zddoor/zddoor.h"

namespace {

using door_session::row_text;

// The whole screen as it stood when each key was taken: what the door
// showed while it waited for that key.
class WatchedHost : public scripted::Host {
 public:
  int read_key() override {
    int k = scripted::Host::read_key();
    if (k != host::kNoKey) {
      const uint8_t* cells = platform::video_cells();
      screens.emplace_back(cells, cells + platform::kScreenBytes);
    }
    return k;
  }
  std::vector<std::vector<uint8_t>> screens;
};

// The door window as characters and attributes, row-major, 1-based access.
struct Cell {
  char c;
  uint8_t attr;
};
struct Window {
  std::array<Cell, 80 * 23> cells;
  explicit Window(uint8_t cleared) { cells.fill({' ', cleared}); }
  void put(int col, int row, const std::string& text, uint8_t attr) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      std::size_t at = static_cast<std::size_t>((row - 1) * 80 + col - 1) + i;
      cells[at] = {text[i], attr};
    }
  }
  // A text that fills whole rows from a row on, padded to the row's end;
  // an empty one is a blank row.
  void put_rows(int row, std::string text, uint8_t attr) {
    text.resize(text.empty() ? 80 : (text.size() + 79) / 80 * 80, ' ');
    put(1, row, text, attr);
  }
};

// Compares the door window of a snapshot with the expected one, naming the
// first cell that differs.
void expect_window(const std::vector<uint8_t>& screen, const Window& want) {
  for (int i = 0; i < 80 * 23; ++i) {
    const auto at = static_cast<std::size_t>(platform::cell_offset(i % 80 + 1, i / 80 + 1));
    char c = static_cast<char>(screen[at]);
    uint8_t attr = screen[at + 1];
    if (c != want.cells[i].c || attr != want.cells[i].attr) {
      ADD_FAILURE() << "cell (" << i % 80 + 1 << ", " << i / 80 + 1 << "): got '" << c << "' attr 0x"
                    << std::hex << int(attr) << ", want '" << want.cells[i].c << "' attr 0x"
                    << int(want.cells[i].attr);
      return;
    }
  }
}

std::string screen_row_of(const std::vector<uint8_t>& screen, int row) {
  std::string s;
  for (int col = 1; col <= platform::kScreenCols; ++col)
    s.push_back(static_cast<char>(screen[static_cast<std::size_t>(platform::cell_offset(col, row))]));
  return s;
}

const std::string kBoxTitle = "\"A Comprehensive List of Public & Private Bulletin Board Systems\"";
const std::string kClosingPrompt = std::string(27, ' ') + "Press [Q]uit or [M]enu...";

struct MenuEntry {
  int row;
  const char* key;
  uint8_t key_attr;
  const char* label;
  uint8_t label_attr;
};
const MenuEntry kMenu[] = {
    {12, "1", 0x8F, "Local BBS's", 0x0B},
    {13, "2", 0x0F, "U.S. Based BBS's", 0x0F},
    {14, "3", 0x0F, "Other BBS's of Interest", 0x0F},
    {15, "4", 0x0F, "OTHER", 0x0F},
    {16, "5", 0x0F, "About this [D]oor", 0x0F},
    {17, "M", 0x0A, "Main Menu", 0x0A},
    {18, "Q", 0x0D, "Quit program, Return to BBS...", 0x0D},
};

// The title screen and menu over a window cleared in the given attribute.
Window menu_window(uint8_t cleared) {
  Window w(cleared);
  const uint8_t box = 0x1E;  // yellow on blue
  w.put(1, 1, "\xC9" + std::string(78, '\xCD') + "\xBB", box);
  for (int row = 2; row <= 8; ++row) w.put(1, row, "\xBA" + std::string(78, ' ') + "\xBA", box);
  w.put(1, 9, "\xC8" + std::string(78, '\xCD') + "\xBC", box);
  w.put(37, 2, "Bbs", box);
  w.put(31, 3, "*** B O O K ***", box);
  w.put(6, 4, kBoxTitle, 0x1B);
  for (const MenuEntry& e : kMenu) {
    w.put(29, e.row, "[", 0x0E);
    w.put(30, e.row, e.key, e.key_attr);
    w.put(31, e.row, "]", 0x0E);
    w.put(33, e.row, "-", 0x0E);
    w.put(35, e.row, e.label, e.label_attr);
  }
  return w;
}

Window about_window(uint8_t cleared) {
  Window w(cleared);
  w.put_rows(1, "  This Door was created for the sole purpose to Aid the User in finding", 0x0B);
  w.put_rows(2, "Bulletin Board Systems which suit their needs and preferences beyond that of the", 0x0B);
  w.put_rows(3, "Local Bulletin Boards. If you find that any listings are OutDated, please notify", 0x0B);
  w.put_rows(4, "your SysOp so he/she can Up-Date the listings.", 0x0B);
  w.put_rows(5, "", 0x0E);
  w.put_rows(6, "We cannot guarantee the accuracy of the Listings.", 0x0E);
  w.put_rows(7, "Thank you for using Bbs Book!", 0x0A);
  for (int row = 8; row <= 10; ++row) w.put_rows(row, "", 0x0A);
  w.put_rows(11, kClosingPrompt, 0x0E);
  return w;
}

// A short listing in a colour, followed by the closing lines.
Window short_listing_window(const std::vector<std::string>& lines, uint8_t colour) {
  Window w(0x00);
  int row = 1;
  for (const std::string& l : lines) w.put(1, row++, l, colour);
  w.put_rows(row++, "", 0x0F);
  w.put_rows(row++, "", 0x0F);
  w.put_rows(row, kClosingPrompt, 0x0F);
  return w;
}

std::string numbered(const std::string& prefix, int n) {
  std::string text;
  for (int i = 1; i <= n; ++i) text += prefix + " " + std::to_string(i) + "\r\n";
  return text;
}

class ListingDoor : public ::testing::Test {
 protected:
  void SetUp() override {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    old_cwd_ = cwd;
    ASSERT_EQ(chdir(scratch_.dir().c_str()), 0);
    scratch_.write("Local.dat", numbered("local", 30));
    scratch_.write("USA.dat", numbered("usa", 2));
    scratch_.write("Other.dat", numbered("other", 1));
    scratch_.write("Misc.dat", "misc\r\n");
  }
  void TearDown() override { EXPECT_EQ(chdir(old_cwd_.c_str()), 0); }

  int run(const std::string& keys, void (*door)() = bbsbook::door_main) {
    host_.keys(keys);
    return door_session::run_local(host_, scratch_, door);
  }

  WatchedHost host_;
  door_session::Scratch scratch_;
  std::string old_cwd_;
};

TEST_F(ListingDoor, EveryPageAndTheKeysThatLeadThere) {
  ASSERT_EQ(run("Dx5m1\r234Q"), 0);
  const auto& s = host_.screens;
  ASSERT_EQ(s.size(), 10u);

  // The first drawing clears the window in the start-up colour.
  expect_window(s[0], menu_window(0x07));
  EXPECT_NE(screen_row_of(s[0], 24).find("BbsBook v1.04"), std::string::npos);
  // D is only a letter of a label; x is no key at all.
  EXPECT_EQ(s[1], s[0]);
  EXPECT_EQ(s[2], s[0]);
  expect_window(s[3], about_window(0x00));
  // The redraw clears in the black the menu left in force.
  expect_window(s[4], menu_window(0x00));

  // Page 1 of Local.dat: 23 lines, the last line end scrolled line 1 away
  // (in light grey), the prompt below in white.
  Window page(0x00);
  for (int i = 2; i <= 23; ++i) page.put(1, i - 1, "local " + std::to_string(i), 0x02);
  page.put_rows(23, "", 0x07);
  page.put(1, 23, "<S>top, <N>onstop, <ENTER> to continue", 0x0F);
  expect_window(s[5], page);

  // The rest of the listing, then the closing lines, which scroll at the
  // foot of the window; the digit acts at once from there.
  EXPECT_EQ(screen_row_of(s[6], 19), "local 30" + std::string(72, ' '));
  EXPECT_EQ(screen_row_of(s[6], 20), std::string(80, ' '));
  EXPECT_EQ(screen_row_of(s[6], 21), std::string(80, ' '));
  EXPECT_EQ(screen_row_of(s[6], 22), kClosingPrompt + std::string(28, ' '));
  EXPECT_EQ(s[6][platform::cell_offset(28, 22) + 1], 0x0F);

  expect_window(s[7], short_listing_window({"usa 1", "usa 2"}, 0x0E));
  expect_window(s[8], short_listing_window({"other 1"}, 0x0E));
  expect_window(s[9], short_listing_window({"misc"}, 0x0E));

  // Q: the name changes and one more clear.
  EXPECT_EQ(zddoor::doorname, "BbsBook v1.0");
  for (int row = 1; row <= 23; ++row) EXPECT_EQ(row_text(row), "") << row;
}

TEST_F(ListingDoor, LowerCaseQQuitsToo) {
  EXPECT_EQ(run("q"), 0);
  EXPECT_EQ(host_.screens.size(), 1u);
  EXPECT_EQ(zddoor::doorname, "BbsBook v1.0");
}

TEST_F(ListingDoor, MissingListingStillShowsTheClosingLines) {
  std::remove(scratch_.path("USA.dat").c_str());
  ASSERT_EQ(run("2Q"), 0);
  ASSERT_EQ(host_.screens.size(), 2u);
  expect_window(host_.screens[1], short_listing_window({}, 0x0E));
}

// BBSBOOK_LISTINGS names the listings' directory, with or without the
// slash at its end; unset, the current directory serves.
TEST_F(ListingDoor, ListingsComeFromTheDirectoryBbsbookListingsNames) {
  ASSERT_EQ(mkdir(scratch_.path("lists").c_str(), 0755), 0);
  scratch_.write("lists/USA.dat", numbered("elsewhere", 1));
  for (const std::string& dir : {scratch_.path("lists"), scratch_.path("lists") + "/"}) {
    host_.env["BBSBOOK_LISTINGS"] = dir;
    ASSERT_EQ(run("2Q"), 0);
    ASSERT_GE(host_.screens.size(), 2u);
    expect_window(host_.screens[1], short_listing_window({"elsewhere 1"}, 0x0E));
    host_.screens.clear();
  }
  EXPECT_EQ(bbsbook::listing_path("USA.dat"), scratch_.path("lists") + "/USA.dat");
  host_.env.erase("BBSBOOK_LISTINGS");
  EXPECT_EQ(bbsbook::listing_path("USA.dat"), "USA.dat");
}

void door_without_ansi() {
  zddoor::ansicolor = false;
  bbsbook::door_main();
}

TEST_F(ListingDoor, WithoutAnsiTheTextsFollowOneAnotherInOneColour) {
  ASSERT_EQ(run("Q", door_without_ansi), 0);
  ASSERT_EQ(host_.screens.size(), 1u);
  Window w(0x07);
  w.put(1, 1, "\xC9" + std::string(78, '\xCD') + "\xBB", 0x07);
  for (int row = 2; row <= 8; ++row) w.put(1, row, "\xBA" + std::string(78, ' ') + "\xBA", 0x07);
  w.put(1, 9, "\xC8" + std::string(78, '\xCD') + "\xBC", 0x07);
  std::string flow = "Bbs*** B O O K ***" + kBoxTitle;
  for (const MenuEntry& e : kMenu) flow += std::string("[") + e.key + "]-" + e.label;
  w.put(1, 10, flow, 0x07);
  expect_window(host_.screens[0], w);
}

}  // namespace
