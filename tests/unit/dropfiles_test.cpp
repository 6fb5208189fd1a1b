/*
 * Checks what the kit's drop-file readers put into the session fields, and what they write to the
 * console when a file is missing, refused or damaged. A typical test takes a table of complete
 * lines, changes a few of them, writes the result to a scratch directory and hands the reader to
 * the fixture, which resets the kit, attaches a scripted host and catches the halt. The readers
 * return nothing: their results stand in the kit's globals, so a check has to come after its own
 * read and before the next reset. Failures are judged by two lines of console text, the report and
 * the detail under it. The last test goes another way, through a configuration file and a whole
 * scripted run.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "door_session.h"
#include "platform/host_seam.h"
#include "platform/platform.h"
#include "scripted_door/scripted_door.h"
#include "zddoor/kit.h"

namespace {

using namespace zddoor;
using door_session::Scratch;

// Lines of a text drop file, numbered from 1 in the changes.
using Lines = std::vector<std::string>;

// The table is taken by value, so the shared constant stays as it is and calls can be nested. The
// numbers count from 1 as in the drop-file formats: {4, ""} empties the element at index 3. at()
// throws for a number outside the table, so this can replace lines but not add them.
Lines with(Lines lines, std::initializer_list<std::pair<int, std::string>> changes) {
  for (const auto& [n, text] : changes) lines.at(static_cast<std::size_t>(n - 1)) = text;
  return lines;
}

Lines first(Lines lines, std::size_t n) {
  lines.resize(n);
  return lines;
}

// The last line gets its line end too, so the text never stops in the middle of a line. Passing
// "\n" or "\r" as the end gives the same lines in the other conventions.
std::string dos_text(const Lines& lines, const char* end = "\r\n") {
  std::string s;
  for (const std::string& l : lines) s += l + end;
  return s;
}

// The session fields a drop file fills, by name, as text.
std::map<std::string, std::string> session_fields() {
  // Copies by the view's length and not up to a terminator, so NUL bytes inside a field survive.
  // The PCBOARD.SYS case that expects "ADA" followed by 22 NULs compares the full 25 bytes this
  // way.
  auto text = [](const String& s) { return std::string(s.view()); };
  return {
      {"comport", std::to_string(comport)},
      {"baudrate", std::to_string(baudrate)},
      {"nodenumber", std::to_string(nodenumber)},
      {"username", text(username)},
      {"useralias", text(useralias)},
      {"callingfrom", text(callingfrom)},
      {"phonenumber", text(phonenumber)},
      {"seclevel", std::to_string(seclevel)},
      {"minutesleft", std::to_string(minutesleft)},
      {"ansicolor", ansicolor ? "true" : "false"},
      {"errorcorrecting", errorcorrecting ? "true" : "false"},
  };
}

using Expected = std::vector<std::pair<std::string, std::string>>;

// The first line of what a report writes: the report itself.
std::string report_line(const std::string& console) {
  // The CR LF stays in the result, so a comparison with report() also checks that the report ends
  // its line. Text without a line end comes back whole, which makes a cut-off report visible in
  // the failure message.
  std::size_t end = console.find("\r\n");
  return end == std::string::npos ? console : console.substr(0, end + 2);
}

// The line under the report, without its two leading blanks or line end.
std::string detail_line(const std::string& console) {
  // Takes what is left after the report and drops four bytes: the two blanks in front and the CR
  // LF behind. The text is not cut at its first line end, so further output after the detail would
  // show up in the comparison.
  std::string rest = console.substr(report_line(console).size());
  // No detail line gives an empty string. The size test also keeps the subtraction below from
  // wrapping, as size() is unsigned: two blanks alone would ask for 2 - 4 characters.
  if (rest.substr(0, 2) != "  " || rest.size() < 4) return "";
  return rest.substr(2, rest.size() - 4);
}

// Copies of what one read left on the console, so they stay valid when the next read replaces the
// host. The session fields are not in here; they are read from the kit's globals.
struct Outcome {
  bool ended = false;  // the reader ended the program
  std::string console;
  std::string report;  // its first line
  std::string detail;  // the line under it
};

// The members at the end of the class are settings for the next read: a test changes com1_named,
// env, opens_before_failure or directory first and then calls read(), which copies them into a new
// host. They stay in force for later reads of the same test until changed back. host_ outlives the
// read, so a test can still look at what the reader offered it. GoogleTest builds a new fixture,
// and with it a new scratch directory, for each test.
class DropFile : public ::testing::Test {
 protected:
  // Runs a reader on a fresh kit with doorfilepath as read_config leaves it.
  Outcome read(void (*reader)()) {
    // A new host for each read, so that console text, offered lines and open counts start from
    // nothing. Tests that loop over cases depend on this: a case expecting an empty useralias may
    // follow one that filled it.
    host_ = std::make_unique<scripted::Host>();
    // The reset has to come before the host is attached and before doorfilepath is set below, or
    // it could undo what the reader is about to use.
    platform::reset_all_state();
    platform::attach_host(*host_);
    host_->named_lines[1] = com1_named;
    host_->env = env;
    // The number is how many opens of that path still succeed. With 0 the existence test is
    // refused already; with 1 it passes and the reader's own open is the one that fails, which
    // leads to a different report.
    for (const auto& [path, opens] : opens_before_failure) host_->opens_before_failure[path] = opens;
    // The reason the host gives for a refused open. The detail lines are expected to end in this
    // same text.
    host_->refusal = "Permission denied";
    // The directory ends in a separator because the reader puts the file's name straight after it.
    // The backslash next to a host path with '/' also makes the path lookup deal with both kinds.
    doorfilepath = directory.empty() ? scratch.dir() + "\\" : directory;
    Outcome out;
    // Ending the program arrives here as a thrown Halt, so the test process goes on. A reader that
    // succeeds simply returns and leaves ended false.
    try {
      reader();
    } catch (const platform::Halt& h) {
      // A drop file that cannot be used still ends the door with exit code 0, so the code does not
      // tell a failure from a normal end; the tests look at the console text instead.
      EXPECT_EQ(h.code, 0);
      out.ended = true;
    }
    out.console = host_->plain;
    out.report = report_line(out.console);
    out.detail = detail_line(out.console);
    return out;
  }

  // What a reader writes when it fails: two bells, the text, a line end;
  // '@' in the text stands for the upper-cased drop-file directory.
  std::string report(std::string text) const {
    // Goes through the kit's own upper-casing, so the expected path is changed by the same rules
    // as the reported one. It names the scratch directory whatever the directory member says; a
    // test that sets another directory has to spell its report out.
    std::string path = makeup(String(scratch.dir() + "\\")).c_str();
    // Only the first '@' is replaced, and a text without one is left alone.
    if (std::size_t at = text.find('@'); at != std::string::npos) text.replace(at, 1, path);
    // The blank after \xFE also ends the hexadecimal escape. A letter from A to F right behind it
    // would be read as a further digit.
    return "\a\a\xFE " + text + "\r\n";
  }

  // Checks the kit's globals, not the Outcome, which serves only to show whether and why the
  // reader gave up. Writing the read as the first argument works because arguments are evaluated
  // before the body looks at the fields. Fields not listed in expected go unchecked, and a
  // misspelt name makes at() throw instead of passing unnoticed.
  void expect_fields(const Outcome& out, const Expected& expected, const std::string& what) {
    EXPECT_FALSE(out.ended) << what << ": " << out.console;
    auto fields = session_fields();
    for (const auto& [name, value] : expected) EXPECT_EQ(fields.at(name), value) << what << ", " << name;
  }

  std::string write(const std::string& name, const std::string& content) {
    return scratch.write(name, content);
  }

  Scratch scratch;
  std::unique_ptr<scripted::Host> host_;
  bool com1_named = false;  // the sysop has set BBSBOOK_COM1
  std::map<std::string, std::string> env;
  std::map<std::string, int> opens_before_failure;
  std::string directory;  // doorfilepath, when not the scratch directory
};

// ---------------------------------------------------------------------------
// The existence test

TEST_F(DropFile, ExistenceTestNeedsANamedRegularFile) {
  // Four names with one right answer each: a file that is there, no name at all, a name nobody
  // wrote, and a directory. The directory exists on the disk, so a test for mere existence would
  // wrongly accept it.
  std::string present = write("DOOR.SYS", "COM0\r\n");
  mkdir((scratch.dir() + "/SUBDIR").c_str(), 0755);
  // An empty reader: the call is made for its side effects, the reset and the attached host that
  // fileexists then works with.
  read([] {});
  EXPECT_TRUE(fileexists(String(present)));
  EXPECT_FALSE(fileexists(String("")));
  EXPECT_FALSE(fileexists(String(scratch.path("MISSING.SYS"))));
  EXPECT_FALSE(fileexists(String(scratch.path("SUBDIR"))));
}

// The file is written in lower case and looked up in upper case with a backslash, as a DOS door
// would name it. The existence test opens for writing, so content, time and size are compared
// before and after to show that nothing was truncated or written.
TEST_F(DropFile, ExistenceTestFindsTheNameInAnyCaseAndChangesNothing) {
  std::string path = write("door.sys", "COM0\r\n0\r\n");
  // The word struct is needed: the function stat hides the type of the same name.
  struct stat before {};
  stat(path.c_str(), &before);
  read([] {});
  EXPECT_TRUE(fileexists(String(scratch.dir() + "\\DOOR.SYS")));
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_EQ(content.str(), "COM0\r\n0\r\n");
  struct stat after {};
  stat(path.c_str(), &after);
  EXPECT_EQ(after.st_mtime, before.st_mtime);
  EXPECT_EQ(after.st_size, before.st_size);
}

// ---------------------------------------------------------------------------
// DOOR.SYS

const Lines door_sys_lines = {"COM2:",      "19200",    "N81",      "3",       "19200",
                              "Y",          "N",        "Y",        "Y",       "Ada Lovelace",
                              "London, UK", "555-0100", "555-0101", "SECRET",  "100",
                              "7",          "03/14/94", "5400",     "90",      "GR",
                              "23",         "N",        "1",        "1",       "12/31/99",
                              "4",          "Z",        "0",        "0",       "0",
                              "9999",       "01/01/70", "C:\\BBS",  "C:\\GEN", "Sam Sysop",
                              "Countess",   "00:00",    "Y"};

// The test opens for writing too, so a file nobody may write is missing;
// the superuser may write it, and for the superuser it is there.
TEST_F(DropFile, ReadOnlyDropFileIsMissingForWhoeverMayNotWriteIt) {
  // The file is complete and only its mode stands in the way, so a failure can come from nothing
  // but the missing write permission.
  std::string path = write("DOOR.SYS", dos_text(door_sys_lines));
  chmod(path.c_str(), 0444);
  // Asks the system instead of looking at the mode bits, because the superuser passes in spite of
  // 0444. The expectations below follow the answer, so the test holds for either kind of user.
  bool writable = access(path.c_str(), W_OK) == 0;
  Outcome out = read(door_sys);
  EXPECT_EQ(out.ended, !writable);
  if (!writable) {
    EXPECT_EQ(out.report, report("ERROR: @DOOR.SYS not found!"));
    // Not "No such file": the line under the report says what stops it.
    EXPECT_EQ(out.detail,
              path + ", opened to read and write (as the existence test does): Permission denied");
  }
}

TEST_F(DropFile, DoorSysFillsItsFields) {
  write("DOOR.SYS", dos_text(door_sys_lines));
  expect_fields(read(door_sys),
                {{"comport", "2"},
                 {"baudrate", "19200"},
                 {"nodenumber", "3"},
                 {"username", "Ada Lovelace"},
                 {"callingfrom", "London, UK"},
                 {"phonenumber", "555-0100"},
                 {"seclevel", "100"},
                 {"minutesleft", "90"},
                 {"ansicolor", "true"},
                 {"useralias", "Countess"},
                 {"errorcorrecting", "true"}},
                "complete DOOR.SYS");
}

// DOOR.SYS at its limits: what is accepted, what is cut and what shifts. The reader goes through
// the lines in order, so a case often checks a later field to show that the position in the file
// is still right.
TEST_F(DropFile, DoorSysEdgeCases) {
  // 300 characters against the 255 that the name is cut to. The city on the next line must still
  // be right, which shows that the other 45 are dropped with their line and not taken for the next
  // field.
  const std::string long_line(300, 'x');
  struct Case {
    const char* what;
    std::string content;
    Expected expected;
  };
  const Case cases[] = {
      {"COM0 skips the rate, even text",
       dos_text(with(door_sys_lines, {{1, "COM0:"}, {2, "Local"}})),
       {{"comport", "0"}, {"baudrate", "0"}, {"nodenumber", "3"}}},
      {"port line shorter than four characters",
       dos_text(with(door_sys_lines, {{1, "COM"}, {2, "Local"}})),
       {{"comport", "0"}, {"baudrate", "0"}}},
      {"port beyond the digit", dos_text(with(door_sys_lines, {{1, "COM12"}})), {{"comport", "1"}}},
      {"port letter", dos_text(with(door_sys_lines, {{1, "COMX"}})), {{"comport", "0"}, {"baudrate", "0"}}},
      {"gr in lower case", dos_text(with(door_sys_lines, {{20, "gr"}})), {{"ansicolor", "false"}}},
      {"GR and a blank", dos_text(with(door_sys_lines, {{20, "GR "}})), {{"ansicolor", "false"}}},
      {"N leaves error correction",
       dos_text(with(door_sys_lines, {{38, "N"}})),
       {{"errorcorrecting", "false"}}},
      {"twenty lines only",
       dos_text(first(door_sys_lines, 20)),
       {{"ansicolor", "true"}, {"useralias", ""}, {"errorcorrecting", "false"}}},
      {"empty node line takes the next line",
       dos_text(with(door_sys_lines, {{4, ""}, {5, "7 more"}, {11, "Shifted Name"}, {20, "80"}, {21, "GR"}})),
       {{"nodenumber", "7"},
        {"username", "Shifted Name"},
        {"callingfrom", "555-0100"},
        {"minutesleft", "80"},
        {"ansicolor", "true"}}},
      {"300-character name",
       dos_text(with(door_sys_lines, {{10, long_line}})),
       {{"username", std::string(255, 'x')}, {"callingfrom", "London, UK"}}},
      {"values beyond 16 bits are held at the range's end",
       dos_text(with(door_sys_lines, {{4, "65537"}, {15, "$1FFFF"}, {19, "-70000"}})),
       {{"nodenumber", "32767"}, {"seclevel", "32767"}, {"minutesleft", "-32768"}}},
      {"signed and hexadecimal numbers",
       dos_text(with(door_sys_lines, {{19, "-5"}, {2, "$4B00"}})),
       {{"minutesleft", "-5"}, {"baudrate", "19200"}}},
      {"LF-only line ends",
       dos_text(door_sys_lines, "\n"),
       {{"comport", "2"},
        {"baudrate", "19200"},
        {"username", "Ada Lovelace"},
        {"seclevel", "100"},
        {"minutesleft", "90"},
        {"ansicolor", "true"},
        {"useralias", "Countess"},
        {"errorcorrecting", "true"}}},
      {"LF-only, an empty node line takes the next line",
       dos_text(with(door_sys_lines, {{4, ""}, {5, "7 more"}, {11, "Shifted Name"}, {20, "80"}, {21, "GR"}}),
                "\n"),
       {{"nodenumber", "7"}, {"username", "Shifted Name"}, {"minutesleft", "80"}, {"ansicolor", "true"}}},
      {"LF CR is two line ends, CR LF one",
       dos_text(with(door_sys_lines, {{35, "Sam Sysop\n"}}), "\r"),
       {{"username", "Ada Lovelace"}, {"useralias", ""}, {"errorcorrecting", "false"}}},
      {"Ctrl-Z ends the file",
       dos_text(first(door_sys_lines, 19)) + "\x1A" + "GR\r\n",
       {{"minutesleft", "90"}, {"ansicolor", "false"}, {"useralias", ""}}},
      {"lone CR line ends",
       dos_text(door_sys_lines, "\r"),
       {{"username", "Ada Lovelace"}, {"useralias", "Countess"}}},
  };
  // The same file name is overwritten for each case, and each read starts from a reset kit, so the
  // order of the cases does not matter.
  for (const Case& c : cases) {
    write("DOOR.SYS", c.content);
    expect_fields(read(door_sys), c.expected, c.what);
  }
}

TEST_F(DropFile, DoorSysReadFailures) {
  // DOOR.SYS has a wording of its own, "Could not read from file", without the exclamation mark
  // that the CALLINFO.BBS report, for one, ends in.
  const std::string failure = "ERROR: Could not read from file: @DOOR.SYS";
  const std::string cases[] = {
      dos_text(with(door_sys_lines, {{2, "Local"}})),
      dos_text(with(door_sys_lines, {{15, "100x"}})),
      dos_text(with(door_sys_lines, {{19, "99999999999"}})),
      dos_text(with(door_sys_lines, {{4, std::string(33, '1')}})),
  };
  for (const std::string& content : cases) {
    write("DOOR.SYS", content);
    Outcome out = read(door_sys);
    EXPECT_TRUE(out.ended);
    EXPECT_EQ(out.report, report(failure)) << content.substr(0, 40);
  }
}

// A run of more than 32 bytes is cut to its first 32; the rest of it goes
// with the rest of the line.
TEST_F(DropFile, NumberFieldTakesAtMostThirtyTwoBytes) {
  // 31 zeros and "42" make 33 bytes. The first 32 are the zeros and the 4, so the node is 4 and
  // not 42. The name checks that the left-over 2 was not taken for the following line.
  write("DOOR.SYS", dos_text(with(door_sys_lines, {{4, std::string(31, '0') + "42"}})));
  expect_fields(read(door_sys), {{"nodenumber", "4"}, {"username", "Ada Lovelace"}}, "long run");
}

// Two reports for two stages: the file is not found, or it is found and then cannot be opened.
TEST_F(DropFile, EachFailureIsReportedWithThePathUpperCased) {
  Outcome missing = read(door_sys);
  EXPECT_TRUE(missing.ended);
  EXPECT_EQ(missing.report, report("ERROR: @DOOR.SYS not found!"));

  std::string path = write("DOOR.SYS", dos_text(door_sys_lines));
  host_ = nullptr;
  // Builds a host of its own instead of using read(), and returns the report as a copy, since the
  // host is gone when the lambda ends.
  auto open_refused = [this, &path] {
    scripted::Host h;
    h.opens_before_failure[path] = 1;  // the existence test, then no more
    platform::reset_all_state();
    platform::attach_host(h);
    doorfilepath = scratch.dir() + "\\";
    try {
      door_sys();
    } catch (const platform::Halt&) {
      return report_line(h.plain);
    }
    // Reached only if the reader did not halt. The text matches no report, so the comparison fails
    // and says what happened.
    return std::string("returned");
  };
  EXPECT_EQ(open_refused(), report("ERROR opening file:  @DOOR.SYS!"));
}

// Under each report, the line that points to the fix: the host path as
// tried, the system's reason, the line of the file and what is wrong with
// it, and a drive letter that no BBSBOOK_DRIVE_<X> maps.
TEST_F(DropFile, EachReportSaysWhatWasTriedAndWhy) {
  // One test in several steps, each changing the files or the fixture's settings for the next, so
  // the steps cannot be reordered freely. Report and detail are checked separately, because the
  // report keeps its fixed wording while the detail carries the cause.
  const std::string path = scratch.path("DOOR.SYS");
  Outcome missing = read(door_sys);
  EXPECT_EQ(missing.detail, path + ": No such file or directory");

  write("DOOR.SYS", dos_text(door_sys_lines));
  // With no open allowed the existence test itself fails, so the report says "not found" although
  // the file is there. Only the detail tells this case from the one above.
  opens_before_failure[path] = 0;  // there, but the system refuses it
  Outcome refused = read(door_sys);
  EXPECT_EQ(refused.report, report("ERROR: @DOOR.SYS not found!"));
  EXPECT_EQ(refused.detail,
            path + ", opened to read and write (as the existence test does): Permission denied");
  opens_before_failure[path] = 1;  // the existence test opens it, then no more
  Outcome unopened = read(door_sys);
  EXPECT_EQ(unopened.report, report("ERROR opening file:  @DOOR.SYS!"));
  EXPECT_EQ(unopened.detail, path + ": Permission denied");
  // read() copies this map into every new host, so the refusal would otherwise stay in force for
  // the steps that follow.
  opens_before_failure.clear();

  write("DOOR.SYS", dos_text(with(door_sys_lines, {{15, "100x"}})));
  EXPECT_EQ(read(door_sys).detail, path + " line 15: '100x' is not a number");

  // The path as opened: with '/', in the case found on the disk.
  directory = scratch.dir() + "\\";
  // Turns the whole directory into DOS form. The expected detail below has the slashes back and
  // the name in lower case, so it can only come from the path that was really opened.
  std::replace(directory.begin(), directory.end(), '/', '\\');
  // Removes the upper-case file, so that door.sys is the only one left to find.
  std::remove(path.c_str());
  write("door.sys", dos_text(with(door_sys_lines, {{15, "fast"}})));
  EXPECT_EQ(read(door_sys).detail, scratch.path("door.sys") + " line 15: 'fast' is not a number");
  std::remove(scratch.path("door.sys").c_str());

  // The drive letter is lower case on purpose: the report has to show it as Q:, and the variable
  // named in the detail uses the upper-case letter too.
  directory = "q:\\nowhere\\";
  Outcome lettered = read(door_sys);
  EXPECT_EQ(lettered.report, "\a\a\xFE ERROR: Q:\\NOWHERE\\DOOR.SYS not found!\r\n");
  EXPECT_EQ(
      lettered.detail,
      "/nowhere/DOOR.SYS: No such file or directory; drive Q: was dropped, as BBSBOOK_DRIVE_Q (the letter in "
      "upper case) is not set");
  // Once the drive is mapped, the file is found there.
  write("DOOR.SYS", dos_text(door_sys_lines));
  directory = "q:\\";
  env["BBSBOOK_DRIVE_Q"] = scratch.dir();
  expect_fields(read(door_sys), {{"username", "Ada Lovelace"}}, "mapped drive");
}

// A drop-file directory so long that its name and the file's do not fit in
// a string together is not cut to name some other, shorter file.
TEST_F(DropFile, OverlongNameIsMissingRatherThanAShorterName) {
  // Makes a directory path of exactly 247 characters: the scratch directory, a slash, and as many
  // d's as are left. With the backslash that is 248, and the 8 characters of DOOR.SYS make 256,
  // one more than a 255-character string holds. The scratch directory itself has to be shorter
  // than 247 for the count of d's to come out right.
  std::string dir = scratch.dir() + "/" + std::string(247 - scratch.dir().size() - 1, 'd');
  mkdir(dir.c_str(), 0755);
  // Puts a complete drop file under exactly the name that a cut at 255 characters would give,
  // DOOR.SY. If the name were cut, the reader would find this file and fill the fields. write()
  // takes names relative to the scratch directory, hence the substr.
  write(dir.substr(scratch.dir().size() + 1) + "/DOOR.SY", dos_text(door_sys_lines));
  scripted::Host h;
  platform::reset_all_state();
  platform::attach_host(h);
  doorfilepath = dir + "\\";
  ASSERT_EQ(doorfilepath.size() + 8, 256u);
  EXPECT_THROW(door_sys(), platform::Halt);
  // Only the first 11 characters are compared: two bells, the block, a blank and "ERROR: ". What
  // follows is the path that does not fit, so the test leaves its form open.
  EXPECT_EQ(h.plain.substr(0, 11), "\a\a\xFE ERROR: ");
  // Shows that the file under the shorter name was not read.
  EXPECT_EQ(username, "");
}

// The existence test and the open both succeed here, and the fault comes while the lines are being
// read. It must not pass for the end of a short file: the report is the one for a read failure.
TEST_F(DropFile, ReadErrorPartWayIsAReadFailure) {
  std::string path = write("DOOR.SYS", dos_text(door_sys_lines));
  scripted::Host h;
  h.failing_reads_after[path] = 20;
  platform::reset_all_state();
  platform::attach_host(h);
  doorfilepath = scratch.dir() + "\\";
  EXPECT_THROW(door_sys(), platform::Halt);
  EXPECT_EQ(report_line(h.plain), report("ERROR: Could not read from file: @DOOR.SYS"));
}

// ---------------------------------------------------------------------------
// DORINFO1.DEF

const Lines dorinfo_lines = {"The Test BBS",    "Sam", "Sysop", "COM1",
                             "2400 BAUD,N,8,1", "0",   "ADA",   "LOVELACE",
                             "London, UK",      "1",   "30",    "45"};

// The rate is the number up to the first blank, so "2400 BAUD,N,8,1" gives 2400. Unlike DOOR.SYS,
// a COM0 line does not set the rate to 0. The format has no alias, node or phone line: the name
// serves as the alias as well, the node is 1 and the phone number stays empty.
TEST_F(DropFile, DorinfoFillsItsFields) {
  struct Case {
    const char* what;
    Lines lines;
    Expected expected;
  };
  const Case cases[] = {
      {"complete",
       dorinfo_lines,
       {{"comport", "1"},
        {"baudrate", "2400"},
        {"nodenumber", "1"},
        {"username", "ADA LOVELACE"},
        {"useralias", "ADA LOVELACE"},
        {"callingfrom", "London, UK"},
        {"phonenumber", ""},
        {"ansicolor", "true"},
        {"seclevel", "30"},
        {"minutesleft", "45"},
        {"errorcorrecting", "false"}}},
      {"COM0 keeps the rate", with(dorinfo_lines, {{4, "COM0"}}), {{"comport", "0"}, {"baudrate", "2400"}}},
      // A caller known by one name, or the whole name on line 7 (as WWIV
      // writes it): the words there are, joined by one blank.
      {"empty last name", with(dorinfo_lines, {{8, ""}}), {{"username", "ADA"}, {"useralias", "ADA"}}},
      {"empty first name", with(dorinfo_lines, {{7, ""}}), {{"username", "LOVELACE"}}},
      {"whole name on the first line",
       with(dorinfo_lines, {{7, "CARL CALLER"}, {8, ""}}),
       {{"username", "CARL CALLER"}, {"useralias", "CARL CALLER"}}},
      {"blanks around and between the words",
       with(dorinfo_lines, {{7, " CARL  "}, {8, "  CALLER "}}),
       {{"username", "CARL CALLER"}}},
      {"graphics 0", with(dorinfo_lines, {{10, "0"}}), {{"ansicolor", "false"}}},
      {"graphics 2 is ANSI colour", with(dorinfo_lines, {{10, "2"}}), {{"ansicolor", "true"}}},
      {"graphics 3", with(dorinfo_lines, {{10, "3"}}), {{"ansicolor", "false"}}},
      {"graphics 2 and a blank", with(dorinfo_lines, {{10, "2 "}}), {{"ansicolor", "false"}}},
      {"rate alone", with(dorinfo_lines, {{5, "38400"}}), {{"baudrate", "38400"}}},
  };
  for (const Case& c : cases) {
    write("DORINFO1.DEF", dos_text(c.lines));
    expect_fields(read(dorinfo1_def), c.expected, c.what);
  }
}

// The first read comes before anything is written, so the scratch directory is empty. In the
// second, "2400,N,8,1" has no blank after the rate, so the whole run is taken for the number and
// fails.
TEST_F(DropFile, DorinfoReports) {
  EXPECT_EQ(read(dorinfo1_def).report, report("ERROR: @DORINFO1.DEF not found!"));
  write("DORINFO1.DEF", dos_text(with(dorinfo_lines, {{5, "2400,N,8,1"}})));
  EXPECT_EQ(read(dorinfo1_def).report, report("ERROR reading from file: @DORINFO1.DEF"));
}

// ---------------------------------------------------------------------------
// CALLINFO.BBS

const Lines callinfo_lines = {"Ada Lovelace",
                              "3",
                              "London, UK",
                              "40",
                              "50",
                              "COLOR",
                              "PW",
                              "2",
                              "23",
                              "45",
                              "03/14/94",
                              "10:00",
                              "11:00",
                              "0",
                              "0",
                              "0",
                              "555-0100",
                              "555-0101",
                              "03/13/94",
                              "Z",
                              "N",
                              "1",
                              "9999",
                              "1024",
                              "0",
                              "0",
                              "0",
                              "N",
                              "COM2",
                              "10:00",
                              "Y",
                              "0",
                              "MNP/V42bis",
                              "03/14/94 10:00",
                              "4"};

TEST_F(DropFile, CallinfoFillsItsFields) {
  write("CALLINFO.BBS", dos_text(callinfo_lines));
  expect_fields(read(callinfo_bbs),
                {{"username", "Ada Lovelace"},
                 {"useralias", "Ada Lovelace"},
                 {"baudrate", "9600"},
                 {"callingfrom", "London, UK"},
                 {"seclevel", "40"},
                 {"minutesleft", "50"},
                 {"ansicolor", "true"},
                 {"phonenumber", "555-0100"},
                 {"comport", "2"},
                 {"errorcorrecting", "true"},
                 {"nodenumber", "4"}},
                "complete CALLINFO.BBS");
}

TEST_F(DropFile, CallinfoRateCodes) {
  struct Case {
    const char* line;
    int32_t rate;
  };
  const Case cases[] = {{"0", 2400},  {"1", 300},   {"2", 1200},   {"3", 9600},
                        {"4", 19200}, {"5", 0},     {"6", 38400},  {"7", 0},
                        {"1 ", 2400}, {" 2", 1200}, {"", 2400},    {"Local", 2400},
                        {"$3", 9600}, {"-1", 0},    {"+4", 19200}, {"99999999999", 2400}};
  for (const Case& c : cases) {
    write("CALLINFO.BBS", dos_text(with(callinfo_lines, {{2, c.line}})));
    expect_fields(read(callinfo_bbs), {{"baudrate", std::to_string(c.rate)}, {"comport", "2"}},
                  std::string("rate code '") + c.line + "'");
  }
}

TEST_F(DropFile, CallinfoEdgeCases) {
  struct Case {
    const char* what;
    std::string content;
    Expected expected;
  };
  const Case cases[] = {
      {"Color", dos_text(with(callinfo_lines, {{6, "Color"}})), {{"ansicolor", "false"}}},
      {"MONO", dos_text(with(callinfo_lines, {{6, "MONO"}})), {{"ansicolor", "false"}}},
      {"normal connection",
       dos_text(with(callinfo_lines, {{33, "Normal Connection"}})),
       {{"errorcorrecting", "false"}}},
      {"normal connection and a blank",
       dos_text(with(callinfo_lines, {{33, "Normal Connection "}})),
       {{"errorcorrecting", "true"}}},
      {"ends before line 33",
       dos_text(first(callinfo_lines, 30)),
       {{"errorcorrecting", "true"}, {"nodenumber", "0"}, {"comport", "2"}}},
      {"ends before line 35",
       dos_text(first(callinfo_lines, 34)),
       {{"errorcorrecting", "true"}, {"nodenumber", "0"}}},
      {"port COM0 with a rate",
       dos_text(with(callinfo_lines, {{29, "COM0"}})),
       {{"comport", "0"}, {"baudrate", "9600"}}},
  };
  for (const Case& c : cases) {
    write("CALLINFO.BBS", c.content);
    expect_fields(read(callinfo_bbs), c.expected, c.what);
  }
}

TEST_F(DropFile, CallinfoReports) {
  EXPECT_EQ(read(callinfo_bbs).report, report("ERROR: @CALLINFO.BBS not found!"));
  write("CALLINFO.BBS", dos_text(with(callinfo_lines, {{4, "high"}})));
  EXPECT_EQ(read(callinfo_bbs).report, report("ERROR reading from file: @CALLINFO.BBS!"));
}

// ---------------------------------------------------------------------------
// SFDOORS.DAT

const Lines sfdoors_lines = {
    "1", "Ada Lovelace", "PW", "Ada", "2400", "2", "55", "03/14/94", "10:00", "TRUE", "40", "0", "0",
    "0", "1024",         "0",  "0",   "0",    "0", "0",  "TRUE",     "0",     "0",    "6"};

TEST_F(DropFile, SfdoorsFillsItsFields) {
  struct Case {
    const char* what;
    Lines lines;
    Expected expected;
  };
  const Case cases[] = {
      {"complete",
       sfdoors_lines,
       {{"username", "Ada Lovelace"},
        {"useralias", "Ada Lovelace"},
        {"baudrate", "2400"},
        {"comport", "2"},
        {"minutesleft", "55"},
        {"ansicolor", "true"},
        {"seclevel", "40"},
        {"errorcorrecting", "true"},
        {"nodenumber", "6"},
        {"callingfrom", ""}}},
      {"True", with(sfdoors_lines, {{10, "True"}}), {{"ansicolor", "false"}}},
      {"FALSE",
       with(sfdoors_lines, {{10, "FALSE"}, {21, "FALSE"}}),
       {{"ansicolor", "false"}, {"errorcorrecting", "false"}}},
      {"port 0", with(sfdoors_lines, {{6, "0"}}), {{"comport", "0"}, {"baudrate", "2400"}}},
      {"rate 0 with a port", with(sfdoors_lines, {{5, "0"}}), {{"comport", "2"}, {"baudrate", "0"}}},
  };
  for (const Case& c : cases) {
    write("SFDOORS.DAT", dos_text(c.lines));
    expect_fields(read(sfdoors_dat), c.expected, c.what);
  }
}

TEST_F(DropFile, SfdoorsReports) {
  EXPECT_EQ(read(sfdoors_dat).report, report("ERROR: @SFDOORS.DAT not found!"));
  write("SFDOORS.DAT", dos_text(with(sfdoors_lines, {{6, "COMX"}})));
  EXPECT_EQ(read(sfdoors_dat).report, report("ERROR reading from file: @SFDOORS.DAT!"));
}

// ---------------------------------------------------------------------------
// CHAIN.TXT

const Lines chain_lines = {"1",        "Countess", "Ada Lovelace", "London", "30",  "F",     "0",
                           "03/14/94", "80",       "25",           "60",     "0",   "0",     "1",
                           "0",        "5400",     "C:\\G",        "C:\\D",  "NUL", "14400", "3"};

TEST_F(DropFile, ChainFillsItsFields) {
  write("CHAIN.TXT", dos_text(chain_lines));
  expect_fields(read(chain_txt),
                {{"useralias", "Countess"},
                 {"username", "Ada Lovelace"},
                 {"seclevel", "60"},
                 {"ansicolor", "true"},
                 {"minutesleft", "90"},
                 {"baudrate", "14400"},
                 {"comport", "3"},
                 {"nodenumber", "1"},
                 {"errorcorrecting", "false"}},
                "complete CHAIN.TXT");
}

// Seconds become whole minutes, truncated toward zero; an allowance past
// the 16-bit range of seconds still counts as the minutes it is, up to the
// largest minute count the field holds.
TEST_F(DropFile, ChainSecondsBecomeMinutes) {
  // The division comes before the limit. 36000 seconds are 600 minutes; held to 16 bits first they
  // would be 32767 seconds, or 546 minutes. 2147483647 seconds are over 35 million minutes, which
  // end at 32767. -90 gives -1 and not -2, as the division truncates toward zero.
  struct Case {
    const char* seconds;
    int minutes;
  };
  const Case cases[] = {{"5400", 90},
                        {"59", 0},
                        {"119", 1},
                        {"-90", -1},
                        {"32767", 546},
                        {"36000", 600},
                        {"70936", 1182},
                        {"2147483647", 32767},
                        {"-2147483648", -32768},
                        {"0", 0}};
  for (const Case& c : cases) {
    write("CHAIN.TXT", dos_text(with(chain_lines, {{16, c.seconds}})));
    expect_fields(read(chain_txt), {{"minutesleft", std::to_string(c.minutes)}}, c.seconds);
  }
}

// A comma is not taken as a decimal point, so "5400,00" is no number and the file is refused.
TEST_F(DropFile, ChainReports) {
  EXPECT_EQ(read(chain_txt).report, report("ERROR: @CHAIN.TXT not found!"));
  write("CHAIN.TXT", dos_text(with(chain_lines, {{16, "5400,00"}})));
  EXPECT_EQ(read(chain_txt).report, report("ERROR reading from file: @CHAIN.TXT!"));
}

// ---------------------------------------------------------------------------
// TRIBBS.SYS

const Lines tribbs_lines = {"1",      "Ada Lovelace", "PW",      "70", "N",    "Y", "40", "555-0100",
                            "London", "01/01/70",     "2",       "1",  "9600", "0", "N",  "Y",
                            "N",      "The BBS",      "Countess"};

TEST_F(DropFile, TribbsFillsItsFields) {
  struct Case {
    const char* what;
    Lines lines;
    Expected expected;
  };
  const Case cases[] = {
      {"complete",
       tribbs_lines,
       {{"username", "Ada Lovelace"},
        {"seclevel", "70"},
        {"ansicolor", "true"},
        {"minutesleft", "40"},
        {"nodenumber", "2"},
        {"comport", "1"},
        {"baudrate", "9600"},
        {"errorcorrecting", "true"},
        {"useralias", "Countess"},
        {"phonenumber", ""}}},
      {"y in lower case",
       with(tribbs_lines, {{6, "y"}, {16, "y"}}),
       {{"ansicolor", "false"}, {"errorcorrecting", "false"}}},
      {"ends before line 19", first(tribbs_lines, 18), {{"useralias", ""}, {"baudrate", "9600"}}},
  };
  for (const Case& c : cases) {
    write("TRIBBS.SYS", dos_text(c.lines));
    expect_fields(read(tritel_sys), c.expected, c.what);
  }
}

// "COM" without a digit names no port, and this reader treats that as a read failure.
TEST_F(DropFile, TribbsReports) {
  EXPECT_EQ(read(tritel_sys).report, report("ERROR: @TRIBBS.SYS not found!"));
  write("TRIBBS.SYS", dos_text(with(tribbs_lines, {{12, "COM"}})));
  EXPECT_EQ(read(tritel_sys).report, report("ERROR reading from file: @TRIBBS.SYS!"));
}

// ---------------------------------------------------------------------------
// DOOR32.SYS, as a BBS writes it for a telnet caller on descriptor 7

const Lines door32_lines = {"2",  "7", "38400", "Example BBS 1.0", "12", "Ada Lovelace", "Countess", "100",
                            "45", "1", "3"};

// ---------------------------------------------------------------------------
// PCBOARD.SYS and USERS

struct PcbSys {
  // One record of 128 blanks, into which the fields are laid by offset, counted from 0.
  std::string bytes = std::string(128, ' ');
  // Overwrites as many bytes as s has and leaves the length at 128, as long as the text ends
  // within the record. Returning the record lets calls be chained, also on the temporary that
  // pcb_sys() gives back.
  PcbSys& put(std::size_t offset, const std::string& s) {
    bytes.replace(offset, s.size(), s);
    return *this;
  }
  // Stores the low byte first: 45 becomes 2D 00, and 40000, which is 9C40 in hexadecimal, becomes
  // 40 9C. The braces build a string of two characters, so a zero byte is kept and does not end
  // the text.
  PcbSys& word(std::size_t offset, uint16_t v) {
    return put(offset, std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)});
  }
};

// A valid record for node 3 on COM2, which the cases then change in one place. The node is a raw
// byte and the port a digit, while the minutes at 109 and the caller's record number at 23 are
// 16-bit words. The record number is 2, so it points at the second user.
PcbSys pcb_sys() {
  PcbSys s;
  s.put(9, "-1").put(11, "Y").put(18, "2400 ").word(23, 2).put(84, "ADA LOVELACE").word(109, 45);
  s.put(111, "\x03").put(125, "2");
  return s;
}

// One USERS record of 400 bytes, blank except for the city at 25, the phone number at 61 and the
// security level as a single byte at 107. City and phone are not checked against their field
// widths.
std::string pcb_user(const std::string& city, const std::string& phone, uint8_t sec) {
  std::string u(400, ' ');
  u.replace(25, city.size(), city);
  u.replace(61, phone.size(), phone);
  u[107] = static_cast<char>(sec);
  return u;
}

// Two records whose fields all differ, so a reader that is off by one record shows at once. The
// blanks around the second city have to be trimmed. The level 255 in the first checks that the
// byte is read as unsigned.
const std::string two_users = pcb_user("HOME", "555-0000", 255) + pcb_user("  LONDON, UK  ", "555-0100", 110);

// The line and the caller's name come from PCBOARD.SYS; city, phone number and security level come
// from the USERS record it points to.
TEST_F(DropFile, PcboardFillsItsFieldsFromBothRecords) {
  write("PCBOARD.SYS", pcb_sys().bytes);
  write("USERS", two_users);
  expect_fields(read(pcboard),
                {{"comport", "2"},
                 {"errorcorrecting", "true"},
                 {"nodenumber", "3"},
                 {"baudrate", "2400"},
                 {"username", "ADA LOVELACE"},
                 {"useralias", "ADA LOVELACE"},
                 {"callingfrom", "LONDON, UK"},
                 {"ansicolor", "true"},
                 {"seclevel", "110"},
                 {"minutesleft", "45"},
                 {"phonenumber", "555-0100"}},
                "complete PCBOARD.SYS");
}

// A blank port byte gives -16: the reader subtracts the character '0' from it, 32 - 48, with no
// range applied. The minutes are a signed word, so FFF6 is 65526 - 65536 = -10, whereas the node
// byte FF stays 255. Graphics count only as a capital Y, so "7" and "y" both mean no colour.
TEST_F(DropFile, PcboardFieldEdgeCases) {
  struct Case {
    const char* what;
    PcbSys sys;
    Expected expected;
  };
  // "ADA" and 22 NULs fill the 25 bytes of the name field exactly. Blanks at the end are trimmed,
  // but NULs belong to the name.
  const std::string nul_name = std::string("ADA") + std::string(22, '\0');
  const Case cases[] = {
      {"Local rate", pcb_sys().put(18, "Local"), {{"baudrate", "0"}}},
      {"blank and rate", pcb_sys().put(18, " 9600"), {{"baudrate", "9600"}}},
      {"blank rate", pcb_sys().put(18, "     "), {{"baudrate", "0"}}},
      {"port 0", pcb_sys().put(125, "0"), {{"comport", "0"}}},
      {"port blank", pcb_sys().put(125, " "), {{"comport", "-16"}}},
      {"not error-correcting", pcb_sys().put(9, " 0"), {{"errorcorrecting", "false"}}},
      {"graphics N", pcb_sys().put(11, "N"), {{"ansicolor", "false"}}},
      {"graphics 7", pcb_sys().put(11, "7"), {{"ansicolor", "false"}}},
      {"graphics y", pcb_sys().put(11, "y"), {{"ansicolor", "false"}}},
      {"negative minutes", pcb_sys().word(109, 0xFFF6), {{"minutesleft", "-10"}}},
      {"node 255", pcb_sys().put(111, "\xFF"), {{"nodenumber", "255"}}},
      {"name of 25 characters",
       pcb_sys().put(84, std::string(25, 'N')),
       {{"username", std::string(25, 'N')}}},
      {"NUL padding is kept", pcb_sys().put(84, nul_name), {{"username", nul_name}}},
      {"first record", pcb_sys().word(23, 1), {{"seclevel", "255"}, {"callingfrom", "HOME"}}},
  };
  write("USERS", two_users);
  for (const Case& c : cases) {
    write("PCBOARD.SYS", c.sys.bytes);
    expect_fields(read(pcboard), c.expected, c.what);
  }
}

// Record numbers are unsigned: a caller past record 32767 is read too.
TEST_F(DropFile, PcboardReadsRecordsBeyond32767) {
  // 40000 does not fit a signed 16-bit word; read as one it would be -25536 and find no record.
  write("PCBOARD.SYS", pcb_sys().word(23, 40000).bytes);
  {
    // The block closes the stream, and so writes its buffer out, before the reader opens the file.
    std::ofstream users(scratch.path("USERS"), std::ios::binary);
    // Records count from 1, so record 40000 starts at 39999 * 400 = 15999600. Seeking there first
    // leaves a gap in front that nobody has to fill.
    users.seekp(39999L * 400);
    users << pcb_user("FAR AWAY", "555-9999", 42);
  }
  expect_fields(read(pcboard), {{"callingfrom", "FAR AWAY"}, {"seclevel", "42"}}, "record 40000");
}

// The cases pin the order of the checks. Both files are looked for before either is read: with
// USERS missing and PCBOARD.SYS a byte short, the report names USERS. Only then come the length of
// PCBOARD.SYS and the caller's record.
TEST_F(DropFile, PcboardReportsInStepOrder) {
  const std::string sys = pcb_sys().bytes;
  const std::string record0 = pcb_sys().word(23, 0).bytes;
  const std::string record3 = pcb_sys().word(23, 3).bytes;
  // One byte short of the 128-byte record.
  const std::string short_sys = sys.substr(0, 127);
  // One byte short of 800, so the second user's record begins but is not complete. It counts as
  // not there at all.
  const std::string short_users = two_users.substr(0, 799);
  const std::string no_name = pcb_sys().put(84, std::string(25, ' ')).bytes;
  const std::string sys_path = scratch.path("PCBOARD.SYS"), users_path = scratch.path("USERS");
  struct Case {
    const char* what;
    const std::string* sys;  // nullptr: no such file
    const std::string* users;
    std::string report;
    std::string detail;
  };
  const Case cases[] = {
      {"both missing", nullptr, nullptr, "ERROR: @PCBOARD.SYS not found!",
       sys_path + ": No such file or directory"},
      {"users missing", &sys, nullptr, "ERROR: @USERS not found!",
       users_path + ": No such file or directory"},
      {"users missing, PCBOARD.SYS damaged", &short_sys, nullptr, "ERROR: @USERS not found!",
       users_path + ": No such file or directory"},
      {"short PCBOARD.SYS", &short_sys, &two_users, "ERROR reading from file: @PCBOARD.SYS!",
       sys_path + ": shorter than its one record of 128 bytes"},
      {"record 0", &record0, &two_users, "ERROR reading from file: @USERS!",
       users_path + ": PCBOARD.SYS names the caller's record 0, which is none (they count from 1)"},
      {"record past the end", &record3, &two_users, "ERROR reading from file: @USERS!",
       users_path + ": PCBOARD.SYS names the caller's record 3, which it does not hold"},
      {"short last record", &sys, &short_users, "ERROR reading from file: @USERS!",
       users_path + ": PCBOARD.SYS names the caller's record 2, which it does not hold"},
      {"blank name", &no_name, &two_users, "ERROR reading from file: @PCBOARD.SYS!",
       "the caller's name in PCBOARD.SYS (bytes 84 to 108) is blank"},
  };
  for (const Case& c : cases) {
    // Both files go first, as a null pointer in a case means that the file must not exist, and the
    // case before may have left it.
    std::remove(scratch.path("PCBOARD.SYS").c_str());
    std::remove(scratch.path("USERS").c_str());
    if (c.sys) write("PCBOARD.SYS", *c.sys);
    if (c.users) write("USERS", *c.users);
    Outcome out = read(pcboard);
    EXPECT_TRUE(out.ended) << c.what;
    EXPECT_EQ(out.report, report(c.report)) << c.what;
    EXPECT_EQ(out.detail, c.detail) << c.what;
  }
}

TEST_F(DropFile, PcboardOpenFailuresNameTheFile) {
  std::string sys_path = write("PCBOARD.SYS", pcb_sys().bytes);
  std::string users_path = write("USERS", two_users);
  // Each file in turn passes its existence test and is refused at the second open, while the other
  // opens as usual. The pointer comparison below picks the name the report has to give.
  for (const std::string* refused : {&sys_path, &users_path}) {
    scripted::Host h;
    h.opens_before_failure[*refused] = 1;
    platform::reset_all_state();
    platform::attach_host(h);
    doorfilepath = scratch.dir() + "\\";
    EXPECT_THROW(pcboard(), platform::Halt);
    EXPECT_EQ(report_line(h.plain), report(refused == &sys_path ? "ERROR opening file:  @PCBOARD.SYS!"
                                                                : "ERROR opening file:  @USERS!"));
  }
}

// ---------------------------------------------------------------------------
// Line ends as Linux BBSes write them: LF alone, or a mix, reads as CR LF.

struct TextReader {
  // A file name, the reader for it and its table of complete lines. The table is held by pointer,
  // so it has to live as long as the program, as the constants above do.
  const char* file;
  void (*read)();
  const Lines* lines;
};

// The CR LF form is read first and serves as the measure: the other forms have to give exactly the
// same session fields, with no expected values written down per format.
TEST_F(DropFile, EveryTextReaderReadsLfAndMixedLineEndsAsCrLf) {
  const TextReader readers[] = {
      {"DOOR.SYS", door_sys, &door_sys_lines},         {"DORINFO1.DEF", dorinfo1_def, &dorinfo_lines},
      {"CALLINFO.BBS", callinfo_bbs, &callinfo_lines}, {"SFDOORS.DAT", sfdoors_dat, &sfdoors_lines},
      {"CHAIN.TXT", chain_txt, &chain_lines},          {"TRIBBS.SYS", tritel_sys, &tribbs_lines},
      {"DOOR32.SYS", door32_sys, &door32_lines},
  };
  auto mixed = [](const Lines& lines) {
    const char* ends[] = {"\n", "\r\n", "\r", "\n"};
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += lines[i] + ends[i % 4];
    return text;
  };
  for (const TextReader& r : readers) {
    write(r.file, dos_text(*r.lines));
    ASSERT_FALSE(read(r.read).ended) << r.file;
    auto with_cr_lf = session_fields();
    // Two reads that both filled nothing would also be equal, so the measure itself has to hold a
    // name.
    EXPECT_NE(with_cr_lf.at("username"), "") << r.file;
    for (const std::string& text : {dos_text(*r.lines, "\n"), mixed(*r.lines)}) {
      // The Ctrl-Z after the last line end has to be taken as the end of the text and not as one
      // more line.
      write(r.file, text + "\x1A");
      Outcome out = read(r.read);
      EXPECT_FALSE(out.ended) << r.file << ": " << out.console;
      EXPECT_EQ(session_fields(), with_cr_lf) << r.file;
    }
  }
}

// ---------------------------------------------------------------------------
// Numbers as current BBSes write them

TEST_F(DropFile, NumberFieldsTakeTheIntegerPartOfADecimalFraction) {
  // The fraction is dropped, not rounded, and before the division: -90.75 is -90 seconds and so -1
  // minute. There must be a digit in front of the point, so ".50" fails, but none is needed behind
  // it, so "5400." passes. A hexadecimal number takes no fraction. -1000 marks a failure and is
  // not the result of any good case.
  struct Case {
    const char* seconds;  // CHAIN.TXT line 16
    int minutes;          // -1000: a read failure
  };
  const Case cases[] = {
      {"    2760.00", 46}, {"5400.5", 90},     {"5400.", 90},       {"-90.75", -1},
      {"+120.0", 2},       {"5400,00", -1000}, {"54.00.00", -1000}, {".50", -1000},
      {"$1F.5", -1000},    {"5400.0x", -1000}, {"-.5", -1000},
  };
  for (const Case& c : cases) {
    write("CHAIN.TXT", dos_text(with(chain_lines, {{16, c.seconds}})));
    Outcome out = read(chain_txt);
    if (c.minutes == -1000) {
      EXPECT_EQ(out.report, report("ERROR reading from file: @CHAIN.TXT!")) << c.seconds;
    } else {
      expect_fields(out, {{"minutesleft", std::to_string(c.minutes)}}, c.seconds);
    }
  }
  // The same rule for fields other than seconds: 90.9 minutes count as 90.
  write("DOOR.SYS", dos_text(with(door_sys_lines, {{15, "100.00"}, {19, "90.9"}})));
  expect_fields(read(door_sys), {{"seclevel", "100"}, {"minutesleft", "90"}}, "DOOR.SYS fractions");
}

TEST_F(DropFile, ChainRateKbIsASessionAtTheBbsKeyboard) {
  struct Case {
    const char* rate;
    bool ok;
    int32_t baudrate;
  };
  // KB takes the place of the rate and gives 0. Blanks around it are allowed, but it must be in
  // capitals and stand alone; any other word is a read failure.
  const Case cases[] = {{"KB", true, 0},  {"  KB  ", true, 0}, {"14400", true, 14400},
                        {"kb", false, 0}, {"KB2", false, 0},   {"Local", false, 0}};
  for (const Case& c : cases) {
    write("CHAIN.TXT", dos_text(with(chain_lines, {{20, c.rate}, {21, "0"}})));
    Outcome out = read(chain_txt);
    if (c.ok) {
      expect_fields(out, {{"baudrate", std::to_string(c.baudrate)}, {"comport", "0"}}, c.rate);
    } else {
      EXPECT_EQ(out.report, report("ERROR reading from file: @CHAIN.TXT!")) << c.rate;
    }
  }
}

// Port lines written COM1, COM1: or, for CALLINFO.BBS, as the bare number.
TEST_F(DropFile, PortForms) {
  struct Reader {
    const char* file;
    void (*read)();
    const Lines* lines;
    int port_line;
  };
  // These three readers are strict about the port: a line that names none is an error. The column
  // at the end is the number of the port line in each format.
  const Reader by_number[] = {{"SFDOORS.DAT", sfdoors_dat, &sfdoors_lines, 6},
                              {"CHAIN.TXT", chain_txt, &chain_lines, 21},
                              {"TRIBBS.SYS", tritel_sys, &tribbs_lines, 12}};
  struct Case {
    const char* line;
    int port;  // -1: a read failure
  };
  // COM may be in either case and may have one colon after the digit. What is left must be a
  // number and nothing else, so "COM1x", "COM1::" and "C1" fail.
  const Case number_cases[] = {{"1", 1},      {"COM1", 1},    {"COM1:", 1}, {"com3", 3},
                               {"COM0", 0},   {"0", 0},       {"COM", -1},  {"COMX", -1},
                               {"COM1x", -1}, {"COM1::", -1}, {"C1", -1}};
  for (const Reader& r : by_number) {
    for (const Case& c : number_cases) {
      write(r.file, dos_text(with(*r.lines, {{r.port_line, c.line}})));
      Outcome out = read(r.read);
      std::string what = std::string(r.file) + " port '" + c.line + "'";
      if (c.port < 0) {
        EXPECT_TRUE(out.ended) << what;
        // Looks only for the wording that the three reports share, as the file name in them
        // differs.
        EXPECT_NE(out.console.find("ERROR reading from file: "), std::string::npos) << what;
      } else {
        expect_fields(out, {{"comport", std::to_string(c.port)}}, what);
      }
    }
  }
  const Case callinfo_cases[] = {{"1", 1},    {"2", 2},  {"COM1", 1}, {"COM1:", 1},
                                 {"COM0", 0}, {" 3", 3}, {"0", 0},    {"X", 0}};
  for (const Case& c : callinfo_cases) {
    write("CALLINFO.BBS", dos_text(with(callinfo_lines, {{29, c.line}})));
    expect_fields(read(callinfo_bbs), {{"comport", std::to_string(c.port)}, {"nodenumber", "4"}},
                  std::string("CALLINFO.BBS port '") + c.line + "'");
  }
  write("DOOR.SYS", dos_text(with(door_sys_lines, {{1, "COM1"}})));
  expect_fields(read(door_sys), {{"comport", "1"}, {"baudrate", "19200"}}, "DOOR.SYS COM1");
  write("DORINFO1.DEF", dos_text(with(dorinfo_lines, {{4, "COM2:"}})));
  expect_fields(read(dorinfo1_def), {{"comport", "2"}}, "DORINFO1.DEF COM2:");
}

// ---------------------------------------------------------------------------
// DORINFO<n>.DEF, as BBSes write it on node n

TEST_F(DropFile, NodeNumberedDorinfoStandsInForDorinfo1) {
  // DORINFO1.DEF wins when it is there. Otherwise a single file with a node number stands in for
  // it. Two such files leave no way to choose, so the result is "not found", under the name
  // DORINFO1.DEF.
  struct Case {
    const char* what;
    std::vector<std::string> files;  // each holds the standard lines, with its name as line 7
    std::string read_from;           // empty: not found
  };
  const Case cases[] = {
      {"only DORINFO2.DEF", {"DORINFO2.DEF"}, "DORINFO2.DEF"},
      {"lower case", {"dorinfo4.def"}, "dorinfo4.def"},
      {"two digits", {"DORINFO12.DEF"}, "DORINFO12.DEF"},
      {"DORINFO1.DEF first", {"DORINFO1.DEF", "DORINFO2.DEF"}, "DORINFO1.DEF"},
      {"two node files", {"DORINFO2.DEF", "DORINFO3.DEF"}, ""},
      {"no node number", {"DORINFOX.DEF", "DORINFO.DEF"}, ""},
      {"other files only", {"DOOR.SYS", "DORINFO2.TXT"}, ""},
  };
  for (const Case& c : cases) {
    // A directory of its own for each case, because the outcome depends on which files are there;
    // one left from an earlier case would change it.
    Scratch fresh;
    // Each file carries its own name as the caller's first name. The username then tells which
    // file was read, for example "DORINFO2.DEF LOVELACE".
    for (const std::string& name : c.files) fresh.write(name, dos_text(with(dorinfo_lines, {{7, name}})));
    host_ = std::make_unique<scripted::Host>();
    platform::reset_all_state();
    platform::attach_host(*host_);
    // Ends in '/' here, not in a backslash as in read(), so the expected report below has a slash
    // before the file name.
    doorfilepath = fresh.dir() + "/";
    bool ended = false;
    try {
      dorinfo1_def();
    } catch (const platform::Halt&) {
      ended = true;
    }
    if (c.read_from.empty()) {
      EXPECT_TRUE(ended) << c.what;
      EXPECT_EQ(report_line(host_->plain),
                "\a\a\xFE ERROR: " + std::string(makeup(String(fresh.dir())).view()) +
                    "/DORINFO1.DEF not found!\r\n")
          << c.what;
    } else {
      EXPECT_FALSE(ended) << c.what << ": " << host_->plain;
      EXPECT_EQ(username, c.read_from + " LOVELACE") << c.what;
    }
  }
}

// Once another node's file has been chosen, a fault in it must be reported under that file's name,
// or the sysop would look in the wrong place.
TEST_F(DropFile, NodeNumberedDorinfoReportsUnderItsOwnName) {
  write("DORINFO2.DEF", dos_text(with(dorinfo_lines, {{11, "high"}})));
  EXPECT_EQ(read(dorinfo1_def).report, report("ERROR reading from file: @DORINFO2.DEF"));
}

// ---------------------------------------------------------------------------
// DOOR32.SYS

TEST_F(DropFile, Door32FillsItsFields) {
  // Written in lower case, so this also checks that the name is found in another case.
  write("door32.sys", dos_text(door32_lines));
  expect_fields(read(door32_sys),
                {{"comport", "1"},
                 {"baudrate", "38400"},
                 {"nodenumber", "3"},
                 {"username", "Ada Lovelace"},
                 {"useralias", "Countess"},
                 {"seclevel", "100"},
                 {"minutesleft", "45"},
                 {"ansicolor", "true"},
                 {"callingfrom", ""},
                 {"phonenumber", ""},
                 {"errorcorrecting", "false"}},
                "complete DOOR32.SYS");
  // Type 2 with handle 7 does not open a line here; the reader offers it to the host as the line
  // behind COM1.
  EXPECT_EQ(host_->offered_lines[1], "telnet:7");
}

// Type 1 offers the handle as a raw descriptor and type 2 as a telnet one. Descriptor 0 is a real
// handle; -1, an empty or a blank line mean none, and then standard input and output are offered.
// An empty handle line does not draw in the next line as in DOOR.SYS, since the rate is still
// 38400. A line the sysop has named comes before all of these: nothing is offered, and even type 0
// becomes port 1.
TEST_F(DropFile, Door32CommTypeAndHandleChooseTheLine) {
  struct Case {
    const char* what;
    const char* type;
    const char* handle;
    bool named;  // BBSBOOK_COM1 is set
    int comport;
    std::string offered;
  };
  const Case cases[] = {
      {"telnet socket", "2", "7", false, 1, "telnet:7"},
      {"raw descriptor", "1", "9", false, 1, "fd:9"},
      {"telnet on descriptor 0", "2", "0", false, 1, "telnet:0"},
      {"telnet, no handle", "2", "-1", false, 1, "stdio"},
      {"raw, empty handle", "1", "", false, 1, "stdio"},
      {"raw, blank handle", "1", "   ", false, 1, "stdio"},
      {"local", "0", "-1", false, 0, ""},
      {"local with a handle", "0", "7", false, 0, ""},
      {"the sysop's line wins over telnet", "2", "7", true, 1, ""},
      {"the sysop's line makes local remote", "0", "-1", true, 1, ""},
  };
  for (const Case& c : cases) {
    // Has to be set before the read, which passes it on to the new host.
    com1_named = c.named;
    write("DOOR32.SYS", dos_text(with(door32_lines, {{1, c.type}, {2, c.handle}})));
    Outcome out = read(door32_sys);
    expect_fields(out, {{"comport", std::to_string(c.comport)}, {"baudrate", c.comport ? "38400" : "0"}},
                  c.what);
    EXPECT_EQ(host_->offered_lines[1], c.offered) << c.what;
  }
}

TEST_F(DropFile, Door32EdgeCases) {
  struct Case {
    const char* what;
    std::string content;
    Expected expected;
  };
  const Case cases[] = {
      {"LF line ends", dos_text(door32_lines, "\n"), {{"username", "Ada Lovelace"}, {"nodenumber", "3"}}},
      {"emulation 0 is plain", dos_text(with(door32_lines, {{10, "0"}})), {{"ansicolor", "false"}}},
      {"emulation 1 is ANSI", dos_text(with(door32_lines, {{10, "1"}})), {{"ansicolor", "true"}}},
      {"the word ANSI, as MaximusNG writes it",
       dos_text(with(door32_lines, {{10, "ANSI"}})),
       {{"ansicolor", "true"}}},
      {"the word ASCII", dos_text(with(door32_lines, {{10, "ASCII"}})), {{"ansicolor", "false"}}},
      {"Avatar, RIP and MaxGfx have colour",
       dos_text(with(door32_lines, {{10, "4"}})),
       {{"ansicolor", "true"}}},
      {"a remote line without a rate", dos_text(with(door32_lines, {{3, "0"}})), {{"baudrate", "38400"}}},
      {"a rate", dos_text(with(door32_lines, {{3, "115200"}})), {{"baudrate", "115200"}}},
      {"local ignores the rate",
       dos_text(with(door32_lines, {{1, "0"}, {3, "115200"}})),
       {{"baudrate", "0"}}},
      {"minutes with a fraction", dos_text(with(door32_lines, {{9, "45.00"}})), {{"minutesleft", "45"}}},
      {"ends after the minutes",
       dos_text(first(door32_lines, 9)),
       {{"minutesleft", "45"}, {"ansicolor", "false"}, {"nodenumber", "0"}}},
  };
  for (const Case& c : cases) {
    write("DOOR32.SYS", c.content);
    expect_fields(read(door32_sys), c.expected, c.what);
  }
}

TEST_F(DropFile, Door32Reports) {
  EXPECT_EQ(read(door32_sys).report, report("ERROR: @DOOR32.SYS not found!"));
  const Lines failures[] = {
      with(door32_lines, {{1, "telnet"}}), with(door32_lines, {{1, "3"}}),
      with(door32_lines, {{2, "socket"}}), with(door32_lines, {{2, "7 8"}}),
      with(door32_lines, {{8, "high"}}),   with(door32_lines, {{11, "N1"}}),
      with(door32_lines, {{10, "ansi"}}),  with(door32_lines, {{10, "RIP"}}),
  };
  for (const Lines& lines : failures) {
    write("DOOR32.SYS", dos_text(lines));
    Outcome out = read(door32_sys);
    EXPECT_EQ(out.report, report("ERROR reading from file: @DOOR32.SYS!")) << lines[0] << "/" << lines[1];
    EXPECT_EQ(host_->offered_lines[1], "");
  }
}

// ---------------------------------------------------------------------------
// An editor's byte-order mark before line 1 is not part of the first line.
TEST_F(DropFile, ByteOrderMarkBeforeTheFirstLineIsSkipped) {
  write("DOOR.SYS", "\xEF\xBB\xBF" + dos_text(door_sys_lines));
  expect_fields(read(door_sys), {{"comport", "2"}, {"baudrate", "19200"}, {"username", "Ada Lovelace"}},
                "BOM");
  write("DOOR32.SYS", "\xEF\xBB\xBF" + dos_text(door32_lines));
  // DOOR32.SYS is checked as well because its first line is a number, which three extra bytes in
  // front would spoil.
  expect_fields(read(door32_sys), {{"username", "Ada Lovelace"}, {"seclevel", "100"}}, "BOM before a number");
  // Only at the very start: elsewhere the bytes are the line's.
  write("DOOR.SYS", dos_text(with(door_sys_lines, {{10,
                                                    "\xEF\xBB\xBF"
                                                    "Ada"}})));
  // The literal is in two pieces because "Ada" begins with hexadecimal digits, which would
  // otherwise be taken into the \xBF escape.
  expect_fields(read(door_sys),
                {{"username",
                  "\xEF\xBB\xBF"
                  "Ada"}},
                "BOM inside");
}

// Drop files that say nothing, or too much: each is the type's read-failure
// report, with the line under it saying what is wrong with the file.

struct SayingReader {
  // What the tests below need to know to damage any of the text formats in the same way. Line
  // numbers count from 1, as with() expects them.
  TextReader reader;
  const char* failure;  // the read-failure report
  int name_line;        // where the caller's name stands (DORINFO1.DEF: first name)
  int needed;           // the last line the session needs
  int minutes_line;     // 0: the file gives no minutes as minutes
  int level_line;
};

// CHAIN.TXT has 0 for the minutes because it gives seconds. needed is often less than the table's
// length: DOOR.SYS has 38 lines but is enough for a session after 19.
const SayingReader saying_readers[] = {
    {{"DOOR.SYS", door_sys, &door_sys_lines}, "ERROR: Could not read from file: @DOOR.SYS", 10, 19, 19, 15},
    {{"DORINFO1.DEF", dorinfo1_def, &dorinfo_lines}, "ERROR reading from file: @DORINFO1.DEF", 7, 12, 12, 11},
    {{"CALLINFO.BBS", callinfo_bbs, &callinfo_lines}, "ERROR reading from file: @CALLINFO.BBS!", 1, 29, 5, 4},
    {{"SFDOORS.DAT", sfdoors_dat, &sfdoors_lines}, "ERROR reading from file: @SFDOORS.DAT!", 2, 11, 7, 11},
    {{"CHAIN.TXT", chain_txt, &chain_lines}, "ERROR reading from file: @CHAIN.TXT!", 3, 21, 0, 11},
    {{"TRIBBS.SYS", tritel_sys, &tribbs_lines}, "ERROR reading from file: @TRIBBS.SYS!", 2, 13, 7, 4},
    {{"DOOR32.SYS", door32_sys, &door32_lines}, "ERROR reading from file: @DOOR32.SYS!", 6, 9, 9, 8},
};

TEST_F(DropFile, DropFilesThatSayNothingAreReadFailures) {
  std::string blank_lines;
  // 100 bytes a line and 20000 lines make 2000000 bytes, past the bound of 1048576. Each line is
  // far below 65536, so only the bound on the whole file can stop the reading.
  for (int i = 0; i < 20000; ++i) blank_lines += std::string(98, ' ') + "\r\n";  // 2 MB, no run at all
  for (const SayingReader& r : saying_readers) {
    const Lines& lines = *r.reader.lines;
    // A table shorter than needed would make first() below add empty lines, and the case would
    // then test something else.
    ASSERT_GE(lines.size(), static_cast<std::size_t>(r.needed)) << r.reader.file;
    const std::string path = scratch.path(r.reader.file);
    Lines no_name = with(lines, {{r.name_line, ""}});
    // 7 marks DORINFO1.DEF, the only reader here with its name on that line. Its name is made of
    // two lines, so both have to be blank before it counts as empty.
    if (r.name_line == 7) no_name = with(no_name, {{8, "  "}});  // no last name either
    struct Case {
      const char* what;
      std::string content;
      std::string detail;
    };
    // The program case gives its length, 20, because the literal holds NUL bytes and would
    // otherwise end at the first. DOOR32.SYS reports it differently, as it looks for a number
    // first and fails on that. In the case that ends too soon, CHAIN.TXT keeps 20 lines and has to
    // say that it needs 21.
    const Case cases[] = {
        {"empty", "", path + ": the file is empty"},
        {"a byte-order mark alone", "\xEF\xBB\xBF", path + ": the file is empty"},
        {"NUL bytes", std::string(4096, '\0'), path + ": it holds NUL bytes, so it is no text file"},
        {"a program",
         std::string("\x7f"
                     "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0",
                     20) +
             dos_text(lines),
         // A reader that starts with a number finds the first run no number.
         r.reader.read == door32_sys ? path + " line 1: '\x7f"
                                              "ELF' is not a number"
                                     : path + ": it holds NUL bytes, so it is no text file"},
        {"no caller's name", dos_text(no_name),
         path + ": the caller's name (" +
             (r.name_line == 7 ? "lines 7 and 8" : "line " + std::to_string(r.name_line)) + ") is empty"},
        {"ends too soon", dos_text(first(lines, r.needed - 1)),
         path + ": the file ends after line " + std::to_string(r.needed - 1) + "; a " + r.reader.file +
             " needs lines 1 to " + std::to_string(r.needed)},
        {"a line past 64 KB", dos_text(with(lines, {{r.name_line, std::string(70000, 'x')}})),
         path + " line " + std::to_string(r.name_line) + ": longer than 65536 bytes: no drop file"},
        {"past 1 MB", blank_lines, path + ": more than 1048576 bytes: no drop file"},
    };
    for (const Case& c : cases) {
      write(r.reader.file, c.content);
      Outcome out = read(r.reader.read);
      EXPECT_TRUE(out.ended) << r.reader.file << ", " << c.what;
      EXPECT_EQ(out.report, report(r.failure)) << r.reader.file << ", " << c.what;
      EXPECT_EQ(out.detail, c.detail) << r.reader.file << ", " << c.what;
    }
    std::remove(path.c_str());
  }
}

// A sparse file of 64 GB with no line end is read no further than the
// bound; and a stop request ends the reading at once, with no report.
TEST_F(DropFile, EndlessDropFileStopsAtTheBoundOrAStopRequest) {
  const std::string path = write("DOOR.SYS", "");
  ASSERT_EQ(truncate(path.c_str(), 64LL << 30), 0);
  Outcome out = read(door_sys);
  EXPECT_TRUE(out.ended);
  EXPECT_EQ(out.report, report("ERROR: Could not read from file: @DOOR.SYS"));
  EXPECT_EQ(out.detail, path + " line 1: longer than 65536 bytes: no drop file");

  // Set up by hand, since read() makes a new host itself and there would be no moment to set stop
  // before the reader runs.
  host_ = std::make_unique<scripted::Host>();
  platform::reset_all_state();
  platform::attach_host(*host_);
  doorfilepath = scratch.dir() + "\\";
  host_->stop = true;
  EXPECT_THROW(door_sys(), platform::Halt);
  // Nothing at all on the console: a stop request is not a fault of the file.
  EXPECT_EQ(host_->plain, "");
  std::remove(path.c_str());
}

// A number past a 16-bit field's range is held at its end: 40000 minutes
// are a long allowance, not -25536 and time up at once.
TEST_F(DropFile, NumbersPastSixteenBitsAreHeldAtTheRangesEnd) {
  struct Case {
    const char* minutes;
    const char* level;
    const char* expected_minutes;
    const char* expected_level;
  };
  const Case cases[] = {{"40000", "70000", "32767", "32767"},
                        {"65535", "65535", "32767", "32767"},
                        {"32767", "-40000", "32767", "-32768"},
                        {"90", "100", "90", "100"}};
  for (const SayingReader& r : saying_readers) {
    for (const Case& c : cases) {
      Lines lines = with(*r.reader.lines, {{r.level_line, c.level}});
      // Skipped for CHAIN.TXT, whose time line holds seconds; ChainSecondsBecomeMinutes covers its
      // limits.
      if (r.minutes_line) lines = with(lines, {{r.minutes_line, c.minutes}});
      write(r.reader.file, dos_text(lines));
      Expected expected = {{"seclevel", c.expected_level}};
      if (r.minutes_line) expected.push_back({"minutesleft", c.expected_minutes});
      expect_fields(read(r.reader.read), expected,
                    std::string(r.reader.file) + " " + c.minutes + "/" + c.level);
    }
  }
}

// ---------------------------------------------------------------------------
// Through the configuration file, with the example drop files.

std::string examples_dir() {
  // Finds the examples from the path the compiler was given for this source:
  // "/src/tests/unit/dropfiles_test.cpp" leads to "/src/examples/drop/". It needs a part in front
  // of "/tests/unit/"; a path that begins with "tests/unit/" does not match.
  std::string here = __FILE__;
  return here.substr(0, here.rfind("/tests/unit/")) + "/examples/drop/";
}

TEST_F(DropFile, EveryExampleDropFileStartsALocalSession) {
  struct Case {
    const char* type;
    const char* dir;
    const char* name;
    int seclevel;
  };
  const Case cases[] = {
      {"GAP", "gap", "Rita Okafor", 50},    {"RBBS", "rbbs", "Tomas Berg", 20},
      {"WC", "wc", "Mei Chen", 30},         {"SF", "sf", "Omar Haddad", 40},
      {"WWIV", "wwiv", "Lena Fischer", 60}, {"TRIBBS", "tribbs", "Ivo Petrov", 70},
      {"pcb", "pcb", "SARA NILSEN", 80},
  };
  for (const Case& c : cases) {
    // The directory is written without a separator at its end, as a sysop may type it, so reading
    // the configuration has to supply one before the file name is added.
    std::string cfg = write("door.cfg", std::string(c.type) + "\r\n" + examples_dir() + c.dir +
                                            "\r\nThe Example BBS\r\nSam Sysop\r\n0\r\n");
    scripted::Host h;
    // The door does nothing, so the run consists of the configuration, the drop file and the start
    // and end of the session. The kit's globals still hold the caller's data afterwards and are
    // checked directly.
    EXPECT_EQ(scripted::run(h, {cfg.c_str()}, [] {}), 0);
    EXPECT_EQ(username, c.name) << c.type << ": " << h.plain;
    EXPECT_EQ(seclevel, c.seclevel) << c.type;
    // The examples describe a caller at the BBS itself: no port, no rate, nothing opened, and the
    // door on the local screen.
    EXPECT_EQ(comport, 0) << c.type;
    EXPECT_EQ(baudrate, 0) << c.type;
    EXPECT_FALSE(port_open) << c.type;
    EXPECT_TRUE(h.screen_taken) << c.type;
  }
}

}  // namespace
