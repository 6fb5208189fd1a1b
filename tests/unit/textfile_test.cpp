/*
 * Writes small files with exact bytes into a scratch directory and reads them back through
 * zddoor's text and record calls, checking the DOS rules for line ends, Ctrl-Z, numbers and
 * fixed-size records. Text goes through a TextFile between text_open and text_close; lines, pieces
 * and numbers share its one position, so where a number read stops decides what the next line read
 * returns. Some cases are sized from the file's own buffer, so that the byte that matters falls on
 * a block boundary. Records go through a RecordFile, where a seek sets the place and a successful
 * read moves on by one record.
 */
#include "zddoor/textfile.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "door_session.h"
#include "host/scripted/scripted_host.h"
#include "platform/host_seam.h"

namespace {

using namespace zddoor;
using door_session::Scratch;

class DosFile : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::reset_all_state();
    platform::attach_host(host);
  }
  // Each call writes the same FILE.TXT, so a case closes its file before the next case writes its
  // own.
  String file(const std::string& content) { return String(scratch.write("FILE.TXT", content)); }

  // Every line until the end of the file (at most a few more than there are).
  std::vector<std::string> lines_of(const std::string& content) {
    TextFile f;
    EXPECT_TRUE(text_open(f, file(content)));
    std::vector<std::string> lines;
    String line;
    while (!text_eof(f) && lines.size() < 100) {
      EXPECT_TRUE(text_readln(f, line));
      lines.emplace_back(line.view());
    }
    EXPECT_TRUE(text_readln(f, line));  // past the end: an empty line, no failure
    EXPECT_TRUE(line.empty());
    EXPECT_TRUE(text_close(f));
    return lines;
  }

  scripted::Host host;
  Scratch scratch;
};

// CR LF is one line end, but LF CR is two: the LF ends "one" and the lone CR ends an empty line.
// Of a line over 255 bytes the first 255 are kept and the rest is dropped up to the line end, so
// the next read gives "b".
TEST_F(DosFile, LinesEndAtCrLfCrOrLfAndCtrlZEndsTheFile) {
  using V = std::vector<std::string>;
  EXPECT_EQ(lines_of("one\r\ntwo\r\n"), (V{"one", "two"}));
  EXPECT_EQ(lines_of("one\rtwo"), (V{"one", "two"}));
  EXPECT_EQ(lines_of("one\ntwo\n"), (V{"one", "two"}));
  EXPECT_EQ(lines_of("one\ntwo\r\nthree\rfour"), (V{"one", "two", "three", "four"}));
  EXPECT_EQ(lines_of("one\r\n\ntwo"), (V{"one", "", "two"}));
  EXPECT_EQ(lines_of("one\n\rtwo"), (V{"one", "", "two"}));
  EXPECT_EQ(lines_of("one\r\r\ntwo"), (V{"one", "", "two"}));
  EXPECT_EQ(lines_of("\n\n"), (V{"", ""}));
  EXPECT_EQ(lines_of("one\n\x1A\ntwo"), (V{"one"}));
  EXPECT_EQ(lines_of(std::string(300, 'a') + "\nb\n"), (V{std::string(255, 'a'), "b"}));
  EXPECT_EQ(lines_of("one\r\n\r\n"), (V{"one", ""}));
  EXPECT_EQ(lines_of("one\r\ntw\x1Ao\r\nthree"), (V{"one", "tw"}));
  // An empty file is at its end before the first read, so it has no lines at all.
  EXPECT_EQ(lines_of(""), V{});
  EXPECT_EQ(lines_of(std::string(600, 'a') + "\r\nb"), (V{std::string(255, 'a'), "b"}));
}

// The file is read a block at a time: a line end, a long line and Ctrl-Z
// that straddle two blocks read as within one.
TEST_F(DosFile, LinesReadTheSameAcrossTheBlocksOfTheFile) {
  using V = std::vector<std::string>;
  const std::size_t block = sizeof(TextFile::buffer);
  const std::string fill(block - 1, 'f');  // ends one byte before the block does
  // The CR is the block's last byte and the LF the next block's first; taken apart, they would add
  // an empty line before "next".
  EXPECT_EQ(lines_of(fill + "\r\nnext"), (V{fill.substr(0, 255), "next"}));
  // 2 + (block - 3) bytes put the CR at offset block - 1 again, now without an LF: the z that
  // opens the next block must not be swallowed.
  EXPECT_EQ(lines_of("x\n" + std::string(block - 3, 'g') + "\rz\nlast"),
            (V{"x", std::string(255, 'g'), "z", "last"}));
  // The i's start at offset 2 + (block - 260) + 1 = block - 257, so 257 of them lie in this block
  // and 43 in the next: the dropping of the surplus crosses the boundary.
  EXPECT_EQ(lines_of("x\n" + std::string(block - 260, 'h') + "\n" + std::string(300, 'i') + "\nj"),
            (V{"x", std::string(255, 'h'), std::string(255, 'i'), "j"}));
  EXPECT_EQ(lines_of(fill + "\x1A" + "after"), (V{fill.substr(0, 255)}));
}

// A listing's lines are read whole, in pieces of at most 255 bytes: every
// piece but a line's last is full, and the pieces of a line make it up
// exactly, across the file's blocks too; the line ends and Ctrl-Z follow
// the rules above.
TEST_F(DosFile, PiecesOfALineMakeUpTheWholeLine) {
  using V = std::vector<std::string>;
  const std::size_t block = sizeof(TextFile::buffer);
  struct Case {
    std::string content;
    V lines;
  };
  // The line of 100000 bytes comes as 392 full pieces (99960 bytes) and a last one of 40.
  const Case cases[] = {
      {"one\r\ntwo\rthree\nfour", {"one", "two", "three", "four"}},
      {"", {""}},
      {std::string(255, 'a') + "\r\nb", {std::string(255, 'a'), "b"}},
      {std::string(256, 'a') + "\nb", {std::string(256, 'a'), "b"}},
      {std::string(510, 'a'), {std::string(510, 'a')}},
      {std::string(100000, 'c') + "\r\n\r\nd\x1A" + "e", {std::string(100000, 'c'), "", "d"}},
      {"x\n" + std::string(block - 3, 'g') + "\r\nz", {"x", std::string(block - 3, 'g'), "z"}},
      {std::string(block + 7, 'h') + "\x1A\r\n", {std::string(block + 7, 'h')}},
  };
  for (const Case& c : cases) {
    TextFile f;
    ASSERT_TRUE(text_open(f, file(c.content)));
    V lines;
    String piece;
    // The read comes before the end-of-file test, so an empty file gives one empty line here,
    // where lines_of gives none.
    do {
      std::string line;
      for (bool ended = false; !ended;) {
        ASSERT_TRUE(text_read_piece(f, piece, ended));
        // A line of exactly 255 bytes passes whether ended comes with the full piece or with an
        // empty one after it.
        if (!ended) {
          EXPECT_EQ(piece.size(), 255u);
        }
        line += piece.view();
      }
      lines.push_back(line);
    } while (!text_eof(f) && lines.size() < 10);
    EXPECT_EQ(lines, c.lines) << c.content.substr(0, 20);
    EXPECT_TRUE(text_close(f));
  }
}

TEST_F(DosFile, NumbersSkipBlanksAcrossLinesAndTheRestOfTheirLine) {
  TextFile f;
  ASSERT_TRUE(text_open(f, file("  12 and more\r\n\r\n\t-7\r\n$ff\r\nnext\r\n \x1A 99\r\n")));
  int32_t v = -1;
  EXPECT_TRUE(text_readnum(f, v));
  EXPECT_EQ(v, 12);
  EXPECT_TRUE(text_readnum(f, v));
  EXPECT_EQ(v, -7);
  // The $ marks a hexadecimal number.
  EXPECT_TRUE(text_readnum(f, v));
  EXPECT_EQ(v, 255);
  String line;
  EXPECT_TRUE(text_readln(f, line));
  EXPECT_EQ(line, "next");
  EXPECT_TRUE(text_readnum(f, v));  // Ctrl-Z ends the file before any digit
  EXPECT_EQ(v, 0);
  EXPECT_TRUE(text_close(f));
}

TEST_F(DosFile, NumbersPassOverLfLineEndsAndTakeTheIntegerPartOfAFraction) {
  TextFile f;
  ASSERT_TRUE(text_open(f, file("\n\n  2760.00 seconds\n-90.5\n\tnext\n")));
  int32_t v = -1;
  EXPECT_TRUE(text_readnum(f, v));
  EXPECT_EQ(v, 2760);
  EXPECT_TRUE(text_readnum(f, v));
  EXPECT_EQ(v, -90);
  String line;
  // The number read took its own line end but nothing of the next line, whose tab is still there.
  EXPECT_TRUE(text_readln(f, line));
  EXPECT_EQ(line, "\tnext");
  EXPECT_TRUE(text_close(f));
}

TEST_F(DosFile, TextThatIsNoNumberFailsTheNumberField) {
  TextFile f;
  ASSERT_TRUE(text_open(f, file("12,N,8,1\r\n")));
  int32_t v = 0;
  // A blank or a decimal point may follow the digits, as in the tests above; a comma may not.
  EXPECT_FALSE(text_readnum(f, v));
  text_close(f);
}

TEST_F(DosFile, RecordsAreReadWholeOrNotAtAll) {
  std::string content;
  for (char c : std::string("ABC")) content += std::string(10, c);
  content += "DDDD";  // a short last record
  String name = file(content);
  RecordFile f;
  ASSERT_TRUE(record_open(f, name, 10));
  uint8_t record[10];
  EXPECT_TRUE(record_seek(f, 1));
  EXPECT_TRUE(record_read(f, record));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(record), 10), std::string(10, 'B'));
  EXPECT_TRUE(record_read(f, record));
  EXPECT_EQ(record[0], 'C');
  // Only the four D's are left, less than a record of 10.
  EXPECT_FALSE(record_read(f, record));
  // Seeking past the end succeeds; it is the read there that fails.
  EXPECT_TRUE(record_seek(f, 1000));
  EXPECT_FALSE(record_read(f, record));
  EXPECT_TRUE(record_close(f));
  EXPECT_FALSE(record_close(f));
  EXPECT_FALSE(record_open(f, String(scratch.path("NONE.DAT")), 10));
}

}  // namespace
