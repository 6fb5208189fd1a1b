#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "door_session.h"
#include "platform/console.h"
#include "scripted_door/scripted_door.h"
#include "zddoor/kit.h"

namespace {

using door_session::host;
using door_session::row_text;
using namespace zddoor;

// The prompt is 38 characters long, which is why the colour and erasure checks look at column 38,
// its last cell.
const std::string kPrompt = "<S>top, <N>onstop, <ENTER> to continue";

// The case the door function shows, and what it saw afterwards.
std::string file_for_case;
int16_t lines_for_case = 0;
bool remote_for_case = false;
bool display_returned = false;
int cursor_row_after = 0;
int keys_left_after = 0;
int16_t foreground_after = 0;
std::string status_row_after;

void show_file() {
  if (remote_for_case) door_session::go_remote();
  zdsetcolor(2, 0);
  zddisplayfilelines(String(file_for_case), lines_for_case);
  display_returned = true;
  cursor_row_after = platform::crt_wherey();
  foreground_after = zdgetforeground();
  status_row_after = scripted::screen_row(24);
  while (host->read_key() != host::kNoKey) ++keys_left_after;
}

std::string numbered_lines(int n) {
  std::string text;
  for (int i = 1; i <= n; ++i) text += "line " + std::to_string(i) + "\r\n";
  return text;
}

class DisplayFile : public ::testing::Test {
 protected:
  // Shows a file (nullptr: a file that does not exist) with the keys typed.
  int show(const std::string* content, int16_t lines, const std::string& keys, bool remote = false) {
    host_ = std::make_unique<scripted::Host>();
    file_for_case = scratch_.path("listing.dat");
    std::remove(file_for_case.c_str());
    if (content) scratch_.write("listing.dat", *content);
    lines_for_case = lines;
    remote_for_case = remote;
    display_returned = false;
    cursor_row_after = 0;
    keys_left_after = 0;
    host_->keys(keys);
    return door_session::run_local(*host_, scratch_, show_file);
  }
  scripted::Host& host() { return *host_; }

  std::unique_ptr<scripted::Host> host_;
  door_session::Scratch scratch_;
};

std::vector<std::string> door_window_rows() {
  std::vector<std::string> rows;
  // Rows 24 and 25 are left out. Blank rows are dropped only at the end, so an empty line within
  // the listing still counts.
  for (int row = 1; row <= 23; ++row) rows.push_back(row_text(row));
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

TEST_F(DisplayFile, PagesFollowTheKeysAtThePrompt) {
  struct Case {
    const char* name;
    std::string content;
    int16_t lines;
    std::string keys;
    std::vector<std::string> rows;
    int cursor_row;
    int keys_left;
  };
  const Case cases[] = {
      {"ENTER continues, other keys are ignored",
       numbered_lines(5),
       2,
       "xq\r\r",
       {"line 1", "line 2", "line 3", "line 4", "line 5"},
       6,
       0},
      {"a page that ends the file still prompts",
       numbered_lines(4),
       2,
       "\r\rz",
       {"line 1", "line 2", "line 3", "line 4"},
       5,
       1},
      {"lower-case n shows the rest without pausing",
       numbered_lines(7),
       2,
       "nz",
       {"line 1", "line 2", "line 3", "line 4", "line 5", "line 6", "line 7"},
       8,
       1},
      {"capital N as well", numbered_lines(3), 1, "Nz", {"line 1", "line 2", "line 3"}, 4, 1},
      {"zero lines a page never prompts", numbered_lines(3), 0, "z", {"line 1", "line 2", "line 3"}, 4, 1},
      {"negative lines a page shows nothing", numbered_lines(3), -1, "z", {}, 1, 1},
      {"an empty file is one empty line", "", 0, "", {}, 2, 0},
      {"Ctrl-Z ends the text", "a\r\nb\x1a\r\nc\r\n", 0, "", {"a", "b"}, 3, 0},
      {"LF line ends, as a Linux editor saves the file",
       "a\nb\n\nc\r\nd\n",
       0,
       "",
       {"a", "b", "", "c", "d"},
       6,
       0},
      {"a long LF line is shown whole and the next one follows",
       std::string(300, 'a') + "\nnext\n",
       0,
       "",
       {std::string(80, 'a'), std::string(80, 'a'), std::string(80, 'a'), std::string(60, 'a'), "next"},
       6,
       0},
      {"a long CR LF line is shown whole",
       std::string(300, 'a') + "\r\nnext\r\n",
       0,
       "",
       {std::string(80, 'a'), std::string(80, 'a'), std::string(80, 'a'), std::string(60, 'a'), "next"},
       6,
       0},
      {"pages are counted by the file's line ends, not by rows",
       std::string(200, 'a') + "\r\n" + std::string(200, 'b') + "\r\n" + std::string(200, 'c') + "\r\n",
       2,
       "sz",
       {std::string(80, 'a'), std::string(80, 'a'), std::string(40, 'a'), std::string(80, 'b'),
        std::string(80, 'b'), std::string(40, 'b'), kPrompt},
       7,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(show(&c.content, c.lines, c.keys), 0);
    EXPECT_TRUE(display_returned);
    EXPECT_EQ(door_window_rows(), c.rows);
    EXPECT_EQ(cursor_row_after, c.cursor_row);
    EXPECT_EQ(keys_left_after, c.keys_left);
  }
}

TEST_F(DisplayFile, StopLeavesTheWhitePromptAndSkipsTheRest) {
  for (const char* stop : {"s", "S"}) {
    SCOPED_TRACE(stop);
    const std::string content = numbered_lines(5);
    EXPECT_EQ(show(&content, 2, std::string("\x1b") + stop + "z"), 0);
    EXPECT_EQ(door_window_rows(), (std::vector<std::string>{"line 1", "line 2", kPrompt}));
    EXPECT_EQ(scripted::attr_at(1, 1), 0x02);
    EXPECT_EQ(scripted::attr_at(1, 3), 0x0F);
    EXPECT_EQ(scripted::attr_at(38, 3), 0x0F);
    EXPECT_EQ(keys_left_after, 1);
    // The colour of the listing is back in force after the prompt.
    EXPECT_EQ(foreground_after, 2);
  }
}

TEST_F(DisplayFile, ErasedPromptLeavesTheNextLineInTheListingColour) {
  const std::string content = numbered_lines(3);
  EXPECT_EQ(show(&content, 2, "\r"), 0);
  EXPECT_EQ(row_text(3), "line 3");
  EXPECT_EQ(scripted::attr_at(1, 3), 0x02);
  // Beyond the line's text the prompt's cells were blanked by the erasure.
  EXPECT_EQ(scripted::char_at(38, 3), ' ');
}

// The rows that a line of text leaves in the door window after a line end
// and the lines after it, as 80 columns wrap it (a full last row wraps to
// a row of its own before the line end), trailing empty rows left out.
std::vector<std::string> wrapped_rows(const std::string& line, const std::vector<std::string>& after) {
  std::vector<std::string> rows;
  for (std::size_t at = 0; at < line.size(); at += 80) rows.push_back(line.substr(at, 80));
  if (line.size() % 80 == 0) rows.push_back("");
  rows.insert(rows.end(), after.begin(), after.end());
  rows.push_back("");  // the cursor's row
  if (rows.size() > 23) rows.erase(rows.begin(), rows.end() - 23);
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

// Each row of the wrapped text a letter of its own, so a row lost or
// repeated shows.
std::string lettered_line(std::size_t size) {
  std::string line;
  for (std::size_t i = 0; i < size; ++i) line.push_back(static_cast<char>('a' + i / 80 % 26));
  return line;
}

TEST_F(DisplayFile, ALineOfAnyLengthIsSentAndDrawnWhole) {
  struct Case {
    const char* name;
    std::size_t size;
    std::string line_end;
    std::vector<std::string> after;
  };
  const Case cases[] = {
      {"300 bytes", 300, "\r\n", {"next"}},
      {"100 000 bytes, the last row full", 100000, "\r\n", {"next"}},
      {"a file of one line and no line end", 2366, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string line = lettered_line(c.size);
    std::string content = line + c.line_end;
    for (const std::string& a : c.after) content += a + "\r\n";
    EXPECT_EQ(show(&content, 0, "", true), 0);
    EXPECT_TRUE(display_returned);
    EXPECT_EQ(door_window_rows(), wrapped_rows(line, c.after));
    // The caller gets the line as it is, then the line end in light grey.
    const std::string& sent = host().caller(1).received;
    EXPECT_NE(sent.find(line + "\x1b[0;37;40m\r\n"), std::string::npos);
  }
}

// A colour sequence that a cut at 255 bytes would have split: the rest of
// it came after the line end's colour, and the sysop saw "[0;37;40m" as text.
TEST_F(DisplayFile, ASequencePastTheFirst255BytesActsOnBothSides) {
  const std::string line = "\x1b[1;31m" + std::string(245, '#') + "\x1b[0;37;40mgrey";
  const std::string content = line + "\r\nnext\r\n";
  ASSERT_LT(line.find("\x1b[0;37"), 255u);
  ASSERT_GT(line.find("\x1b[0;37") + 10, 255u);
  EXPECT_EQ(show(&content, 0, "", true), 0);
  EXPECT_EQ(door_window_rows(), (std::vector<std::string>{std::string(80, '#'), std::string(80, '#'),
                                                          std::string(80, '#'), "#####grey", "next"}));
  EXPECT_EQ(scripted::attr_at(5, 4), 0x0C);
  EXPECT_EQ(scripted::attr_at(6, 4), 0x07);
  EXPECT_EQ(scripted::attr_at(1, 5), 0x07);
  EXPECT_NE(host().caller(1).received.find(line + "\x1b[0;37;40m\r\n\x1b[0;37;40mnext"), std::string::npos);
}

// A line ending in ESC [m leaves light grey on black in force, as on the
// caller's terminal: the colour restored after the line end is that one,
// not the red before it, so the next line comes out alike on both sides.
TEST_F(DisplayFile, TheColourRestoredAfterALineEndIsTheOneTheCallerHolds) {
  const std::string content = "\x1b[1;31mred\x1b[m\r\nnext\r\n";
  EXPECT_EQ(show(&content, 0, "", true), 0);
  EXPECT_EQ(scripted::attr_at(1, 1), 0x0C);
  EXPECT_EQ(scripted::attr_at(1, 2), 0x07);
  EXPECT_NE(host().caller(1).received.find("red\x1b[m\x1b[0;37;40m\r\n\x1b[0;37;40mnext"), std::string::npos);
}

TEST_F(DisplayFile, MissingFileShowsNothing) {
  EXPECT_EQ(show(nullptr, 23, "z"), 0);
  EXPECT_TRUE(display_returned);
  EXPECT_TRUE(door_window_rows().empty());
  EXPECT_EQ(cursor_row_after, 1);
  EXPECT_EQ(keys_left_after, 1);
}

TEST_F(DisplayFile, ReadErrorAfterTheOpenEndsWithNonZeroExitCode) {
  std::string content = numbered_lines(2) + std::string(1000, 'x') + "\r\n";
  // The setup is done here rather than through show(), which would create another host and lose
  // the read fault set below.
  host_ = std::make_unique<scripted::Host>();
  file_for_case = scratch_.write("listing.dat", content);
  lines_for_case = 0;
  display_returned = false;
  // The two short lines take 16 bytes of the 1018, so a fault after 600 falls within the long
  // third line.
  host_->failing_reads_after[file_for_case] = 600;
  EXPECT_EQ(door_session::run_local(*host_, scratch_, show_file), 1);
  EXPECT_FALSE(display_returned);
  EXPECT_EQ(row_text(1), "line 1");  // what was read before the fault was shown
}

// A listing saved as UTF-8 (box drawing, shading, accented letters and
// ANSI colour, a byte-order mark first) shows cell for cell as its twin
// saved in CP437, and sends the caller the same bytes; a character with no
// CP437 form shows as '?' on both sides.
TEST_F(DisplayFile, Utf8ListingShowsAsItsCp437Twin) {
  const std::string cp437 =
      "\x1b[1;33m\xC9\xCD\xCD\xBB Caf\x82 \x84 \x94 \x81\r\n"
      "\x1b[0;32m\xBA\xB0\xB1\xB2\xDB\xBA 5? ?\r\n"
      "\xC8\xCD\xCD\xBC \xE1\xE6\xF1 \xAE\xAF\r\n";
  const std::string utf8 =
      "\xEF\xBB\xBF\x1b[1;33m\xE2\x95\x94\xE2\x95\x90\xE2\x95\x90\xE2\x95\x97 Caf\xC3\xA9 \xC3\xA4 \xC3\xB6 "
      "\xC3\xBC\r\n"
      "\x1b[0;32m\xE2\x95\x91\xE2\x96\x91\xE2\x96\x92\xE2\x96\x93\xE2\x96\x88\xE2\x95\x91 5\xE2\x82\xAC "
      "\xF0\x9F\x98\x80\r\n"
      "\xE2\x95\x9A\xE2\x95\x90\xE2\x95\x90\xE2\x95\x9D \xC3\x9F\xC2\xB5\xC2\xB1 \xC2\xAB\xC2\xBB\r\n";
  struct Shown {
    std::vector<uint8_t> cells;
    std::string sent;
  };
  auto shown = [this](const std::string& content) {
    EXPECT_EQ(show(&content, 0, "", true), 0);
    const uint8_t* cells = platform::video_cells();
    return Shown{std::vector<uint8_t>(cells, cells + platform::kScreenBytes), host().caller(1).received};
  };
  const Shown from_cp437 = shown(cp437);
  const Shown from_utf8 = shown(utf8);
  EXPECT_EQ(from_utf8.cells, from_cp437.cells);
  EXPECT_EQ(from_utf8.sent, from_cp437.sent);
  EXPECT_NE(from_cp437.sent.find("\xC9\xCD\xCD\xBB Caf\x82"), std::string::npos);
  EXPECT_EQ(row_text(2).substr(0, 11), "\xBA\xB0\xB1\xB2\xDB\xBA 5? ?");
}

// A listing that is there but cannot be read is not missing: the log names
// the system's reason, and the sysop's status line says so for a moment;
// the door goes on.
TEST_F(DisplayFile, UnreadableListingIsLoggedWithItsReasonAndNoted) {
  const std::string content = numbered_lines(3);
  host_ = std::make_unique<scripted::Host>();
  file_for_case = scratch_.write("listing.dat", content);
  lines_for_case = 23;
  remote_for_case = false;
  display_returned = false;
  host_->opens_before_failure[file_for_case] = 0;
  host_->refusal = "Permission denied";
  EXPECT_EQ(door_session::run_local(*host_, scratch_, show_file), 0);
  EXPECT_TRUE(display_returned);
  ASSERT_EQ(host_->log.size(), 3u);
  EXPECT_EQ(host_->log[1], "file-failed node=1 file=\"" + file_for_case + "\" why=\"Permission denied\"");
  const std::string note = " Cannot show " + file_for_case + ": Permission denied";
  EXPECT_EQ(status_row_after.substr(0, note.size()), note.substr(0, 79));
}

}  // namespace
