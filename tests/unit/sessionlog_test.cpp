// The session log's lines: the start, start-up reports, files that could
// not be shown, and one ending line that says which ending it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door_session.h"
#include "host/scripted/scripted_host.h"
#include "zddoor/kit.h"

namespace {

using door_session::host;
using door_session::Scratch;
using namespace zddoor;
using Log = std::vector<std::string>;

// A caller on COM1 at 2400 bps, node 3, as a BBS writes DOOR.SYS.
const std::string kDoorSys =
    "COM1:\r\n2400\r\nN81\r\n3\r\n2400\r\nY\r\nN\r\nY\r\nY\r\nAda \"Countess\" Lovelace\r\n"
    "London\r\n555-0100\r\n555-0101\r\nSECRET\r\n100\r\n7\r\n03/14/94\r\n5400\r\n45\r\nGR\r\n";

// The whole start line of a local logon, which has level 0, 60 minutes, no serial port and rate 0.
// Tests compare it entire, so a change in field order or quoting shows up there.
const std::string kLocalStart =
    "start node=1 type=local caller=\"Casey Caller\" level=0 minutes=60 port=local rate=0";

void quits() { end_program(0); }

void returns() {}

// Has no way out of its own: the ending under test has to come from inside zdreadkey.
void waits_for_a_key() {
  for (;;) zdreadkey();
}

// A door is a plain function pointer and can't capture, so the test hands over the path here and
// must set it before the run.
std::string failing_listing;

// The missing file comes first because the door carries on after it, while the failing read ends
// the program and nothing behind it would run.
void shows_listings() {
  zddisplayfilelines("Missing.dat", 23);
  zddisplayfilelines(failing_listing.c_str(), 23);
}

// Drops every key but a capital Q, so text sent to this door mustn't hold one before the intended
// end.
void types_and_chats() {
  for (;;) {
    char c = zdreadkey();
    if (c == 'Q') end_program(0);
  }
}

// A normal logon through DOOR.SYS in the scratch directory.
int run_remote(scripted::Host& h, const Scratch& scratch, void (*door)(), const char* rate = "0") {
  // The type is written in lower case in the configuration, yet the log shows GAP. Its fifth line
  // is the locked rate, where "0" leaves the drop file's 2400 in force.
  scratch.write("DOOR.SYS", kDoorSys);
  std::string cfg =
      scratch.write("door.cfg", "gap\r\n" + scratch.dir() + "\r\nBBS\r\nSysop\r\n" + rate + "\r\n");
  host = &h;
  return scripted::run(h, {cfg.c_str()}, door);
}

// Each test gets a new host and directory, so the log starts empty and can be compared whole.
class SessionLog : public ::testing::Test {
 protected:
  int run_local(void (*door)()) { return door_session::run_local(h, scratch, door); }
  // The leading :: is needed: inside the class the plain name finds this member, not the free
  // function.
  int run_remote(void (*door)(), const char* rate = "0") { return ::run_remote(h, scratch, door, rate); }

  scripted::Host h;
  Scratch scratch;
};

TEST_F(SessionLog, QuitLogsTheStartAndTheEnding) {
  EXPECT_EQ(run_local(quits), 0);
  // Comparing the full list also proves that nothing else was logged between start and end.
  EXPECT_EQ(h.log, (Log{kLocalStart, "end node=1 reason=quit exit=0 used=0"}));
}

TEST_F(SessionLog, ADoorThatReturnsHasQuitToo) {
  EXPECT_EQ(run_local(returns), 0);
  EXPECT_EQ(h.log.back(), "end node=1 reason=quit exit=0 used=0");
}

TEST_F(SessionLog, RemoteStartNamesTypeNodeCallerLevelTransportAndRate) {
  EXPECT_EQ(run_remote(quits), 0);
  ASSERT_EQ(h.log.size(), 2u);
  // Quotes within the name are escaped with a backslash, so the field still ends at the first bare
  // quote. The minutes are the drop file's 45, not taken from the 5400 on the line before it.
  EXPECT_EQ(h.log[0],
            "start node=3 type=GAP caller=\"Ada \\\"Countess\\\" Lovelace\" level=100 minutes=45 "
            "port=COM1 transport=scripted rate=2400");
  EXPECT_EQ(h.log[1], "end node=3 reason=quit exit=0 used=0");
}

TEST_F(SessionLog, LockedRateIsReportedAndIsTheRateLogged) {
  run_remote(quits, "19200");
  // The lock report comes ahead of the start line and moves it to index 1. It can name node 3
  // because the drop file has been read by then.
  ASSERT_EQ(h.log.size(), 3u);
  EXPECT_EQ(h.log[0], "report node=3 \xFE Serial port locked at: 19200");
  EXPECT_NE(h.log[1].find(" rate=19200"), std::string::npos) << h.log[1];
}

TEST_F(SessionLog, StartUpReportIsLoggedAsWrittenAndEndsTheLog) {
  // No file of this name was written, so the run ends before a start line and still exits with 0.
  EXPECT_EQ(scripted::run(h, {scratch.path("none.cfg").c_str()}, returns), 0);
  // Before the drop file is read the node is not known.
  EXPECT_EQ(h.log, (Log{"report node=? \xFE ERROR: Unable to open file '" + scratch.path("none.cfg") +
                            "'! why=\"" + scratch.path("none.cfg") + ": No such file or directory\"",
                        "end node=? reason=start-up-error exit=0 used=0"}));
}

TEST_F(SessionLog, DropFileReportComesBeforeAnyStart) {
  // The configuration itself is valid; start-up stops because the new directory holds no
  // CHAIN.TXT.
  std::string cfg = scratch.write("door.cfg", "WWIV\r\n" + scratch.dir() + "\r\nBBS\r\nSysop\r\n0\r\n");
  EXPECT_EQ(scripted::run(h, {cfg.c_str()}, returns), 0);
  ASSERT_EQ(h.log.size(), 2u);
  EXPECT_EQ(h.log[0].rfind("report node=? \xFE ERROR: ", 0), 0u) << h.log[0];
  EXPECT_NE(h.log[0].find("CHAIN.TXT not found!"), std::string::npos) << h.log[0];
  EXPECT_EQ(h.log[1], "end node=? reason=start-up-error exit=0 used=0");
}

TEST_F(SessionLog, EachEndingIsNamedWithItsExitCodeAndMinutesUsed) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas below can't capture and act on the host passed in.
    void (*setup)(scripted::Host&);
    bool remote;
    std::string end;
  };
  // Minutes used are whole minutes, cut off: F9 pressed at 90 seconds gives used=1. With no input
  // at all the session ends by itself at used=3.
  const Case cases[] = {
      {"keyboard idle", [](scripted::Host&) {}, false, "end node=1 reason=inactivity exit=0 used=3"},
      {"time taken away",
       [](scripted::Host& h) {
         // One F6 takes five minutes, so twelve use up the local 60. No time has passed on the
         // clock, hence used=0.
         for (int i = 0; i < 12; ++i) h.key(door_session::keys::F6);
       },
       false, "end node=1 reason=time-limit exit=0 used=0"},
      {"sysop's F9", [](scripted::Host& h) { h.key_at(90 * 1000, door_session::keys::F9); }, false,
       "end node=1 reason=sysop-exit exit=0 used=1"},
      {"stop signal", [](scripted::Host& h) { h.stop = true; }, false,
       "end node=1 reason=stop-signal signal=SIGTERM exit=0 used=0"},
      {"hang-up of the sysop's terminal",
       [](scripted::Host& h) {
         // Without stop_by the host reports SIGTERM, as the case above expects.
         h.stop = true;
         h.stop_by = "SIGHUP";
       },
       false, "end node=1 reason=stop-signal signal=SIGHUP exit=0 used=0"},
      {"carrier gone", [](scripted::Host& h) { h.caller(1).dcd = false; }, true,
       "end node=3 reason=carrier-loss exit=0 used=0"},
  };
  for (const Case& c : cases) {
    scripted::Host fresh;
    Scratch dir;
    c.setup(fresh);
    if (c.remote)
      ::run_remote(fresh, dir, waits_for_a_key);
    else
      door_session::run_local(fresh, dir, waits_for_a_key);
    // Stop requests and the lost carrier are set before the run begins, yet the start line must
    // still come first.
    EXPECT_EQ(fresh.log.front().rfind("start node=", 0), 0u) << c.what;
    EXPECT_EQ(fresh.log.back(), c.end) << c.what;
  }
}

// What the sysop did, in order: time taken and given with the minutes
// then, chat and the shell begun and ended. A drop to the shell with no
// COMSPEC is no shell at all.
TEST_F(SessionLog, TheSysopsActionsAreLoggedInOrder) {
  using namespace door_session::keys;
  h.env["COMSPEC"] = "/bin/sh";
  // From the drop file's 45 minutes, F6 leaves 40 and the two F7 presses bring it to 45, then 50.
  h.key(F6);
  h.key(F7);
  h.key(F7);
  h.key(F10);
  h.key(27);  // leaves the chat
  h.key(ALT_D);
  h.keys("Q");
  EXPECT_EQ(run_remote(types_and_chats), 0);
  // The start line is taken from the log itself, as another test checks its text; this one fixes
  // what follows and in what order.
  EXPECT_EQ(h.log,
            (Log{h.log[0], "time-taken node=3 minutes=40 left=40", "time-given node=3 minutes=45 left=45",
                 "time-given node=3 minutes=50 left=50", "chat-begin node=3", "chat-end node=3",
                 "shell-begin node=3", "shell-end node=3", "end node=3 reason=quit exit=0 used=0"}));
}

TEST_F(SessionLog, ListingMissingOrFailingIsLoggedAndAFailureIsAFatalFault) {
  std::string listing = scratch.write("USA.dat", std::string(4000, 'x'));
  failing_listing = listing;
  // The file exists and opens, so the fault arises in the middle of reading, unlike the missing
  // file, which is only noted.
  h.failing_reads_after[listing] = 100;
  EXPECT_EQ(run_local(shows_listings), 1);
  EXPECT_EQ(h.log, (Log{kLocalStart, "file-missing node=1 file=\"Missing.dat\"",
                        "file-failed node=1 file=\"" + listing + "\" why=\"a read failed part way\"",
                        "end node=1 reason=fatal-fault exit=1 used=0"}));
}

TEST_F(SessionLog, WhatTheCallerTypesNeverGoesIntoTheLog) {
  // The times matter: this text reaches the door's key loop, the next lands between F10 and Escape
  // and so in the chat, and Q arrives once the chat is closed.
  h.caller(1).send_at(1000, "my password is swordfish");
  h.key_at(2000, door_session::keys::F10);  // chat, where typed text is shown
  h.caller(1).send_at(3000, "hunter2 in chat");
  h.keys_at(4000, "the sysop's words");
  h.key_at(5000, 27);
  h.caller(1).send_at(6000, "Q");
  EXPECT_EQ(run_remote(types_and_chats), 0);
  // Proves the chat text really passed through the program; otherwise the searches below would
  // succeed for nothing.
  ASSERT_NE(h.caller(1).received.find("hunter2 in chat"), std::string::npos) << "chat echoes what is typed";
  for (const std::string& line : h.log) {
    EXPECT_EQ(line.find("swordfish"), std::string::npos) << line;
    EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
    EXPECT_EQ(line.find("sysop's words"), std::string::npos) << line;
    // SECRET comes from the drop file, not the keyboard, and must stay out of the log as well.
    EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
  }
  EXPECT_EQ(h.log.size(), 4u);  // start, chat begun and ended, end
  EXPECT_EQ(h.log.back(), "end node=3 reason=quit exit=0 used=0");
}

}  // namespace
