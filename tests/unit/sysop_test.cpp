// The sysop's keys on the local keyboard: time adjustment, the key help,
// quitting, the drop to the command shell, and the repaint of a saved
// screen to both sides.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "door_session.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/serial_lines.h"
#include "scripted_door/scripted_door.h"
#include "zddoor/kit.h"

namespace {

using door_session::host;
using door_session::row_text;
using namespace zddoor;

using namespace door_session::keys;

const std::string E = "\x1b";

// What the door saw after each key it passed to kreadkey.
struct AfterKey {
  char returned;
  int16_t minutesleft;
  bool help;
  std::string row24, row25;
  int x, y;
  uint8_t attr;
};
std::vector<AfterKey> after_keys;
int keys_to_press = 0;
void (*prepare)() = nullptr;

void press_each_key() {
  if (prepare) prepare();
  for (int i = 0; i < keys_to_press; ++i) {
    char c = kreadkey();
    after_keys.push_back({c, minutesleft, help, scripted::screen_row(24), scripted::screen_row(25),
                          platform::crt_wherex(), platform::crt_wherey(), platform::crt_textattr()});
  }
}

// A screen for the door window: coloured text on several rows, the cursor
// and colour left somewhere in the middle.
void draw_door_screen() {
  zdsetcolor(14, 1);
  zdwriteln("Yellow on blue, the first row");
  zdsetcolor(10, 0);
  zdwrite("green");
  zdgotoxy(1, 23);
  zdsetcolor(12, 8);
  zdwrite(String(std::string(80, '#')));  // scrolls: the door window moves up a row
  zdgotoxy(30, 12);
  zdsetcolor(11, 2);
  zdwrite("cyan on green");
  zdgotoxy(7, 9);
  zdsetcolor(13, 4);
}

using door_session::Snapshot;
using door_session::take_snapshot;

class SysopKeys : public ::testing::Test {
 protected:
  SysopKeys() {
    after_keys.clear();
    keys_to_press = 0;
    prepare = nullptr;
    saved_cwd_ = getcwd(nullptr, 0);
  }
  ~SysopKeys() override {
    if (chdir(saved_cwd_) != 0) ADD_FAILURE() << "cannot return to " << saved_cwd_;
    free(saved_cwd_);
  }
  int press(std::initializer_list<int> keys) {
    for (int k : keys) host_->key(k);
    keys_to_press = static_cast<int>(keys.size());
    return door_session::run_local(*host_, scratch_, press_each_key);
  }
  std::unique_ptr<scripted::Host> host_ = std::make_unique<scripted::Host>();
  door_session::Scratch scratch_;
  char* saved_cwd_;
};

TEST_F(SysopKeys, TimeKeysMoveMinutesLeftByFiveAndShowItAtOnce) {
  EXPECT_EQ(press({F6, F6, F7, F7, F7}), 0);
  ASSERT_EQ(after_keys.size(), 5u);
  const int16_t expected[] = {55, 50, 55, 60, 65};
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(after_keys[i].returned, '\0');
    EXPECT_EQ(after_keys[i].minutesleft, expected[i]);
    EXPECT_EQ(after_keys[i].row25.substr(65, 14), "Time Left : " + std::to_string(expected[i]));
  }
}

TEST_F(SysopKeys, HomeSwitchesTheStatusLineViewClearingItEachTime) {
  EXPECT_EQ(press({HOME, HOME}), 0);
  ASSERT_EQ(after_keys.size(), 2u);
  EXPECT_TRUE(after_keys[0].help);
  std::string help24(80, ' ');
  help24.replace(1, 19, "[F6] Take 5 Minutes");
  help24.replace(29, 21, "[ALT]+[D] Drop To DOS");
  help24.replace(64, 14, "[F9] Quit Door");
  EXPECT_EQ(after_keys[0].row24, help24);  // nothing of the caller's data is left
  EXPECT_FALSE(after_keys[1].help);
  EXPECT_EQ(after_keys[1].row24.substr(0, 14), " Casey Caller ");
  EXPECT_EQ(after_keys[1].row24.find("[F6]"), std::string::npos);
  EXPECT_EQ(after_keys[1].row25.find("[F7]"), std::string::npos);
}

TEST_F(SysopKeys, OrdinaryKeysComeBackAndOtherExtendedKeysAreSwallowed) {
  prepare = [] { zdwrite("door text"); };
  // F1, F5, F8, cursor up, PAGE UP, ALT+X, then ordinary keys.
  EXPECT_EQ(
      press({host::kExtended | 0x3B, host::kExtended | 0x3F, host::kExtended | 0x42, host::kExtended | 0x48,
             host::kExtended | 0x49, host::kExtended | 0x2D, 'a', 'Z', 13, 8, 27}),
      0);
  std::string returned;
  for (const AfterKey& k : after_keys) returned.push_back(k.returned);
  EXPECT_EQ(returned, std::string("\0\0\0\0\0\0aZ\r\b\x1b", 11));
  for (const AfterKey& k : after_keys) {
    EXPECT_EQ(k.minutesleft, 60);
    EXPECT_FALSE(k.help);
  }
  EXPECT_EQ(row_text(1), "door text");
  EXPECT_EQ(row_text(11), "");
  EXPECT_TRUE(host_->programs_run.empty());
}

TEST_F(SysopKeys, F9EndsTheDoorAtOnceWithoutAMessage) {
  prepare = [] { zdwrite("still here"); };
  EXPECT_EQ(press({F9, 'a'}), 0);
  EXPECT_TRUE(after_keys.empty());
  EXPECT_EQ(row_text(1), "still here");
  for (int row = 2; row <= 23; ++row) EXPECT_EQ(row_text(row), "") << row;
  EXPECT_TRUE(host_->key_waiting());  // the key after F9 was never read
}

TEST_F(SysopKeys, F10DuringChatDoesNothing) {
  prepare = [] {
    zdwrite("menu");
    chat = true;
  };
  EXPECT_EQ(press({F10}), 0);
  ASSERT_EQ(after_keys.size(), 1u);
  EXPECT_EQ(after_keys[0].returned, '\0');
  EXPECT_EQ(row_text(1), "menu");
  EXPECT_EQ(row_text(11), "");
}

// What the shell found when it ran.
struct InShell {
  std::string row1;
  uint8_t attr;
  int suspends, resumes;
  std::string cwd;
  std::string row24, row25;
};
InShell in_shell;

void shell_changes_directory(scripted::Host& h) {
  in_shell = {row_text(1),
              scripted::attr_at(1, 1),
              h.suspends,
              h.resumes,
              "",
              scripted::screen_row(24),
              scripted::screen_row(25)};
  char* cwd = getcwd(nullptr, 0);
  in_shell.cwd = cwd;
  free(cwd);
  if (chdir("/") != 0) ADD_FAILURE() << "chdir";
}

Snapshot before_drop;
void draw_and_remember() {
  draw_door_screen();
  before_drop = take_snapshot();
}

TEST_F(SysopKeys, DropToDosRunsComspecAndPutsScreenAndDirectoryBack) {
  struct Case {
    const char* name;
    bool comspec;
  };
  for (const Case& c : {Case{"COMSPEC set", true}}) {
    SCOPED_TRACE(c.name);
    host_ = std::make_unique<scripted::Host>();
    after_keys.clear();
    in_shell = {};
    if (c.comspec) host_->env["COMSPEC"] = "/bin/sh";
    // A BBS's environment usually names a shell here: it is never run.
    host_->env["SHELL"] = "/bin/bash";
    host_->on_program = shell_changes_directory;
    prepare = draw_and_remember;
    EXPECT_EQ(press({ALT_D}), 0);
    ASSERT_EQ(after_keys.size(), 1u);
    EXPECT_EQ(after_keys[0].returned, '\0');

    if (c.comspec) {
      EXPECT_EQ(host_->programs_run, std::vector<std::string>{"/bin/sh"});
      // The shell has the terminal; the door window says how to come back.
      EXPECT_EQ(in_shell.row1, "Type EXIT to return to the door.....");
      EXPECT_EQ(in_shell.attr, 7);
      EXPECT_EQ(in_shell.suspends, 1);
      EXPECT_EQ(in_shell.resumes, 0);
      EXPECT_EQ(in_shell.cwd, saved_cwd_);
      // Neither status row is left on the sysop's terminal under the shell.
      EXPECT_EQ(in_shell.row24, std::string(80, ' '));
      EXPECT_EQ(in_shell.row25, std::string(80, ' '));
    }
    EXPECT_EQ(host_->suspends, 1);
    EXPECT_EQ(host_->resumes, 1);
    char* cwd = getcwd(nullptr, 0);
    EXPECT_STREQ(cwd, saved_cwd_);
    free(cwd);
  }
}

// With no shell named there is nothing to drop to: the sysop reads why on
// the status line for a few seconds, and the caller is sent nothing at all
// (no "dropped to DOS" while the door goes on).
struct NoteSeen {
  std::string row24_at_a, row24_at_b, row25_at_a, sent;
  int x, y;
};
NoteSeen note_seen;

void drop_without_a_shell() {
  door_session::go_remote();
  draw_door_screen();
  platform::serial_flush();
  host->caller(1).received.clear();
  zdreadkey();  // ALT+D, then 'a'
  note_seen.row24_at_a = scripted::screen_row(24);
  note_seen.row25_at_a = scripted::screen_row(25);
  note_seen.x = platform::crt_wherex();
  note_seen.y = platform::crt_wherey();
  zdreadkey();  // 'b', once the note's time is up
  note_seen.row24_at_b = scripted::screen_row(24);
  platform::serial_flush();
  note_seen.sent = host->caller(1).received;
}

TEST_F(SysopKeys, DropToDosWithoutComspecTellsTheSysopAndSendsTheCallerNothing) {
  host_->env["SHELL"] = "/bin/bash";  // never run in its place
  host_->key(ALT_D);
  host_->key_at(1000, 'a');
  host_->key_at(10 * 1000, 'b');
  note_seen = {};
  EXPECT_EQ(door_session::run_local(*host_, scratch_, drop_without_a_shell), 0);
  EXPECT_TRUE(host_->programs_run.empty());
  EXPECT_EQ(host_->suspends, 0);
  EXPECT_EQ(note_seen.row24_at_a, " no shell: COMSPEC is not set" + std::string(51, ' '));
  EXPECT_EQ(note_seen.row25_at_a.substr(1, 15), "Security Level:");  // the second row as it was
  EXPECT_EQ(note_seen.x, 7);
  EXPECT_EQ(note_seen.y, 9);
  // The note has gone after a few seconds, with the caller's data back.
  EXPECT_EQ(note_seen.row24_at_b.substr(0, 14), " Casey Caller ");
  EXPECT_EQ(note_seen.row24_at_b.find("COMSPEC"), std::string::npos);
  EXPECT_EQ(note_seen.sent, "");
}

// After the drop every cell of rows 1 to 22 and 78 of row 23 are as before,
// the blank of the closing blank-and-backspace stands in column 79, and the
// cursor and colour are back.
TEST_F(SysopKeys, DropToDosRepaintsTheDoorWindowAndPutsTheCursorBack) {
  host_->env["COMSPEC"] = "/bin/sh";
  prepare = draw_and_remember;
  EXPECT_EQ(press({ALT_D}), 0);
  ASSERT_EQ(after_keys.size(), 1u);
  EXPECT_EQ(after_keys[0].x, 7);
  EXPECT_EQ(after_keys[0].y, 9);
  EXPECT_EQ(after_keys[0].attr, 0x4D);
  EXPECT_EQ(before_drop.attr, 0x4D);
  const uint8_t* cells = platform::video_cells();
  for (int row = 1; row <= 23; ++row) {
    for (int col = 1; col <= (row == 23 ? 78 : 80); ++col) {
      const int at = platform::cell_offset(col, row);
      ASSERT_EQ(cells[at], before_drop.cells[at]) << col << "," << row;
      ASSERT_EQ(cells[at + 1], before_drop.cells[at + 1]) << col << "," << row;
    }
  }
  EXPECT_EQ(scripted::char_at(79, 23), ' ');
  EXPECT_EQ(scripted::attr_at(79, 23), 0x4D);
}

void shell_removes_the_directory(scripted::Host&) {
  char* cwd = getcwd(nullptr, 0);
  if (chdir("/") != 0 || rmdir(cwd) != 0) ADD_FAILURE() << "cannot remove " << cwd;
  free(cwd);
}

std::string door_dir;
void enter_door_dir() {
  if (chdir(door_dir.c_str()) != 0) ADD_FAILURE() << "cannot enter " << door_dir;
}

TEST_F(SysopKeys, DirectoryGoneAfterTheShellIsAFatalError) {
  door_dir = scratch_.path("node1");
  ASSERT_EQ(mkdir(door_dir.c_str(), 0700), 0);
  host_->env["COMSPEC"] = "/bin/sh";
  host_->on_program = shell_removes_the_directory;
  prepare = enter_door_dir;
  EXPECT_EQ(press({ALT_D}), 1);
  EXPECT_TRUE(after_keys.empty());
}

std::string deep_dir;
void enter_deep_dir() {
  if (chdir(deep_dir.c_str()) != 0) ADD_FAILURE() << "cannot enter " << deep_dir;
}

// A directory deeper than a DOS string holds is entered again in full.
TEST_F(SysopKeys, StartDirectoryLongerThanADosStringIsEnteredAgain) {
  deep_dir = scratch_.path("node1");
  ASSERT_EQ(mkdir(deep_dir.c_str(), 0700), 0);
  for (char c : {'a', 'b', 'c'}) {
    deep_dir += "/" + std::string(100, c);
    ASSERT_EQ(mkdir(deep_dir.c_str(), 0700), 0);
  }
  ASSERT_GT(deep_dir.size(), 300u);
  host_->env["COMSPEC"] = "/bin/sh";
  host_->on_program = shell_changes_directory;
  prepare = enter_deep_dir;
  EXPECT_EQ(press({ALT_D}), 0);
  EXPECT_EQ(after_keys.size(), 1u);
  char* cwd = getcwd(nullptr, 0);
  EXPECT_EQ(std::string(cwd), deep_dir);
  free(cwd);
}

// A saved screen of blanks in attribute 0 with a few marked cells.
struct Mark {
  int col, row;
  char c;
  uint8_t attr;
};
uint8_t saved_screen[platform::kScreenBytes];
std::string repaint_bytes;
void repaint_to_caller() {
  door_session::go_remote();
  host->caller(1).received.clear();
  repaint_saved_screen(saved_screen);
  platform::serial_pump();
  repaint_bytes = host->caller(1).received;
}

TEST_F(SysopKeys, RepaintSendsTheDoorWindowWithColourOnlyWhereItChanges) {
  const std::string blanks_to_row23 = std::string(78 + 21 * 80 + 77, ' ');
  struct Case {
    const char* name;
    bool ansi;
    std::vector<Mark> marks;
    std::string expected;
  };
  const std::vector<Mark> marked = {
      {1, 1, 'H', 7},      {2, 1, 'i', 7},      {78, 23, 'Z', 0x0E},
      {79, 23, 'Q', 0x4F}, {80, 23, 'R', 0x4F}, {1, 24, 'S', 0x70},
  };
  const Case cases[] = {
      {"ANSI on", true, marked, E + "[0;37;40mHi" + E + "[0;30;40m" + blanks_to_row23 + E + "[0;1;33;40mZ"},
      {"ANSI off", false, marked, "Hi" + blanks_to_row23 + "Z"},
      {"first cell in attribute 0 needs no colour", true, {{1, 1, 'A', 0}}, "A" + std::string(1837, ' ')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_ = std::make_unique<scripted::Host>();
    for (int i = 0; i < platform::kScreenBytes; i += platform::kCellBytes) {
      saved_screen[i] = ' ';
      saved_screen[i + 1] = 0;
    }
    for (const Mark& m : c.marks) {
      saved_screen[platform::cell_offset(m.col, m.row)] = static_cast<uint8_t>(m.c);
      saved_screen[platform::cell_offset(m.col, m.row) + 1] = m.attr;
    }
    prepare = c.ansi ? repaint_to_caller : [] {
      ansicolor = false;
      repaint_to_caller();
    };
    EXPECT_EQ(press({}), 0);
    EXPECT_EQ(repaint_bytes, c.expected);
  }
}

std::string caller_before_shell;
// Nothing sends while the shell runs: the notice must be out before it.
void note_what_the_caller_has(scripted::Host& h) { caller_before_shell = h.caller(1).received; }

TEST_F(SysopKeys, CallerReadsTheNoticeDuringTheShellAndGetsTheScreenBack) {
  host_->env["COMSPEC"] = "/bin/sh";
  host_->on_program = note_what_the_caller_has;
  prepare = [] {
    door_session::go_remote();
    zdwrite("menu");
    platform::serial_pump();
    host->caller(1).received.clear();
  };
  EXPECT_EQ(press({ALT_D}), 0);
  EXPECT_EQ(caller_before_shell, E + "[0;1;33;40m" + E + "[0;37;40m\r\n" + E +
                                     "[0;1;33;40mYour sysop has dropped to DOS....." + E + "[0;37;40m\r\n" +
                                     E + "[0;1;33;40m");
  // Then the colour before, the clear, the repaint, a blank and backspace,
  // and the cursor where it was.
  const std::string after = host_->caller(1).received.substr(caller_before_shell.size());
  const std::string head = E + "[0;37;40m" + E + "[2J" + E + "[0;37;40mmenu";
  EXPECT_EQ(after.substr(0, head.size()), head);
  // The exit handler's colour comes last.
  const std::string tail = std::string(77, ' ') + E + "[0;37;40m \b" + E + "[1;5H" + E + "[0;37;40m";
  ASSERT_GE(after.size(), tail.size());
  EXPECT_EQ(after.substr(after.size() - tail.size()), tail);
}

}  // namespace
