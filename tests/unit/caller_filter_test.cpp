// The filter for the caller's terminal (BBSBOOK_CALLER): the choice as the
// sysop writes it, CP437 to UTF-8 as the console treats each byte, the
// caller's UTF-8 to CP437, the VT rewrites, and the probe's decisions, with
// the scripted caller as the line below the filter.
#include "host/caller_filter.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "host/cp437.h"
#include "host/scripted/scripted_host.h"
#include "host/transport_telnet.h"

namespace {

using host::CallerChoice;
using host::CallerFilter;
using host::CallerScreen;

// Feeds the bytes one at a time, with the output buffer holding just the most a single byte may
// become, so any byte that expands further fails the length check. The screen comes in by
// reference and keeps its cursor, colour and half-read sequence, so a test can carry on over
// several calls.
std::string translate(CallerScreen& s, const std::string& door_bytes) {
  std::string out;
  uint8_t buf[CallerScreen::kMaxOutPerByte];
  for (char c : door_bytes) {
    std::size_t n = s.translate(static_cast<uint8_t>(c), buf);
    EXPECT_LE(n, sizeof buf);
    out.append(reinterpret_cast<const char*>(buf), n);
  }
  return out;
}

// Builds a new screen for each call, so no case inherits a cursor, colour or pending sequence from
// the one before.
std::string translate(bool utf8, bool vt, const std::string& door_bytes) {
  CallerScreen s(utf8, vt);
  return translate(s, door_bytes);
}

// A separate encoder for the expected values, so the filter is not checked against itself. It
// stops at three bytes, so the code point must lie below U+10000. U+2550 gives E2 (2550h >> 12 =
// 2), 95 (the middle six bits are 15h) and 90 (the low six bits are 10h).
std::string utf8_of(char32_t u) {
  std::string s;
  if (u < 0x80) {
    s += static_cast<char>(u);
  } else if (u < 0x800) {
    s += static_cast<char>(0xC0 | u >> 6);
    s += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | u >> 12);
    s += static_cast<char>(0x80 | (u >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (u & 0x3F));
  }
  return s;
}

// --- BBSBOOK_CALLER ----------------------------------------------------------

TEST(CallerChoice, ReadsTheSysopsList) {
  struct Case {
    const char* text;
    bool utf8, vt, probe;
  };
  // Case and blanks around a word do not matter and empty entries are skipped. An empty text is
  // valid and leaves all three flags off. "auto" sets only the probe flag, so it can stand beside
  // a named setting such as vt.
  const Case cases[] = {
      {"", false, false, false},        {"cp437", false, false, false},   {"utf8", true, false, false},
      {"vt", false, true, false},       {"utf8,vt", true, true, false},   {" UTF8 , Vt ", true, true, false},
      {"auto", false, false, true},     {"cp437,vt", false, true, false}, {"vt,auto", false, true, true},
      {"utf8,,vt,", true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CallerChoice choice;
    host::Status read = host::parse_caller_choice(c.text, choice);
    ASSERT_TRUE(read.ok()) << read.message();
    EXPECT_EQ(choice.utf8, c.utf8);
    EXPECT_EQ(choice.vt, c.vt);
    EXPECT_EQ(choice.probe, c.probe);
  }
}

TEST(CallerChoice, AnyOtherWordIsRefusedWithTheReason) {
  struct Case {
    const char* text;
    const char* why;
  };
  // The first two fail on an unknown word, the third on two known words that contradict each
  // other. The reason quotes the whole setting before the part at fault, and it is compared word
  // for word.
  const Case cases[] = {
      {"utf-8", "BBSBOOK_CALLER 'utf-8': 'utf-8' is none of cp437, utf8, vt, auto"},
      {"vt,xterm", "BBSBOOK_CALLER 'vt,xterm': 'xterm' is none of cp437, utf8, vt, auto"},
      {"cp437,utf8", "BBSBOOK_CALLER 'cp437,utf8': cp437 and utf8 exclude each other"},
  };
  for (const Case& c : cases) {
    CallerChoice choice;
    host::Status read = host::parse_caller_choice(c.text, choice);
    EXPECT_FALSE(read.ok()) << c.text;
    EXPECT_EQ(read.message(), c.why);
  }
}

// --- CP437 to UTF-8 ----------------------------------------------------------

// Each byte alone on a fresh line, as the console treats it: a control it
// acts on goes out as it is, every byte it draws goes out as its glyph (DEL
// too, as on a BBS terminal).
TEST(CallerUtf8, AllBytesAsTheConsoleTreatsThem) {
  const std::string controls("\x00\x07\x08\x09\x0a\x0c\x0d\x1b", 8);
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const std::string byte(1, static_cast<char>(b));
    const std::string expected = controls.find(static_cast<char>(b)) != std::string::npos
                                     ? byte
                                     : utf8_of(host::cp437_unicode(static_cast<uint8_t>(b)));
    EXPECT_EQ(translate(true, false, byte), expected);
    if (controls.find(static_cast<char>(b)) == std::string::npos) {
      EXPECT_EQ(translate(true, true, byte), expected);
    }
  }
  // The glyphs the door's screens are made of.
  EXPECT_EQ(translate(true, false, "\xC9\xCD\xBB\xBA\xC8\xBC"), "╔═╗║╚╝");
  EXPECT_EQ(translate(true, false, "\xFE \xB0\xB1\xB2\xDB\xDC\xDF"), "■ ░▒▓█▄▀");
  EXPECT_EQ(translate(true, false, "\x01\x02\x03\x0e\x1a\x7f"), "☺☻♥♫→⌂");
  EXPECT_EQ(translate(true, false, "Jos\x82"), "José");
}

// Inside and right after escape sequences the console's own rules decide.
TEST(CallerUtf8, SequencesStayAsTheyAre) {
  struct Case {
    const char* name;
    std::string door, caller;
  };
  // A byte's meaning depends on what came before it: a tab straight after ESC is drawn as its
  // glyph instead of moving the cursor, and 82h as the final byte of a sequence is still
  // converted. The split sequence shows that the bytes of an unfinished one go out without waiting
  // for its end.
  const Case cases[] = {
      {"colour and position", "\x1b[0;1;33;44m\x1b[12;5H\xCD", "\x1b[0;1;33;44m\x1b[12;5H═"},
      {"split sequence", "\x1b[1;", "\x1b[1;"},
      {"ESC and a letter: the letter", "\x1bx\x01", "\x1bx☺"},
      {"ESC and a tab: the tab's glyph", "\x1b\x09", "\x1b○"},
      {"a non-ASCII final stays UTF-8", "\x1b[5\x82", "\x1b[5é"},
      {"a bracket and a glyph", "\x1b[\xFE", "\x1b[■"},
  };
  for (const Case& c : cases) EXPECT_EQ(translate(true, false, c.door), c.caller) << c.name;
}

// --- UTF-8 to CP437 ----------------------------------------------------------

std::string read_typed(const std::string& bytes) {
  host::Utf8Reader r;
  std::string out;
  for (char c : bytes) {
    // A negative result means that this byte completed nothing, either because more of the
    // character must follow or because the input was dropped.
    int b = r.take(static_cast<uint8_t>(c));
    if (b >= 0) out.push_back(static_cast<char>(b));
  }
  return out;
}

TEST(CallerInput, Utf8BecomesCp437) {
  struct Case {
    const char* name;
    std::string typed, door;
  };
  // A broken character is dropped, but the byte that cut it short is read afresh: after E2, the C3
  // starts a new character and C3 A9 still arrives as 82h. The overlong forms would decode to
  // plain ASCII such as "/" if they were accepted. Some literals are split because a hex escape
  // would otherwise swallow a following letter A to F as another digit.
  const Case cases[] = {
      {"ASCII and controls untouched", "Rita\r\x1b[A\x7f\x08", "Rita\r\x1b[A\x7f\x08"},
      {"e acute is 82h", "José", "Jos\x82"},
      {"glyphs from 80h up", "╔■ñ\xC2\xA0", "\xC9\xFE\xA4\xFF"},
      {"no CP437 form: dropped", "a€b😀c", "abc"},
      {"low glyphs would be control keys: dropped", "☺♪←", ""},
      {"stray continuation bytes", "a\xA9\x80z", "az"},
      {"cut short by ASCII",
       "\xC3"
       "A\xE2\x95"
       "B",
       "AB"},
      {"cut short by a new lead byte", "\xE2\xC3\xA9", "\x82"},
      {"overlong forms", "\xC0\xAF\xC1\xBF\xE0\x80\xAF\xF0\x80\x80\xAF", ""},
      {"surrogates", "\xED\xA0\x80\xED\xBF\xBF", ""},
      {"past U+10FFFF and bytes F5..FF", "\xF4\x90\x80\x80\xF5\x80\xFE\xFF", ""},
      {"the highest code point",
       "\xF4\x8F\xBF\xBF"
       "x",
       "x"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_typed(c.typed), c.door) << c.name;
}

// --- The line below the filter -------------------------------------------------

class Filter : public ::testing::Test {
 protected:
  // A filter over a scripted caller of its own; `line` is that caller.
  void open(const CallerChoice& choice) {
    // The filter takes ownership of the caller, so the plain pointer is fetched before the move.
    // It is good only until the next open, which replaces the filter and the caller with it.
    auto caller = std::make_unique<scripted::Caller>(host_);
    line = caller.get();
    filter = std::make_unique<CallerFilter>(std::move(caller), choice);
  }
  void open(const char* text) {
    CallerChoice choice;
    ASSERT_TRUE(host::parse_caller_choice(text, choice).ok());
    open(choice);
  }
  // Reads until the filter reports nothing more (0) or a lost line (negative). The capacity must
  // not exceed the 64 bytes of the buffer.
  std::string received_by_door(std::size_t capacity = 64) {
    std::string got;
    uint8_t buf[64];
    for (long n; (n = filter->receive(buf, capacity)) > 0;) got.append(reinterpret_cast<char*>(buf), n);
    return got;
  }
  // Returns how many door bytes were taken, not how many went out on the line. This can be less
  // than was offered, and the rest must then be offered again.
  long send(const std::string& door_bytes) {
    return filter->send(reinterpret_cast<const uint8_t*>(door_bytes.data()), door_bytes.size());
  }
  scripted::Host host_;
  scripted::Caller* line = nullptr;
  std::unique_ptr<CallerFilter> filter;
};

TEST_F(Filter, CallersUtf8SplitAcrossReadsArrivesWhole) {
  open("utf8");
  line->send("Jos\xC3");
  EXPECT_EQ(received_by_door(), "Jos");
  line->send("\xA9 \xE2\x95");
  EXPECT_EQ(received_by_door(), "\x82 ");
  line->send("\x94!");
  EXPECT_EQ(received_by_door(), "\xC9!");
  // Bytes that are only part of a character still count as read.
  line->send("\xE2");
  uint8_t b[4];
  EXPECT_EQ(filter->receive(b, sizeof b), 0);
  // Read one byte at a time, a character still arrives: 0 only ever
  // means that the line has nothing more.
  line->send("\x95\x94\xC3\xA9");
  // The E2 held from the previous read and the 95 make no character yet, so this call has to go on
  // to the 94 before it can return C9h. Stopping after one line byte would give 0, which would
  // look like an idle line.
  EXPECT_EQ(filter->receive(b, 1), 1);
  EXPECT_EQ(b[0], 0xC9);
  EXPECT_EQ(filter->receive(b, 1), 1);
  EXPECT_EQ(b[0], 0x82);
  line->gone = true;
  EXPECT_EQ(filter->receive(b, sizeof b), -1);
}

TEST_F(Filter, VtOnlyLeavesTheCallersBytesAlone) {
  open("vt");
  line->send("Jos\xC3\xA9\x7f");
  EXPECT_EQ(received_by_door(), "Jos\xC3\xA9\x7f");
}

// A line that takes a few bytes at a time gets exactly what a free one gets:
// a door byte counts as sent once all it became has gone.
TEST_F(Filter, OutputThroughASlowLineIsTheSame) {
  // Chosen for bytes that grow on the way out: each CDh becomes three UTF-8 bytes, the 80th also
  // brings a line end, and the form feed, tab and DEL turn into several bytes each. A narrow line
  // therefore stops in the middle of one door byte's output.
  const std::string door = "\x1b[2J\x1b[0;1;33;44m" + std::string(80, '\xCD') + "x\f\x1b[5;10H\xFE\tab\x7f";
  open("utf8,vt");
  ASSERT_EQ(send(door), static_cast<long>(door.size()));
  const std::string whole = line->received;
  for (long room : {1L, 2L, 3L, 7L}) {
    SCOPED_TRACE(room);
    // A new filter and line for each width, since both the screen state and the received bytes
    // must start out as they did for the unhindered run.
    open("utf8,vt");
    line->send_room = room;
    std::string left = door;
    // A result of 0 is allowed, as a call may only move on part of what one byte became. The limit
    // on calls keeps a send that never progresses from hanging the test.
    for (int calls = 0; !left.empty() && calls < 10000; ++calls) {
      long taken = send(left);
      ASSERT_GE(taken, 0);
      left.erase(0, static_cast<std::size_t>(taken));
    }
    EXPECT_EQ(line->received, whole);
  }
}

// The caller's line as it was when the filter let it go.
struct RecordingCaller : scripted::Caller {
  using Caller::Caller;
  std::string* kept = nullptr;
  // Runs while the base class still holds its received bytes. The pointer is followed without a
  // check, so it must be set before the caller is destroyed, and the string it names must outlive
  // the filter.
  ~RecordingCaller() override { *kept = received; }
};

TEST(CallerFilterLine, VtScrollsTheDoorWindowOnlyUntilTheEnd) {
  scripted::Host h;
  std::string at_end;
  auto caller = std::make_unique<RecordingCaller>(h);
  caller->kept = &at_end;
  CallerChoice vt;
  vt.vt = true;
  auto filter = std::make_unique<CallerFilter>(std::move(caller), vt);
  const std::string text = "x";
  filter->send(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  // Destroying the filter destroys the caller it owns, which copies out everything received,
  // including what the filter sends on its way out.
  filter.reset();
  // Resetting the scroll region homes the cursor on a VT terminal, so the reset is wrapped in a
  // save (ESC 7) and a restore (ESC 8). The literal is split because "\x1b7" would be read as a
  // single longer hex escape.
  EXPECT_EQ(at_end,
            "\x1b[1;23rx\x1b"
            "7\x1b[r\x1b"
            "8");
}

// --- VT rules ------------------------------------------------------------------

TEST(CallerVt, Translations) {
  const std::string E = "\x1b";
  struct Case {
    const char* name;
    std::string door, caller;
  };
  const Case cases[] = {
      {"a clear homes", E + "[2J", E + "[2J" + E + "[H"},
      {"a form feed clears and homes", "ab\f", "ab" + E + "[2J" + E + "[H"},
      {"column 80 wraps at once", std::string(80, 'x') + "\r\n", std::string(80, 'x') + "\r\n\r\n"},
      {"a glyph in column 80 of the last row", E + "[23;1H" + std::string(80, 'x'),
       E + "[23;1H" + std::string(80, 'x') + "\r\n"},
      {"erase to the line end", "ab" + E + "[K", "ab" + E + "[K"},
      {"what the console ignores is not sent",
       E + "[J" + E + "[0J" + E + "[1J" + E + "[0K" + E + "[2K" + E + "[5;H" + E + "[3s" + E + "[?25l",
       "25l"},
      {"positions outside the window are not sent", E + "[24;1H" + E + "[1;81H" + E + "[0;5H", ""},
      {"a row alone is column 1", E + "[5H", E + "[5;1H"},
      {"bytes past 255 wrap like the console's", E + "[261;5H", E + "[5;5H"},
      {"moves become positions", E + "[5;10H" + E + "[2A" + E + "[3C" + E + "[D" + E + "[B",
       E + "[5;10H" + E + "[3;10H" + E + "[3;13H" + E + "[3;12H" + E + "[4;12H"},
      {"moves stop at the window's edge", E + "[2;1H" + E + "[3A" + E + "[5D" + E + "[90C" + E + "[200B",
       E + "[2;1H" + E + "[1;1H" + E + "[1;1H" + E + "[1;80H" + E + "[23;80H"},
      {"save and restore", E + "[3;4H" + E + "[sab" + E + "[u", E + "[3;4Hab" + E + "[3;4H"},
      {"restore before any save goes home", "ab" + E + "[u", "ab" + E + "[1;1H"},
      {"F is H", E + "[F" + E + "[7;2F", E + "[1;1H" + E + "[7;2H"},
      {"ESC [ m is a reset", E + "[1;31m" + E + "[m", E + "[0;1;31;40m" + E + "[0;37;40m"},
      {"reverse, and the colours' own resets", E + "[0;1;5;33;44m" + E + "[7m" + E + "[22;25;27;39;49m",
       E + "[0;5;1;33;44m" + E + "[0;5;1;34;43m" + E + "[0;37;40m"},
      {"colours as whole attributes", E + "[0;1;33;44m" + E + "[5m" + E + "[4;32m",
       E + "[0;1;33;44m" + E + "[0;5;1;33;44m" + E + "[0;5;1;32;44m"},
      {"a tab is blanks to the next stop", "a\t", "a       "},
      {"a tab from column 73 fills the row", E + "[1;75H\t", E + "[1;75H      \r\n"},
      {"BS steps left, never past column 1; DEL is a glyph", "ab\b\x7f\b\r\b", "ab\b?\b\r"},
      {"CR, LF and BEL; NUL, which the console ignores, is not", "a\r\n\a" + std::string(1, '\0'), "a\r\n\a"},
      {"a two-byte escape draws nothing", E + "|x" + E + "@" + E + "~", "x"},
      {"ESC and a byte that ends no escape show the ESC", E + "1", "?1"},
      {"the low glyphs keep their column", "\x01\x1a", "??"},
      {"a sequence is sent whole", E + "[1;3" + "1m", E + "[0;1;31;40m"},
      {"the cursor report query of ANSI detection", E + "[6n\b \b", E + "[6n \b"},
  };
  for (const Case& c : cases) EXPECT_EQ(translate(false, true, c.door), c.caller) << c.name;
  EXPECT_EQ(translate(true, true, E + "1\x01\xCD"), "←1☺═");
}

TEST(CallerVt, FollowsTheConsolesCursor) {
  CallerScreen s(false, true);
  // The "a" fills column 79 and the "b" column 80, which wraps at once past the last row.
  translate(s, "\x1b[23;79Hab");
  EXPECT_EQ(s.col(), 1);
  EXPECT_EQ(s.row(), 23);  // the window scrolled
  // Two glyphs from column 5 leave the cursor in column 7. Bold over the default grey on black
  // gives 07h + 08h = 0Fh, and the unfinished sequence holds four bytes: ESC, "[", "1" and ";".
  translate(s, "\x1b[1;40m\x1b[5;5Hxy\x1b[1;");
  EXPECT_EQ(s.col(), 7);
  EXPECT_EQ(s.row(), 5);
  EXPECT_EQ(s.attribute(), 0x0F);
  EXPECT_EQ(s.pending_sequence(), 4u);
  // The "m" completes the pending sequence, and the new one then runs to 302 bytes, beyond what is
  // kept.
  translate(s, "m\x1b[" + std::string(300, '1'));
  EXPECT_EQ(s.pending_sequence(), 255u);  // as long as the console keeps
}

// --- The probe -----------------------------------------------------------------

const std::string kProbe = "\x1b[H\xC3\xA9\x1b[6n\r\x1b[79C \x1b[6n\x1b[H   \x1b[H";

// The probe writes the two UTF-8 bytes of é at the home position and asks for the cursor: column 3
// means they were drawn as two glyphs, column 2 as one character. It then writes a blank in column
// 80 and asks again: row 2, column 1 means the terminal wraps at once, while a cursor still on row
// 1 means it needs the VT rewrites.
TEST_F(Filter, ProbeDecidesFromTheTwoReports) {
  struct Case {
    const char* name;
    const char* choice;
    std::string answer;
    bool utf8, vt;
  };
  const Case cases[] = {
      {"ANSI-BBS, CP437: two glyphs, wraps at once", "auto", "\x1b[1;3R\x1b[2;1R", false, false},
      {"xterm-like, CP437", "auto", "\x1b[1;3R\x1b[1;80R", false, true},
      {"xterm-like, UTF-8", "auto", "\x1b[1;2R\x1b[1;80R", true, true},
      {"ANSI-BBS, UTF-8", "auto", "\x1b[1;2R\x1b[2;1R", true, false},
      {"wider than 80 columns", "auto", "\x1b[1;2R\x1b[1;81R", true, true},
      {"a named cp437 keeps CP437", "cp437,auto", "\x1b[1;2R\x1b[1;80R", false, true},
      {"a named utf8 stays", "utf8,auto", "\x1b[1;3R\x1b[1;80R", true, true},
      {"nonsense reports", "auto", "\x1b[0;0R\x1b[9;9R", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.choice);
    line->send_at(host_.now_ms() + 150, c.answer);
    filter->probe(host_);
    EXPECT_EQ(filter->choice().utf8, c.utf8);
    EXPECT_EQ(filter->choice().vt, c.vt);
    // The scroll region is set only once vt is decided, so it follows the probe's own bytes, and a
    // terminal that wraps at once never gets it.
    EXPECT_EQ(line->received, kProbe + (c.vt ? "\x1b[1;23r" : ""));
    // The reports belong to the probe; if any of one were left over, the door would take it for
    // typed keys.
    EXPECT_EQ(received_by_door(), "");
  }
}

TEST_F(Filter, ProbeWithoutTwoAnswersInTwoSecondsKeepsTheDefaults) {
  struct Case {
    const char* name;
    const char* choice;
    std::string answer;
    uint64_t at_ms;
    bool utf8, vt;
  };
  // One report decides nothing, even when it points to UTF-8 as 1;2 does. Both must arrive within
  // 2000 ms, so the pair at 2100 ms is ignored.
  const Case cases[] = {
      {"silence", "auto", "", 0, false, false},
      {"one report only", "auto", "\x1b[1;2R", 100, false, false},
      {"too late", "auto", "\x1b[1;2R\x1b[1;80R", 2100, false, false},
      {"silence keeps what is named", "utf8,auto", "", 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.choice);
    const uint64_t start = host_.now_ms();
    if (!c.answer.empty()) line->send_at(start + c.at_ms, c.answer);
    filter->probe(host_);
    EXPECT_EQ(filter->choice().utf8, c.utf8);
    EXPECT_EQ(filter->choice().vt, c.vt);
    EXPECT_GE(host_.now_ms() - start, 2000u);
    EXPECT_LT(host_.now_ms() - start, 2100u);
    // Moves the clock well past the answer due at 2100 ms before the next case takes its start
    // time.
    host_.advance(5000);
  }
}

// Keys the caller types while the terminal answers still reach the door,
// after the probe and through the filter it chose.
TEST_F(Filter, KeysTypedDuringTheProbeReachTheDoor) {
  open("auto");
  // The keys sit around the reports, and é is split by the end of the first burst. ESC [ A starts
  // like a report but does not end in R, so it must be handed on whole, and so must the lone ESC
  // at the end, which could be the start of another report.
  line->send_at(100, "1\x1b[1;2R\x1b[Aq\xC3");
  line->send_at(200, "\xA9\x1b[1;80R\x1b");
  filter->probe(host_);
  EXPECT_TRUE(filter->choice().utf8);
  EXPECT_TRUE(filter->choice().vt);
  EXPECT_EQ(received_by_door(), "1\x1b[Aq\x82\x1b");
}

// A caller who sends without a pause from the start (line noise, a flood):
// the probe still ends by its deadline, or at once on a stop request, and
// of the bytes it read keeps for the door only what the kit's receive ring
// could hold; the rest of the line is read as usual afterwards.
TEST_F(Filter, ProbeUnderAFloodEndsByItsDeadlineOrAStopAndKeepsARingsWorth) {
  // A clock that moves a millisecond at every look: reading is not free.
  struct Ticking : scripted::Host {
    scripted::Host& base;
    explicit Ticking(scripted::Host& b) : base(b) {}
    uint64_t monotonic_ms() override {
      base.advance(1);
      return base.now_ms();
    }
    bool stop_requested() override { return base.stop; }
  };
  const struct {
    const char* name;
    bool stop;
    uint64_t longest_ms;
  } cases[] = {{"by its deadline", false, 2010}, {"by a stop request", true, 10}};
  std::string flood;
  for (int i = 0; i < (1 << 20); ++i) flood.push_back(static_cast<char>('a' + i % 26));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open("auto");
    host_.stop = c.stop;
    line->send(flood);
    Ticking clock(host_);
    const uint64_t start = host_.now_ms();
    filter->probe(clock);
    EXPECT_LE(host_.now_ms() - start, c.longest_ms);
    EXPECT_FALSE(filter->choice().utf8);
    EXPECT_FALSE(filter->choice().vt);
    const std::string got = received_by_door();
    const std::size_t kept = std::min<std::size_t>(got.size(), 1023);
    ASSERT_GE(flood.size(), got.size() - kept);
    const std::size_t read_by_the_probe = flood.size() - (got.size() - kept);
    EXPECT_EQ(got.substr(0, kept), flood.substr(0, kept));
    EXPECT_EQ(got.substr(kept), flood.substr(read_by_the_probe));
    if (c.stop) {
      EXPECT_EQ(got.size(), flood.size()) << "nothing read, nothing lost";
    } else {
      EXPECT_GT(read_by_the_probe, 1023u);
      EXPECT_LT(read_by_the_probe, flood.size()) << "the deadline came before the flood's end";
    }
    host_.stop = false;
  }
}

}  // namespace

// --- Over telnet ---------------------------------------------------------------

// A scripted clock that moves on each look, so a probe over a real socket
// ends even if an answer never came.
struct TickingClock : scripted::Host {
  // Each look costs 5 ms, so a wait of two seconds ends after about 400 looks without any real
  // time passing.
  uint64_t monotonic_ms() override {
    advance(5);
    return now_ms();
  }
};

// Takes what is already queued and returns instead of waiting for more, so it is called only after
// the filter has sent.
std::string read_peer(int fd) {
  std::string got;
  char buf[512];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0;)
    got.append(buf, static_cast<std::size_t>(n));
  return got;
}

// Telnet is handled below the filter: a command inside a cursor report is
// gone before the probe reads it, a bare CR of the probe goes out as CR NUL,
// and the door's FFh is doubled only where it leaves as FFh (not under
// utf8, where it is U+00A0).
TEST(CallerFilterOverTelnet, TelnetIsHandledBelowTheFilter) {
  struct Case {
    const char* choice;
    std::string answers, door, caller;
    bool utf8, vt;
  };
  const std::string probe =
      "\x1b[H\xC3\xA9\x1b[6n\r" + std::string(1, '\0') + "\x1b[79C \x1b[6n\x1b[H   \x1b[H";
  // FF F1 is a telnet command (no operation) placed in the middle of a report. The final é is
  // typed in the form each terminal would use, C3 A9 or 82h, and must reach the door as 82h both
  // times.
  const Case cases[] = {
      {"auto",
       "\x1b[1;\xFF\xF1"
       "2R\x1b[1;80R\xC3\xA9",
       "\xFF\xCD", probe + "\x1b[1;23r\xC2\xA0\xE2\x95\x90", true, true},
      {"cp437,auto",
       "\x1b[1;2R\x1b[1;\xFF\xF1"
       "80R\x82",
       "\xFF\xCD", probe + "\x1b[1;23r\xFF\xFF\xCD", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choice);
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    CallerChoice choice;
    ASSERT_TRUE(host::parse_caller_choice(c.choice, choice).ok());
    // The transport is given one end of the pair, and the test itself closes only the other.
    auto line = std::make_unique<CallerFilter>(std::make_unique<host::TelnetTransport>(sv[0]), choice);
    CallerFilter& filter = *line;
    // The answers already wait in the socket when the probe starts, so their order relative to its
    // queries does not matter here.
    ASSERT_EQ(::send(sv[1], c.answers.data(), c.answers.size(), 0), static_cast<ssize_t>(c.answers.size()));
    TickingClock clock;
    filter.probe(clock);
    EXPECT_EQ(filter.choice().utf8, c.utf8);
    EXPECT_EQ(filter.choice().vt, c.vt);
    uint8_t typed[8];
    // Exactly one byte may be left: a remnant of a report or of the telnet command would raise the
    // count.
    ASSERT_EQ(filter.receive(typed, sizeof typed), 1);
    EXPECT_EQ(typed[0], 0x82);
    // The count is in door bytes, 2 in both cases, although five bytes leave under UTF-8 and three
    // under CP437 with its doubled FFh.
    ASSERT_EQ(filter.send(reinterpret_cast<const uint8_t*>(c.door.data()), c.door.size()),
              static_cast<long>(c.door.size()));
    EXPECT_EQ(read_peer(sv[1]), c.caller);
    line.reset();  // its last bytes go to the peer, still there to take them
    ::close(sv[1]);
  }
}
