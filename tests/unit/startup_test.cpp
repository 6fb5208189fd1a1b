#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "door_session.h"
#include "platform/console.h"
#include "platform/host_seam.h"
#include "scripted_door/scripted_door.h"
#include "zddoor/kit.h"

namespace {

using namespace zddoor;

using door_session::Scratch;

void door_that_does_nothing() {}

// Error reports begin with two bells and \xFE. The notice of a locked rate has \xFE alone, so the
// two can be told apart.
const std::string kReportStart = "\a\a\xFE ";

class StartUp : public ::testing::Test {
 protected:
  int run(std::initializer_list<const char*> args) {
    return scripted::run(*host_, args, door_that_does_nothing);
  }
  // A fresh host for the next case of a table.
  void renew_host() {
    // The old host is destroyed here, so host_ must be set again at once, and a reference taken
    // from host() earlier must not be used after this call.
    owned_ = std::make_unique<scripted::Host>();
    host_ = owned_.get();
  }
  std::unique_ptr<scripted::Host> owned_ = std::make_unique<scripted::Host>();
  scripted::Host* host_ = owned_.get();
  scripted::Host& host() { return *host_; }
  Scratch scratch;
};

TEST_F(StartUp, NoParameterReportsMissingConfigName) {
  // A start-up error still returns 0, so the tests tell it from a good run by the report and by
  // screen_taken.
  EXPECT_EQ(run({}), 0);
  EXPECT_EQ(host().plain, kReportStart + "ERROR: Config file name not specified on command line!\r\n");
  EXPECT_FALSE(configthere);
  EXPECT_FALSE(host().screen_taken);
}

// The report as specified, then the line under it that points to the fix:
// the path as opened and the system's reason, or the line and what is
// wrong with it. A byte-order mark before line 1 is an editor's, not text.
TEST_F(StartUp, ConfigurationErrorsReportTheNameAsGivenAndWhatIsWrong) {
  const std::string types = "is none of GAP, PCB, SF, RBBS, WC, TRIBBS, WWIV, DOOR32";
  struct Case {
    const char* content;  // nullptr: no file at all
    std::string report;
    std::string detail;
  };
  const Case cases[] = {
      {nullptr, "ERROR: Unable to open file '@'!", "@: No such file or directory"},
      {"GAP\r\nc:\\bbs\r\nBBS\r\nSysop\r\nfast\r\n", "Error in configuration file '@'!",
       "line 5: 'fast' is not a number"},
      {"GAP\r\nc:\\bbs\r\nBBS\r\nSysop\r\n12x00\r\n", "Error in configuration file '@'!",
       "line 5: '12x00' is not a number"},
      {"GAP\nc:\\bbs\nBBS\nSysop\n\n\n  $XYZ\n", "Error in configuration file '@'!",
       "line 7: '$XYZ' is not a number"},
      {"", "Error in configuration--invalid BBS type ''!", "line 1: '' " + types},
      {"gap \r\nc:\\bbs\r\n", "Error in configuration--invalid BBS type 'GAP '!", "line 1: 'GAP ' " + types},
      {"Maximus\r\n", "Error in configuration--invalid BBS type 'MAXIMUS'!", "line 1: 'MAXIMUS' " + types},
      {"\xEF\xBB\xBFMaximus\r\n", "Error in configuration--invalid BBS type 'MAXIMUS'!",
       "line 1: 'MAXIMUS' " + types},
      {"\x01\x02\xff\x1b[2J\r\n", "Error in configuration--invalid BBS type '\x01\x02\xff\x1b[2J'!",
       "line 1: '\x01\x02\xff\x1b[2J' " + types},
  };
  for (const Case& c : cases) {
    std::string name = scratch.dir() + "/door.cfg";
    std::remove(name.c_str());
    if (c.content) scratch.write("door.cfg", c.content);
    renew_host();
    EXPECT_EQ(run({name.c_str()}), 0);
    auto named = [&name](std::string text) {
      if (std::size_t at = text.find('@'); at != std::string::npos) text.replace(at, 1, name);
      return text;
    };
    EXPECT_EQ(host().plain, kReportStart + named(c.report) + "\r\n  " + named(c.detail) + "\r\n")
        << (c.content ? c.content : "(missing)");
    EXPECT_FALSE(configthere);
  }
}

// A configuration the sysop may not read is not "missing": the system's
// own reason says so (the superuser reads every file, so it is skipped).
TEST_F(StartUp, UnreadableConfigurationSaysPermissionDenied) {
  std::string cfg = scratch.write("door.cfg", "GAP\r\n");
  chmod(cfg.c_str(), 0);
  if (access(cfg.c_str(), R_OK) == 0) GTEST_SKIP() << "every file is readable here";
  EXPECT_EQ(run({cfg.c_str()}), 0);
  EXPECT_EQ(host().plain, kReportStart + "ERROR: Unable to open file '" + cfg + "'!\r\n  " + cfg +
                              ": Permission denied\r\n");
}

// A host path may be far longer than a DOS string: the configuration file
// is opened by its whole name, and a report shows that name whole.
TEST_F(StartUp, LongConfigurationPathIsOpenedAndReportedWhole) {
  std::string dir = scratch.dir();
  while (dir.size() < 320) {
    dir += "/" + std::string(60, 'd');
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  }
  for (std::size_t length : {245u, 256u, 330u}) {
    SCOPED_TRACE(length);
    const std::string name = dir.substr(0, length - 4) + ".cfg";
    ASSERT_EQ(name.size(), length);
    std::remove(name.c_str());
    renew_host();
    EXPECT_EQ(run({name.c_str()}), 0);
    EXPECT_EQ(host().plain, kReportStart + "ERROR: Unable to open file '" + name + "'!\r\n  " + name +
                                ": No such file or directory\r\n");

    std::ofstream(name, std::ios::binary) << "GAP\r\nc:\\bbs\r\nBBS\r\nSysop\r\nfast\r\n";
    renew_host();
    EXPECT_EQ(run({name.c_str()}), 0);
    EXPECT_EQ(host().plain, kReportStart + "Error in configuration file '" + name +
                                "'!\r\n  line 5: 'fast' is not a number\r\n");

    std::ofstream(name, std::ios::binary) << "GAP\r\nc:\\bbs\r\nBBS\r\nSysop\r\n0\r\n";
    renew_host();
    host().line("Casey Caller");
    EXPECT_EQ(run({name.c_str(), "/L"}), 0);
    EXPECT_TRUE(host().screen_taken) << host().plain;
    EXPECT_EQ(username, "Casey Caller");
    std::remove(name.c_str());
  }
}

TEST_F(StartUp, LocalLogonRepeatsThePromptUntilANameIsTyped) {
  // The type is unknown on purpose: a local logon does not need a valid one, while without /L this
  // file would be refused.
  std::string cfg = scratch.write("door.cfg", "NOSUCHTYPE\r\nc:\\bbs\r\nMy BBS\r\nThe Sysop\r\n");
  host().line("");
  host().line("  Ada Lovelace ");
  EXPECT_EQ(run({cfg.c_str(), "/l"}), 0);
  const std::string prompt = "\xFE Please enter your name: ";
  // The prompt appears twice, once for the empty line and once for the name. The typed text is not
  // part of the plain output.
  EXPECT_EQ(host().plain, "\xFE Local Logon\r\n" + prompt + prompt);
  // The name is kept with its blanks, so the text before its first space is empty, and so is the
  // first name.
  EXPECT_EQ(username, "  Ada Lovelace ");
  EXPECT_EQ(userfirstname, "");
  EXPECT_EQ(doorfilepath, "c:\\bbs");  // no backslash added on the local path
  EXPECT_EQ(bbsname, "My BBS");
  EXPECT_EQ(sysopname, "The Sysop");
  EXPECT_EQ(baudrate, 0);
  EXPECT_EQ(comport, 0);
  EXPECT_EQ(minutesleft, 60);
  EXPECT_EQ(nonstandardirq, 0);
  EXPECT_TRUE(configthere);
  EXPECT_FALSE(port_open);
  EXPECT_TRUE(host().screen_taken);
}

TEST_F(StartUp, LocalLogonEndsWhenTheKeyboardIsGone) {
  std::string cfg = scratch.write("door.cfg", "GAP\r\n");
  // With no keyboard left no name can come, so the prompt must give up instead of repeating for
  // ever.
  host().keyboard_closed = true;
  EXPECT_EQ(run({cfg.c_str(), "/L"}), 0);
  EXPECT_FALSE(host().screen_taken);
}

// A stop signal at the name prompt ends start-up, and the log says which
// ending it was.
TEST_F(StartUp, StopSignalAtTheNamePromptIsTheEndingLogged) {
  std::string cfg = scratch.write("door.cfg", "GAP\r\n");
  host().keyboard_closed = true;  // the read returns, as it does when a signal interrupts it
  host().stop = true;
  EXPECT_EQ(run({cfg.c_str(), "/L"}), 0);
  ASSERT_FALSE(host().log.empty());
  EXPECT_EQ(host().log.back(), "end node=? reason=stop-signal signal=SIGTERM exit=0 used=0");
}

TEST_F(StartUp, FirstNameIsTheTextBeforeTheFirstSpace) {
  struct Case {
    const char* typed;
    const char* first;
  };
  const Case cases[] = {{"Grace Brewster Hopper", "Grace"}, {"Linus", "Linus"}, {" Ken Thompson", ""}};
  std::string cfg = scratch.write("door.cfg", "GAP\r\n");
  for (const Case& c : cases) {
    renew_host();
    host().line(c.typed);
    run({cfg.c_str(), "/L"});
    EXPECT_EQ(userfirstname, c.first) << c.typed;
  }
}

TEST_F(StartUp, LockedRateMayStandOnALaterLineAndTakesHex) {
  struct Case {
    const char* tail;
    int32_t rate;
  };
  // The tail follows the sysop's line. Empty lines and leading blanks are skipped, and the number
  // ends at the next blank, so " junk" does no harm. $4B00 is 4 * 4096 + 11 * 256 = 19200. A file
  // that ends without a number gives 0.
  const Case cases[] = {{"19200\r\n", 19200},
                        {"\r\n\r\n  38400 junk\r\n", 38400},
                        {"$4B00\r\n", 19200},
                        {"-1\r\n", -1},
                        {"", 0},
                        {"\r\n", 0}};
  for (const Case& c : cases) {
    std::string cfg = scratch.write("door.cfg", std::string("GAP\r\ndir\r\nBBS\r\nSysop\r\n") + c.tail);
    renew_host();
    host().line("Someone");
    EXPECT_EQ(run({cfg.c_str(), "/L"}), 0);
    EXPECT_EQ(lockedrate, c.rate) << c.tail;
    EXPECT_TRUE(configthere);
  }
}

// A configuration saved by a Linux editor: LF line ends, or a mix.
TEST_F(StartUp, ConfigurationLinesMayEndInLf) {
  for (const char* end : {"\n", "\r\n", "\r"}) {
    std::string e = end;
    // Line ends are mixed within one file, and a lone CR counts as one too. The extra line end
    // after the sysop's name puts an empty line before the rate.
    std::string cfg = scratch.write(
        "door.cfg", "NOSUCHTYPE" + e + "c:\\bbs\r\nMy BBS" + e + "The Sysop\n" + e + "  19200" + e);
    renew_host();
    host().line("Someone");
    EXPECT_EQ(run({cfg.c_str(), "/L"}), 0);
    EXPECT_EQ(doorfilepath, "c:\\bbs") << e.size();
    EXPECT_EQ(bbsname, "My BBS");
    EXPECT_EQ(sysopname, "The Sysop");
    EXPECT_EQ(lockedrate, 19200);
  }
}

TEST_F(StartUp, ScreenIsSetUpWithTheDoorWindowAboveTheStatusLine) {
  std::string cfg = scratch.write("door.cfg", "GAP\r\n");
  host().line("Someone");
  // Three different values, so that hours, minutes and seconds stored in the wrong place would
  // show.
  host().set_time(13, 14, 15);
  run({cfg.c_str(), "/L"});
  EXPECT_EQ(timeonh, 13);
  EXPECT_EQ(timeonm, 14);
  EXPECT_EQ(timeons, 15);
  EXPECT_FALSE(platform::crt_checksnow());
  EXPECT_TRUE(host().screen_ended);
}

// The exit handler leaves the door window as it was and the status rows
// cleared in light grey, with the text window on those rows.
TEST_F(StartUp, ExitHandlerClearsOnlyTheStatusRows) {
  std::string cfg = scratch.write("door.cfg", "GAP\r\n");
  host().line("Someone");
  // A lambda without captures turns into the plain function pointer that scripted::run takes.
  scripted::run(host(), {cfg.c_str(), "/L"}, [] { zdwrite("Still here"); });
  EXPECT_EQ(scripted::screen_row(1).substr(0, 10), "Still here");
  EXPECT_EQ(platform::crt_window_top(), 24);
  EXPECT_EQ(platform::crt_window_bottom(), 25);
  // Positions count from the window's corner, so 1, 1 in a window that starts at row 24 is the
  // left end of screen row 24.
  EXPECT_EQ(platform::crt_wherex(), 1);
  EXPECT_EQ(platform::crt_wherey(), 1);
  EXPECT_EQ(platform::crt_textattr(), 7);
  EXPECT_EQ(scripted::screen_row(24), std::string(80, ' '));
  EXPECT_EQ(scripted::screen_row(25), std::string(80, ' '));
  for (int col = 1; col <= 80; ++col) EXPECT_EQ(scripted::attr_at(col, 25), 7);
}

TEST_F(StartUp, StopRequestEndsLikeAnyOtherEndingWithCodeZero) {
  std::string cfg = scratch.write("door.cfg", "GAP\r\n");
  host().line("Someone");
  int code = scripted::run(host(), {cfg.c_str(), "/L"}, [] {
    // The lambda can't capture the fixture, so it reaches the host through the platform. The cast
    // holds because scripted::run was given a scripted::Host.
    static_cast<scripted::Host&>(platform::the_host()).stop = true;
    // The loop has no exit: idle_pass has to notice the stop and end the program from inside.
    for (;;) idle_pass();
  });
  EXPECT_EQ(code, 0);
  // The window starting at row 24 is the mark that the exit handler ran.
  EXPECT_EQ(platform::crt_window_top(), 24);
  EXPECT_TRUE(host().screen_ended);
}

TEST_F(StartUp, FatalEndingKeepsItsCodeAndStillRunsTheExitHandler) {
  std::string cfg = scratch.write("door.cfg", "GAP\r\n");
  host().line("Someone");
  EXPECT_EQ(scripted::run(host(), {cfg.c_str(), "/L"}, [] { end_program(3); }), 3);
  EXPECT_EQ(platform::crt_window_top(), 24);
}

// A normal logon through a DOOR.SYS of a local (port 0) caller.
class NormalLogon : public StartUp {
 protected:
  // Writes both files and returns the path of the configuration. Each call puts the example
  // DOOR.SYS back, so a test that wants another one must write it afterwards. The emptiness check
  // catches an example that could not be read, since a stream that fails to open yields no text.
  std::string config(const std::string& rate = "0") {
    std::ifstream example(std::string(BBSBOOK_SOURCE_DIR) + "/examples/drop/gap/DOOR.SYS", std::ios::binary);
    std::string door_sys((std::istreambuf_iterator<char>(example)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(door_sys.empty());
    scratch.write("DOOR.SYS", door_sys);
    return scratch.write("door.cfg", "GAP\r\n" + scratch.dir() + "\r\nBBS\r\nSysop\r\n" + rate + "\r\n");
  }
};

TEST_F(NormalLogon, SecondParameterIsTheInterruptLineAfterTheDropFile) {
  struct Case {
    const char* parameter;
    bool refused;
    int16_t irq;
  };
  const Case cases[] = {{"5", false, 5}, {"15", false, 15},       {"0", false, 0},
                        {"x", false, 0}, {"$A", false, 10},       {"16", true, 0},
                        {"-1", true, 0}, {"4294967311", true, 0}, {"$10000000F", true, 0}};
  for (const Case& c : cases) {
    renew_host();
    std::string cfg = config();
    EXPECT_EQ(scripted::run(host(), {cfg.c_str(), c.parameter}, door_that_does_nothing), 0);
    EXPECT_FALSE(username.empty()) << "the drop file is read first: " << c.parameter;
    EXPECT_TRUE(configthere);
    if (c.refused) {
      EXPECT_EQ(host().plain, kReportStart + "ERROR: Invalid Nonstandard IRQ!\r\n  parameter 2 is '" +
                                  c.parameter +
                                  "': an interrupt line is 1 to 15, or 0 for the port's own\r\n")
          << c.parameter;
      EXPECT_FALSE(host().screen_taken);
    } else {
      EXPECT_EQ(host().plain, "") << c.parameter;
      EXPECT_EQ(nonstandardirq, c.irq) << c.parameter;
      EXPECT_TRUE(host().screen_taken);
    }
  }
}

// The caller's bytes reach the door only when the card raises the line
// the driver listens on: start-up tells the board the line it was given.
TEST_F(NormalLogon, RemoteCallerIsHeardOnTheNamedInterruptLine) {
  for (const char* parameter : {"5", "10", "0"}) {
    renew_host();
    // Must come before DOOR.SYS is written below, or the example would replace the COM2 version.
    std::string cfg = config();
    std::string door_sys = "COM2:\r\n2400\r\n";
    std::ifstream example(std::string(BBSBOOK_SOURCE_DIR) + "/examples/drop/gap/DOOR.SYS", std::ios::binary);
    std::string line;
    // Drops the first two lines of the example, the port and the rate, which door_sys already has
    // in their new form.
    for (int skip = 0; skip < 2; ++skip) std::getline(example, line);
    door_sys += std::string((std::istreambuf_iterator<char>(example)), std::istreambuf_iterator<char>());
    scratch.write("DOOR.SYS", door_sys);
    host().caller(2).send("k");
    // Static, so that the lambda can use it without a capture. It is set to 0 on each pass, as the
    // 'k' of the pass before would otherwise satisfy the check.
    static char heard;
    heard = 0;
    EXPECT_EQ(scripted::run(host(), {cfg.c_str(), parameter}, [] { heard = zdreadkey(); }), 0);
    EXPECT_EQ(comport, 2) << parameter;
    EXPECT_EQ(heard, 'k') << parameter;
  }
}

// A caller on a port the door has no line for (COM5 and up) is a start-up
// report naming the port, not a session with no line at all; a local
// caller's port is not looked at.
TEST_F(NormalLogon, PortWithNoLineIsAReportNamingIt) {
  struct Case {
    const char* port_line;
    const char* rate;
    const char* port;  // nullptr: a session starts
  };
  const Case cases[] = {{"COM5:", "38400", "COM5"},
                        {"COM9", "2400", "COM9"},
                        {"COM5:", "0", nullptr},
                        {"COM4:", "38400", nullptr}};
  for (const Case& c : cases) {
    renew_host();
    std::string cfg = config();
    std::ifstream example(scratch.path("DOOR.SYS"), std::ios::binary);
    std::string line, door_sys = std::string(c.port_line) + "\r\n" + c.rate + "\r\n";
    for (int skip = 0; skip < 2; ++skip) std::getline(example, line);
    door_sys += std::string((std::istreambuf_iterator<char>(example)), std::istreambuf_iterator<char>());
    scratch.write("DOOR.SYS", door_sys);
    EXPECT_EQ(run({cfg.c_str()}), 0);
    if (c.port) {
      EXPECT_EQ(host().plain, kReportStart + "ERROR: No line for the caller's port " + c.port +
                                  "!\r\n  the drop file names " + c.port +
                                  "; the door's ports are COM1 to COM4 (BBSBOOK_COM1 to BBSBOOK_COM4)\r\n")
          << c.port_line;
      EXPECT_FALSE(host().screen_taken);
    } else {
      EXPECT_EQ(host().plain, "") << c.port_line;
      EXPECT_TRUE(host().screen_taken) << c.port_line;
    }
  }
}

// A local session whose terminal cannot be drawn on would run blind, with
// no keys, until the inactivity guard: it ends at start-up with a report
// instead (before the name is asked for). A remote caller is served still.
TEST_F(NormalLogon, LocalSessionOnATerminalThatCannotBeDrawnOnIsAReport) {
  const std::string why = "TERM is 'dumb', which cannot address the cursor or is not known here";
  const std::string report =
      kReportStart + "ERROR: A local session needs a screen, and this terminal cannot be drawn on!\r\n  " +
      why + ": set TERM to the terminal's type (such as xterm-256color), or give the door a caller\r\n";
  struct Case {
    const char* what;
    std::vector<const char*> args;  // after the configuration
    bool remote;
    bool reported;
  };
  const Case cases[] = {{"local logon", {"/L"}, false, true},
                        {"a local caller in the drop file", {}, false, true},
                        {"a remote caller", {}, true, false}};
  for (const Case& c : cases) {
    renew_host();
    std::string cfg = config();
    if (c.remote) {
      std::ifstream example(scratch.path("DOOR.SYS"), std::ios::binary);
      std::string line, door_sys = "COM1:\r\n2400\r\n";
      for (int skip = 0; skip < 2; ++skip) std::getline(example, line);
      door_sys += std::string((std::istreambuf_iterator<char>(example)), std::istreambuf_iterator<char>());
      scratch.write("DOOR.SYS", door_sys);
    }
    host().undrawable = why;
    host().line("Casey Caller");
    int code = c.args.empty() ? run({cfg.c_str()}) : run({cfg.c_str(), c.args[0]});
    EXPECT_EQ(code, 0) << c.what;
    EXPECT_EQ(host().plain, c.reported ? report : "") << c.what;
    EXPECT_EQ(host().screen_taken, !c.reported) << c.what;
  }
}

// A configuration and a drop file saved by an editor that writes a
// byte-order mark read as without it.
TEST_F(NormalLogon, ByteOrderMarksBeforeTheConfigurationAndTheDropFileAreSkipped) {
  std::string cfg = config("19200");
  std::ifstream in(cfg, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  scratch.write("door.cfg", "\xEF\xBB\xBF" + text);
  std::ifstream drop(scratch.path("DOOR.SYS"), std::ios::binary);
  std::string door_sys((std::istreambuf_iterator<char>(drop)), std::istreambuf_iterator<char>());
  scratch.write("DOOR.SYS", "\xEF\xBB\xBF" + door_sys);
  EXPECT_EQ(run({cfg.c_str()}), 0);
  EXPECT_EQ(host().plain, "\xFE Serial port locked at: 19200\r\n");
  EXPECT_EQ(username, "Rita Okafor");
  EXPECT_TRUE(host().screen_taken);
}

TEST_F(NormalLogon, DirectoryGetsABackslashAndALockedRateIsAnnounced) {
  std::string cfg = config("19200");
  EXPECT_EQ(run({cfg.c_str()}), 0);
  // A normal logon adds the backslash, which a local logon leaves out.
  EXPECT_EQ(doorfilepath, scratch.dir() + "\\");
  EXPECT_EQ(host().plain, "\xFE Serial port locked at: 19200\r\n");
  EXPECT_EQ(lockedrate, 19200);
}

// A transport the BBS set for a port, while the drop file names a local
// caller: the session is local, as the drop file says, and the sysop is
// told on standard error which setting went unused.
TEST_F(NormalLogon, PortSettingUnusedByALocalCallerIsNoticed) {
  struct Case {
    int named_com;  // 0: none set
    const char* setting;
    const char* port_line;  // DOOR.SYS line 1
    std::vector<std::string> notices;
  };
  const std::string unused = " is set, but the drop file names a local caller: the session runs locally";
  const Case cases[] = {
      {1, "stdio", "COM0:", {"BBSBOOK_COM1=stdio" + unused}},
      {3, "listen:2323", "COM0:", {"BBSBOOK_COM3=listen:2323" + unused}},
      {0, "", "COM0:", {}},
      {2, "fd:5", "COM2:", {}},
  };
  for (const Case& c : cases) {
    renew_host();
    std::string cfg = config();
    std::ifstream example(scratch.path("DOOR.SYS"), std::ios::binary);
    std::string rest((std::istreambuf_iterator<char>(example)), std::istreambuf_iterator<char>());
    rest = rest.substr(rest.find("\r\n", rest.find("\r\n") + 2) + 2);  // past lines 1 and 2
    scratch.write("DOOR.SYS", std::string(c.port_line) + "\r\n38400\r\n" + rest);
    if (c.named_com != 0) {
      host().named_lines[c.named_com] = true;
      host().env["BBSBOOK_COM" + std::to_string(c.named_com)] = c.setting;
    }
    EXPECT_EQ(run({cfg.c_str()}), 0);
    EXPECT_EQ(host().notices, c.notices) << c.setting << " " << c.port_line;
    EXPECT_EQ(baudrate != 0, std::string(c.port_line) != "COM0:") << c.port_line;
    EXPECT_TRUE(host().screen_taken) << host().plain;
  }
}

// /D:PATH names the drop file's directory, or the file itself, for each
// node; configuration line 2 is then not used, and parameter 2 keeps its
// meaning.
TEST_F(NormalLogon, DropPathOnTheCommandLineReplacesLine2) {
  config();  // the example DOOR.SYS, written here and copied below
  std::ifstream example(scratch.path("DOOR.SYS"), std::ios::binary);
  std::string door_sys((std::istreambuf_iterator<char>(example)), std::istreambuf_iterator<char>());
  mkdir(scratch.path("node2").c_str(), 0755);
  mkdir(scratch.path("node3").c_str(), 0755);
  scratch.write("node2/door.sys", door_sys);
  scratch.write("node3/caller.drop", door_sys);
  std::remove(scratch.path("DOOR.SYS").c_str());
  std::string cfg = scratch.write("door.cfg", "GAP\r\n/no/such/dir\r\nBBS\r\nSysop\r\n0\r\n");
  const std::string upper_dir = makeup(String(scratch.dir())).c_str();
  struct Case {
    std::vector<std::string> args;  // after the configuration file
    std::string report;             // empty: read, a normal logon
    int16_t irq;
    std::string tried;  // the path the line under the report names
  };
  const Case cases[] = {
      {{"/D:" + scratch.path("node2")}, "", 0, ""},
      {{"/d:" + scratch.path("node2") + "/"}, "", 0, ""},
      {{"/D:" + scratch.path("node3/caller.drop")}, "", 0, ""},
      {{"5", "/D:" + scratch.path("NODE3/CALLER.DROP")}, "", 5, ""},
      {{"/D:" + scratch.path("node9")},
       "ERROR: " + upper_dir + "/NODE9 not found!",
       0,
       scratch.path("node9")},
      {{"/D:" + scratch.path("node2/nosuch.sys")},
       "ERROR: " + upper_dir + "/NODE2/NOSUCH.SYS not found!",
       0,
       scratch.path("node2/nosuch.sys")},
      {{"/D:" + scratch.path("node9") + "/"},
       "ERROR: " + upper_dir + "/NODE9/DOOR.SYS not found!",
       0,
       scratch.path("node9/DOOR.SYS")},
  };
  for (const Case& c : cases) {
    renew_host();
    const char* first = c.args[0].c_str();
    int code = c.args.size() == 1
                   ? scripted::run(host(), {cfg.c_str(), first}, door_that_does_nothing)
                   : scripted::run(host(), {cfg.c_str(), first, c.args[1].c_str()}, door_that_does_nothing);
    EXPECT_EQ(code, 0);
    std::string what = c.args.back();
    if (c.report.empty()) {
      EXPECT_EQ(host().plain, "") << what;
      EXPECT_EQ(username, "Rita Okafor") << what;
      EXPECT_EQ(nonstandardirq, c.irq) << what;
      EXPECT_TRUE(host().screen_taken) << what;
    } else {
      EXPECT_EQ(host().plain,
                kReportStart + c.report + "\r\n  " + c.tried + ": No such file or directory\r\n")
          << what;
      EXPECT_FALSE(host().screen_taken) << what;
    }
  }
}

// The exit handler's one message to a remote caller: light grey on black,
// once, whatever way the door ended.
TEST_F(StartUp, RemoteCallerGetsOnlyTheColourResetFromTheExitHandler) {
  // The four ways to end: returning, quitting with 0, ending with 1, and a stop request noticed in
  // idle_pass.
  void (*endings[])() = {
      [] {
        door_session::go_remote();
        zdwrite("X");
      },
      [] {
        door_session::go_remote();
        zdwrite("X");
        end_program(0);
      },
      [] {
        door_session::go_remote();
        zdwrite("X");
        end_program(1);
      },
      [] {
        door_session::go_remote();
        zdwrite("X");
        static_cast<scripted::Host&>(platform::the_host()).stop = true;
        for (;;) idle_pass();
      },
  };
  for (auto ending : endings) {
    renew_host();
    door_session::run_local(host(), scratch, ending);
    // The whole text is compared, so a missing reset, a second one or any other output at the end
    // fails.
    EXPECT_EQ(host().caller(1).received, "X\x1b[0;37;40m");
    EXPECT_FALSE(port_open);
  }
}

TEST(Makeup, UpperCasesOnlyAsciiLetters) {
  // Bytes above 127 must come through unchanged; only a to z are altered.
  EXPECT_EQ(makeup(String("abc xyz-09 \x84\x81 AbZ")), String("ABC XYZ-09 \x84\x81 ABZ"));
  EXPECT_EQ(makeup(String("")), String(""));
  EXPECT_EQ(makeup(String("/l")), String("/L"));
}

}  // namespace
