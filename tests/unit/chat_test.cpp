// Chat between the sysop and the caller: the split screen with each
// half's word wrap and scrolling, the line chat's margin wrap, and the
// screen put back when the sysop ends it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "door_session.h"
#include "platform/console.h"
#include "scripted_door/scripted_door.h"
#include "zddoor/kit.h"

namespace {

using door_session::host;
using door_session::row_text;
using namespace zddoor;

using namespace door_session::keys;
constexpr char kDivider = '\xCD';

const std::string E = "\x1b";

std::string keys_returned;
void (*prepare)() = nullptr;
bool remote = false;

using door_session::Snapshot;
using door_session::take_snapshot;
Snapshot before_chat, after_chat;

// The door waits for keys; the first one it gets after chat shows where
// chat left the cursor and colour.
void wait_for_keys() {
  if (remote) door_session::go_remote();
  if (prepare) prepare();
  before_chat = take_snapshot();
  for (;;) {
    keys_returned.push_back(zdreadkey());
    if (keys_returned.size() == 1) after_chat = take_snapshot();
  }
}

void draw_door_screen() {
  zdsetcolor(14, 1);
  zdwriteln("The menu, yellow on blue");
  zdgotoxy(10, 5);
  zdsetcolor(10, 0);
  zdwrite("[1] Listings");
  zdgotoxy(1, 23);
  zdsetcolor(15, 8);
  zdwrite("Your choice: ");
}

std::string repeat(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

class Chat : public ::testing::Test {
 protected:
  Chat() {
    keys_returned.clear();
    prepare = nullptr;
    remote = false;
  }
  int run() { return door_session::run_local(*host_, scratch_, wait_for_keys); }
  // F10, then the sysop's keys.
  void sysop_types(const std::string& keys, int last_key) {
    host_->key(F10);
    host_->keys(keys);
    host_->key(last_key);
  }
  std::unique_ptr<scripted::Host> host_ = std::make_unique<scripted::Host>();
  door_session::Scratch scratch_;
};

void expect_split_screen_layout() {
  EXPECT_EQ(scripted::screen_row(11), repeat(kDivider, 32) + "[ Chat Mode ]" + repeat(kDivider, 35));
  for (int col = 1; col <= 80; ++col) {
    const bool title = col >= 34 && col <= 44;
    EXPECT_EQ(scripted::attr_at(col, 11), title ? 0x0A : 0x0E) << col;
  }
}

TEST_F(Chat, SplitScreenDrawsItsDividerAndTheSysopTypesInWhiteAtTheTop) {
  prepare = draw_door_screen;
  sysop_types("Hi", F9);
  EXPECT_EQ(run(), 0);
  expect_split_screen_layout();
  EXPECT_EQ(row_text(1), "Hi");
  EXPECT_EQ(scripted::attr_at(1, 1), 0x0F);
  for (int row = 2; row <= 23; ++row) {
    if (row == 11) continue;
    EXPECT_EQ(row_text(row), "") << row;
  }
  EXPECT_TRUE(chat);  // F9 ended the door in the middle of the chat
}

TEST_F(Chat, SplitScreenIsUsedWithPositioningEvenWithAnsiOff) {
  prepare = [] { ansicolor = false; };
  sysop_types("Hi", F9);
  EXPECT_EQ(run(), 0);
  expect_split_screen_layout();
  EXPECT_EQ(row_text(1), "Hi");
  EXPECT_EQ(scripted::attr_at(1, 1), 0x0F);
}

TEST_F(Chat, SysopWordWrapAndBackspace) {
  struct Case {
    const char* name;
    std::string keys;
    std::string row1, row2, row3;
  };
  const Case cases[] = {
      {"79 characters without a blank, then one more", repeat('a', 79) + "Z", repeat('a', 79), "Z", ""},
      {"the last word moves down", repeat('x', 74) + " tail" + "Z!", repeat('x', 74), "tailZ!", ""},
      {"a blank in column 79 starts a row and is not written", repeat('x', 78) + " \rZ", repeat('x', 78), "",
       "Z"},
      {"a blank in column 80 starts a row and is not written", repeat('x', 79) + " \rZ", repeat('x', 79), "",
       "Z"},
      {"ENTER starts the next row", "ab\rcd", "ab", "cd", ""},
      {"backspace erases, never past column 1", "ab\b\b\bc\rX\b\bY", "c", "Y", ""},
      {"form feed is ignored", "a\fb", "ab", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_ = std::make_unique<scripted::Host>();
    sysop_types(c.keys, F9);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(row_text(1), c.row1);
    EXPECT_EQ(row_text(2), c.row2);
    EXPECT_EQ(row_text(3), c.row3);
    EXPECT_EQ(row_text(4), "");
  }
}

TEST_F(Chat, NewLineAfterTheTenthRowShowsTheLastFourAtTheTop) {
  sysop_types("1\r2\r3\r4\r5\r6\r7\r8\r9\r10\rX", F9);
  EXPECT_EQ(run(), 0);
  const char* rows[] = {"7", "8", "9", "10", "X", "", "", "", "", ""};
  for (int row = 1; row <= 10; ++row) EXPECT_EQ(row_text(row), rows[row - 1]) << row;
  for (int row = 1; row <= 5; ++row) EXPECT_EQ(scripted::attr_at(1, row), 0x0F) << row;
  expect_split_screen_layout();
}

TEST_F(Chat, SysopKeysActDuringChat) {
  sysop_types("", F6);
  host_->keys("a");
  host_->key(F9);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(minutesleft, 55);
  EXPECT_EQ(row_text(1), "a");
}

TEST_F(Chat, EscPutsTheDoorScreenCursorAndColourBack) {
  for (bool ansi : {true, false}) {
    SCOPED_TRACE(ansi ? "ANSI on" : "ANSI off");
    host_ = std::make_unique<scripted::Host>();
    keys_returned.clear();
    prepare = ansi ? draw_door_screen : [] {
      ansicolor = false;
      zdwriteln("The menu");
      zdwrite("Your choice: ");
    };
    sysop_types("hello there\r", 27);
    host_->keys("k");
    host_->key(F9);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(keys_returned, "k");
    EXPECT_FALSE(chat);
    for (int row = 1; row <= 23; ++row) {
      for (int col = 1; col <= (row == 23 ? 78 : 80); ++col) {
        const int at = platform::cell_offset(col, row);
        ASSERT_EQ(after_chat.cells[at], before_chat.cells[at]) << col << "," << row;
        ASSERT_EQ(after_chat.cells[at + 1], before_chat.cells[at + 1]) << col << "," << row;
      }
    }
    EXPECT_EQ(after_chat.x, before_chat.x);
    EXPECT_EQ(after_chat.y, before_chat.y);
    EXPECT_EQ(after_chat.attr, before_chat.attr);
  }
}

// chatout on a row whose 79 columns are written, the cursor in column 80.
std::string chatout_row;
char chatout_key;
void fill_row_then_chatout() {
  zdgotoxy(1, 5);
  zdwrite(String(chatout_row));
  chatout(chatout_key);
  zdwrite("|");  // where the cursor was left
}

TEST_F(Chat, ChatoutMovesTheLastWordToANewLine) {
  struct Case {
    const char* name;
    std::string row;
    char key;
    std::string row5, row6;
  };
  const Case cases[] = {
      {"a blank before the word", repeat('x', 70) + " abcdefgh", 'i', repeat('x', 70), "abcdefghi|"},
      {"a blank only in column 1 does not count", " " + repeat('x', 78), 'Z', " " + repeat('x', 78) + "Z",
       "|"},
      {"no blank: the console's own wrap", repeat('x', 79), 'Z', repeat('x', 79) + "Z", "|"},
      {"not yet at the margin", "short", 'Z', "shortZ|", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_ = std::make_unique<scripted::Host>();
    chatout_row = c.row;
    chatout_key = c.key;
    prepare = fill_row_then_chatout;
    host_->key(F9);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(row_text(5), c.row5);
    EXPECT_EQ(row_text(6), c.row6);
  }
}

// --- With a caller on the line -------------------------------------------

class ChatWithCaller : public Chat {
 protected:
  ChatWithCaller() { remote = true; }
  scripted::Caller& caller() { return host_->caller(1); }
  // What the caller has been sent, from the first occurrence of `from`.
  std::string sent_from(const std::string& from) {
    const std::string& all = caller().received;
    const std::size_t at = all.find(from);
    return at == std::string::npos ? std::string() : all.substr(at);
  }
};

TEST_F(ChatWithCaller, EachSideSwitchesColourAndCursorToItsOwnHalf) {
  host_->key(F10);
  caller().send_at(100, "x");
  host_->keys_at(200, "y");
  caller().send_at(300, "z");
  host_->key_at(400, F9);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(row_text(1), "y");
  EXPECT_EQ(scripted::attr_at(1, 1), 0x0F);
  EXPECT_EQ(row_text(12), "xz");
  EXPECT_EQ(scripted::attr_at(1, 12), 0x0B);
  EXPECT_EQ(scripted::attr_at(2, 12), 0x0B);
  EXPECT_EQ(sent_from(E + "[0;1;36;40m"),
            E + "[0;1;36;40m" + E + "[12;1Hx" + E + "[0;1;37;40m" + E + "[1;1Hy" + E + "[0;1;36;40m" + E +
                "[12;2Hz" + E + "[0;37;40m");  // the last colour is the exit handler's
}

TEST_F(ChatWithCaller, CallersNulIsWrittenEscShownAsItsGlyphAndFormFeedIgnored) {
  host_->key(F10);
  caller().send_at(100, std::string("a\f\0b\x1b", 5));
  host_->key_at(200, F9);
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(chat);
  EXPECT_EQ(sent_from(E + "[12;1H"), E + "[12;1Ha" + std::string("\0b?", 3) + E + "[0;37;40m");
  EXPECT_EQ(scripted::char_at(1, 12), 'a');
  EXPECT_EQ(row_text(12), "ab\x1b");
  expect_split_screen_layout();
}

// The caller's bytes draw only in the caller's half, on both screens: a
// caller who sends the sequences that clear the screen and move to its top
// does not wipe the sysop's half or write into it, wherever the ESC stands
// (typed, carried down by the word wrap, or shown again when the half
// scrolls).
TEST_F(ChatWithCaller, CallersSequencesDrawNothingOutsideTheCallersHalf) {
  const std::string wipe = E + "[2J" + E + "[1;1H" + E + "[0;31;47mgotcha";
  const struct {
    const char* name;
    std::string typed;
    int row;  // where "gotcha" ends up in the caller's half
  } cases[] = {
      {"typed", wipe, 12},
      {"carried down by the word wrap", repeat('w', 70) + " " + wipe, 13},
      {"shown again when the half scrolls", "1\r2\r3\r4\r5\r6\r" + wipe + "\r8\r9\r10\r", 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host_ = std::make_unique<scripted::Host>();
    caller().received.clear();
    host_->key(F10);
    host_->keys_at(50, "sysop here");
    caller().send_at(100, c.typed);
    host_->key_at(200, F9);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(row_text(1), "sysop here");
    EXPECT_EQ(scripted::attr_at(1, 1), 0x0F);
    expect_split_screen_layout();
    EXPECT_NE(row_text(c.row).find("\x1b[1;1H\x1b[0;31;47mgotcha"), std::string::npos) << row_text(c.row);
    const std::string echoed = sent_from(E + "[0;1;36;40m");
    EXPECT_EQ(echoed.substr(0, echoed.size() - 10).find(E + "[2J"), std::string::npos);
    EXPECT_NE(echoed.find("?[2J?[1;1H?[0;31;47mgotcha"), std::string::npos);
  }
}

// The caller's Backspace arrives as DEL: both screens erase, as for BS,
// and the chat's column follows.
TEST_F(ChatWithCaller, CallersDelErasesAsBackspaceOnBothScreens) {
  host_->key(F10);
  caller().send_at(100, "abcd\x7f\x7fXY");
  host_->key_at(200, F9);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(row_text(12), "abXY");
  EXPECT_EQ(sent_from(E + "[12;1H"), E + "[12;1Habcd\b \b\b \bXY" + E + "[0;37;40m");
  EXPECT_EQ(sent_from("abcd").find('\x7f'), std::string::npos);
}

TEST_F(ChatWithCaller, CallersHalfScrollsAfterItsTenthRow) {
  host_->key(F10);
  caller().send_at(100, "1\r2\r3\r4\r5\r6\r7\r8\r9\r10\rX");
  host_->key_at(200, F9);
  EXPECT_EQ(run(), 0);
  const char* rows[] = {"7", "8", "9", "10", "X", "", "", "", "", ""};
  for (int row = 12; row <= 21; ++row) EXPECT_EQ(row_text(row), rows[row - 12]) << row;
  for (int row = 12; row <= 16; ++row) EXPECT_EQ(scripted::attr_at(1, row), 0x0B) << row;
  for (int row = 1; row <= 10; ++row) EXPECT_EQ(row_text(row), "") << row;
  expect_split_screen_layout();
}

TEST_F(ChatWithCaller, CallersByteAfterASysopKeyGoesToTheCallersHalf) {
  // F6 is acted on inside the read of the sysop's key, whose next pass
  // then returns the caller's byte: it is still the caller's.
  host_->key(F10);
  host_->key_at(100, F6);
  caller().send_at(200, "c");
  host_->key_at(300, F9);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(row_text(12), "c");
  EXPECT_EQ(scripted::attr_at(1, 12), 0x0B);
  EXPECT_EQ(row_text(1), "");
  EXPECT_EQ(minutesleft, 55);
}

bool esc_pressed = false;

TEST_F(ChatWithCaller, SysopsEscPressedWhileTheCallersByteIsFetchedEndsTheChat) {
  // The ESC arrives after the chat has seen only the caller's byte (just
  // after its look for a sysop's key), while that byte is being read; the
  // read returns the sysop's key first, and it must still end the chat.
  host_->key(F10);
  caller().send_at(60000, "c");
  esc_pressed = false;
  host_->on_key_check = [](scripted::Host& h) {
    if (chat && !esc_pressed && h.now_ms() >= 60000) {
      esc_pressed = true;
      h.key(kEsc);
    }
  };
  host_->keys_at(61000, "k");
  host_->key_at(61100, F9);
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(esc_pressed);
  EXPECT_FALSE(chat);
  EXPECT_EQ(keys_returned.substr(0, 2), "ck");  // the door's own read gets the caller's byte
  EXPECT_EQ(row_text(12), "");
}

// The line chat: no ANSI in the session and no answer to the query.
class LineChat : public ChatWithCaller {
 protected:
  LineChat() {
    prepare = [] {
      ansicolor = false;
      zdwriteln("Menu");
    };
  }
};

TEST_F(LineChat, BothSidesWriteOneStreamWrappedAtTheMargin) {
  host_->key(F10);
  caller().send_at(5000, repeat('x', 70) + " abcdefghi\r");
  host_->keys_at(6000, "Hi there");
  host_->key_at(7000, F9);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(row_text(3), "Chat mode entered..........");
  EXPECT_EQ(row_text(5), repeat('x', 70));
  EXPECT_EQ(row_text(6), "abcdefghi");
  EXPECT_EQ(row_text(7), "");
  EXPECT_EQ(row_text(8), "Hi there");
  // The query went out; after it no colour or position was sent.
  const std::string after_query = sent_from(E + "[6n").substr(4);
  EXPECT_NE(caller().received.find(E + "[6n"), std::string::npos);
  EXPECT_EQ(after_query.find(E), std::string::npos);
}

// BACKSPACE goes out as it is and steps back on both screens, as a BBS
// terminal's does (the next key writes over the cell); the caller's DEL,
// which the terminal's Backspace sends, is taken as BACKSPACE.
TEST_F(LineChat, BackspaceAndTheCallersDelStepBackOnBothSides) {
  host_->key(F10);
  caller().send_at(5000, "abcd\x7f\x7fXY");
  host_->keys_at(6000, "\b\bz");
  host_->key_at(7000, F9);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(row_text(5), "abzY");
  EXPECT_EQ(sent_from("abcd"), "abcd\b\bXY\b\bz");
}

TEST_F(LineChat, EscEndsItAndRepaintsTheDoorScreenWithoutColour) {
  host_->key(F10);
  host_->keys_at(5000, "hello");
  host_->key_at(6000, 27);
  host_->keys_at(8000, "k");
  host_->key_at(9000, F9);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(keys_returned, "k");
  EXPECT_FALSE(chat);
  // A second's pause after the closing line, then the form feed and the
  // 1838 cells of the door window as they were before chat.
  const std::string ending = sent_from("\r\nChat mode ended..........\r\n");
  ASSERT_FALSE(ending.empty());
  const std::string repaint = ending.substr(std::string("\r\nChat mode ended..........\r\n").size());
  EXPECT_EQ(repaint, "\f" + std::string("Menu") + std::string(1834, ' ') + " \b");
  EXPECT_EQ(row_text(1), "Menu");
  for (int row = 2; row <= 23; ++row) EXPECT_EQ(row_text(row), "") << row;
}

void carrier_drops_during_the_shell(scripted::Host& h) { h.caller(1).dcd = false; }

TEST_F(LineChat, CarrierLossEndsTheDoorWithoutAMessage) {
  host_->env["COMSPEC"] = "/bin/sh";
  host_->on_program = carrier_drops_during_the_shell;
  host_->key(F10);
  caller().send_at(5000, "bye");
  host_->key_at(6000, host::kExtended | 0x20);  // ALT+D
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(host_->programs_run.size(), 1u);
  EXPECT_TRUE(chat);
  // Nothing was written after the shell but its own repaint: no message.
  const std::string after_shell = sent_from("Your sysop has dropped to DOS.....");
  EXPECT_EQ(after_shell.find("Carrier"), std::string::npos);
  EXPECT_NE(after_shell.find("bye"), std::string::npos);  // in the repaint
  EXPECT_EQ(after_shell.substr(after_shell.size() - 2), " \b");
}

}  // namespace
