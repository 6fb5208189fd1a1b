#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>

#include "door_session.h"
#include "platform/console.h"
#include "platform/uart_state.h"
#include "scripted_door/scripted_door.h"
#include "zddoor/kit.h"

namespace {

using door_session::host;
using door_session::row_text;
using namespace zddoor;

// What the door under test got back from zdreadkey, key by key.
std::string keys_returned;
int16_t minutes_for_case = 60;
bool remote_for_case = false;
bool carrier_for_case = true;
bool port_only_for_case = false;  // COM1 open, yet a local session
bool bytes_left_in_ring = false;

// Reads keys until the session ends inside zdreadkey.
void read_keys_forever() {
  minutesleft = minutes_for_case;
  if (remote_for_case) {
    door_session::go_remote();
    host->caller(1).dcd = carrier_for_case;
  }
  if (port_only_for_case) {
    open_port(1);
    set_port(2400, 8, 0, 1);
  }
  for (;;) {
    keys_returned.push_back(zdreadkey());
    bytes_left_in_ring = in_ready();
  }
}

class ReadKey : public ::testing::Test {
 protected:
  void SetUp() override {
    keys_returned.clear();
    minutes_for_case = 60;
    remote_for_case = false;
    carrier_for_case = true;
    port_only_for_case = false;
    bytes_left_in_ring = false;
  }
  int run() { return door_session::run_local(host(), scratch_, read_keys_forever); }
  scripted::Host& host() { return *host_; }
  void renew_host() { host_ = std::make_unique<scripted::Host>(); }

  // The guard's message stands on row 22 in yellow, the line end below it.
  void expect_ending_message(const std::string& message) {
    EXPECT_EQ(row_text(22), message);
    EXPECT_EQ(scripted::attr_at(1, 22), 0x0E);
    EXPECT_EQ(row_text(23), "");
  }

  std::unique_ptr<scripted::Host> host_ = std::make_unique<scripted::Host>();
  door_session::Scratch scratch_;
};

TEST_F(ReadKey, EachGuardEndsWithItsMessageAndExitCodeZero) {
  struct Case {
    const char* name;
    int16_t minutes;
    bool remote;
    bool carrier;
    const char* message;
    uint64_t ends_at_ms;  // the message's moment plus its pause
  };
  const Case cases[] = {
      // Three intervals of 61 s each, then the pause.
      {"inactivity, local", 60, false, true, "Keyboard input time has expired!", 183000 + 1000},
      {"inactivity, remote", 60, true, true, "Keyboard input time has expired!", 183000 + 1000},
      // zdtimeleft drops below 1 two minutes in, before the second interval ends.
      {"time limit", 2, false, true, "Sorry, your time has expired!", 120000 + 1000},
      {"time already used up", 0, false, true, "Sorry, your time has expired!", 0 + 1000},
      // Tested before the wait begins, and no pause after the message.
      {"carrier loss", 60, true, false, "Loss of Carrier Detected!  Returning to BBS!", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    renew_host();
    keys_returned.clear();
    minutes_for_case = c.minutes;
    remote_for_case = c.remote;
    carrier_for_case = c.carrier;
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(keys_returned, "");
    expect_ending_message(c.message);
    EXPECT_GE(host().now_ms(), c.ends_at_ms);
    EXPECT_LT(host().now_ms(), c.ends_at_ms + 100);
    if (c.remote) {
      const std::string& sent = host().caller(1).received;
      EXPECT_NE(sent.find("\x1b[23;1H"), std::string::npos);
      // The line end goes out in light grey.
      EXPECT_NE(sent.find(std::string(c.message) + "\x1b[0;37;40m\r\n"), std::string::npos);
    }
  }
}

long waits_for_key = 0;
uint64_t key_read_at_ms = 0;

void read_one_key() {
  if (remote_for_case) door_session::go_remote();
  long before = host->idle_waits;
  keys_returned.push_back(zdreadkey());
  waits_for_key = host->idle_waits - before;
  key_read_at_ms = host->now_ms();
  end_program(0);
}

// Waiting for a key, the door wakes for each change of the second its
// guards read, and for little else; the key is read the moment it comes.
TEST_F(ReadKey, AWaitForAKeyWakesAboutOnceASecondAndEndsWithTheKey) {
  for (bool remote : {false, true}) {
    SCOPED_TRACE(remote ? "remote" : "local");
    renew_host();
    keys_returned.clear();
    remote_for_case = remote;
    const uint64_t at_ms = 30500;
    if (remote)
      host().caller(1).send_at(at_ms, "q");
    else
      host().key_at(at_ms, 'q');
    host().caller(1).modem_lines = false;  // a socket's: no lines to poll
    EXPECT_EQ(door_session::run_local(host(), scratch_, read_one_key), 0);
    EXPECT_EQ(keys_returned, "q");
    EXPECT_EQ(key_read_at_ms, at_ms);
    EXPECT_GE(waits_for_key, 30);
    EXPECT_LE(waits_for_key, 36);
  }
}

TEST_F(ReadKey, InactivityIntervalsCountAcrossMidnight) {
  // The first interval runs from 23:59:50 to 00:00:51: its tdiff is 60 at
  // 00:00:50, which does not yet end it.
  host().set_time(23, 59, 50);
  EXPECT_EQ(run(), 0);
  expect_ending_message("Keyboard input time has expired!");
  EXPECT_GE(host().now_ms(), 184000u);
  EXPECT_LT(host().now_ms(), 184100u);
}

TEST_F(ReadKey, KeysAlreadyWaitingAreReturnedAsTheyAreBeforeAnyGuard) {
  minutes_for_case = 0;  // the time limit would end the very first poll
  host().keys("aZ\r\b\x1b ");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(keys_returned, "aZ\r\b\x1b ");
  expect_ending_message("Sorry, your time has expired!");
}

TEST_F(ReadKey, ExtendedKeyIsConsumedAndStartsTheInactivityCountAgain) {
  // F1 and the cursor key are no sysop keys: swallowed, never returned.
  host().key_at(100000, host::kExtended | 0x3B);
  host().key_at(150000, host::kExtended | 0x48);
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(keys_returned, "");
  expect_ending_message("Keyboard input time has expired!");
  EXPECT_GE(host().now_ms(), 150000u + 183000 + 1000);
  EXPECT_LT(host().now_ms(), 150000u + 183000 + 1100);
}

TEST_F(ReadKey, LocalKeyWinsOverTheCallersByteAndCallerNulIsReturned) {
  remote_for_case = true;
  host().key_at(1000, 'L');
  host().caller(1).send_at(1000, std::string("x\0y", 3));
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(keys_returned, std::string("Lx\0y", 4));
  expect_ending_message("Keyboard input time has expired!");
}

TEST_F(ReadKey, LocalSessionLeavesReceivedBytesAlone) {
  port_only_for_case = true;
  host().caller(1).send("remote bytes");
  host().key_at(5000, 'k');
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(keys_returned, "k");
  EXPECT_TRUE(bytes_left_in_ring);
  EXPECT_EQ(host().caller(1).received, "");
}

// A caller whose line takes no output at all while they keep typing: the
// door's output fills the UART's buffer and the door waits for room. 120 s
// after output began to wait, the line counts as hung up: the waits for the
// transmitter end, the keys that came before are read as typed, and the
// session ends by the carrier-loss path.
void write_pages_to_a_line_that_takes_nothing() {
  door_session::go_remote();
  host->caller(1).send_room = 0;
  const std::string text(200, 'x');
  for (std::size_t sent = 0; sent < platform::kTxCapacity + 4 * text.size(); sent += text.size())
    zdwrite(String(text));
  for (;;) keys_returned.push_back(zdreadkey());
}

TEST_F(ReadKey, LineThatTakesNothingForTwoMinutesEndsTheSessionAsCarrierLoss) {
  host().caller(1).send_at(1000, "a");
  host().caller(1).send_at(60000, "b");
  host().caller(1).send_at(130000, "c");  // after the hang-up: never read
  EXPECT_EQ(door_session::run_local(host(), scratch_, write_pages_to_a_line_that_takes_nothing), 0);
  EXPECT_EQ(keys_returned, "ab");
  expect_ending_message("Loss of Carrier Detected!  Returning to BBS!");
  EXPECT_GE(host().now_ms(), 120000u);
  EXPECT_LT(host().now_ms(), 121000u);
  EXPECT_EQ(host().caller(1).received, "");
}

// Where the door waits when the caller hangs up; each begins remote.
void wait_at_the_menu() {
  door_session::go_remote();
  for (;;) zdreadkey();
}
std::string listing_for_case;
void wait_at_a_page_prompt() {
  door_session::go_remote();
  zddisplayfilelines(String(listing_for_case), 2);
  for (;;) zdreadkey();
}
void wait_in_chat() {
  door_session::go_remote();
  host->key(door_session::keys::F10);
  for (;;) zdreadkey();
}
void wait_in_line_chat() {
  ansicolor = false;
  wait_in_chat();
}

// A caller who hangs up while the door waits for a key, wherever it waits,
// is noticed within the poll that follows: the node is free about a second
// later, not after the inactivity guard's three minutes.
TEST_F(ReadKey, HangUpWhileTheDoorWaitsEndsTheSessionWithinASecond) {
  const struct {
    const char* name;
    void (*door)();
    bool message;  // the line chat ends without one
    bool modem_lines;
  } cases[] = {
      {"at the menu, a modem's carrier", wait_at_the_menu, true, true},
      {"at the menu, a socket's end", wait_at_the_menu, true, false},
      {"at a page prompt", wait_at_a_page_prompt, true, true},
      {"in split-screen chat", wait_in_chat, true, true},
      {"in the line chat", wait_in_line_chat, false, true},
  };
  listing_for_case = scratch_.write("listing.dat", "one\r\ntwo\r\nthree\r\n");
  const uint64_t hang_up_ms = 30500;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    renew_host();
    host().caller(1).modem_lines = c.modem_lines;
    host().caller(1).hangs_up_at_ms = hang_up_ms;
    EXPECT_EQ(door_session::run_local(host(), scratch_, c.door), 0);
    EXPECT_GE(host().now_ms(), hang_up_ms);
    EXPECT_LE(host().now_ms(), hang_up_ms + 1000);
    ASSERT_FALSE(host().log.empty());
    EXPECT_NE(host().log.back().find("reason=carrier-loss"), std::string::npos) << host().log.back();
    const bool shown = row_text(22) == "Loss of Carrier Detected!  Returning to BBS!";
    EXPECT_EQ(shown, c.message) << row_text(22);
  }
}

// A caller who holds output with XOFF and never releases it, during a
// nonstop page: the time limit and the inactivity guard still end the
// session. The ending's message waits a moment for the release, and is
// dropped when none comes.
std::string long_listing;
void show_a_nonstop_page() {
  door_session::go_remote();
  minutesleft = minutes_for_case;
  keys_returned.push_back(zdreadkey());
  zddisplayfilelines(String(long_listing), 0);
  for (;;) zdreadkey();
}

TEST_F(ReadKey, XoffWithoutXonDuringAPageCannotOutlastTheGuards) {
  const struct {
    const char* name;
    int16_t minutes;
    uint64_t xon_at_ms;  // 0: never
    const char* reason;
    const char* message;
    uint64_t decided_ms;  // when the guard ends the session
    bool message_sent;
  } cases[] = {
      {"one minute left", 1, 0, "time-limit", "Sorry, your time has expired!", 60000, false},
      {"one minute left, released as it ends", 1, 61000, "time-limit", "Sorry, your time has expired!", 60000,
       true},
      {"idle for three minutes", 60, 0, "inactivity", "Keyboard input time has expired!", 1000 + 183000,
       false},
  };
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "a line of the listing that goes on and on\r\n";
  long_listing = scratch_.write("long.dat", text);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    renew_host();
    keys_returned.clear();
    minutes_for_case = c.minutes;
    // A key, then XOFF: the page that follows is held from its first byte.
    host().caller(1).send_at(1000, "k\x13");
    if (c.xon_at_ms) host().caller(1).send_at(c.xon_at_ms, "\x11");
    EXPECT_EQ(door_session::run_local(host(), scratch_, show_a_nonstop_page), 0);
    EXPECT_EQ(keys_returned, "k");
    ASSERT_FALSE(host().log.empty());
    EXPECT_NE(host().log.back().find(std::string("reason=") + c.reason), std::string::npos)
        << host().log.back();
    EXPECT_EQ(row_text(22), c.message);
    EXPECT_GE(host().now_ms(), c.decided_ms + 1000);
    EXPECT_LE(host().now_ms(), c.decided_ms + 1000 + 3000);
    const std::string& sent = host().caller(1).received;
    EXPECT_EQ(sent.find(c.message) != std::string::npos, c.message_sent);
    if (!c.message_sent) {
      EXPECT_EQ(sent.find("a line of the listing"), std::string::npos);
    }
  }
}

// A caller who reads every screen for half a minute and then stops reading
// while still typing, a key a second, each answered with a screenful: the
// line has hung up 120 s after the last byte it took (and within the time
// a byte's wait for the transmitter is looked at again), and the session
// ends by the carrier-loss path.
void answer_each_key_with_a_screen() {
  door_session::go_remote();
  const String row(std::string(79, 'x').c_str());
  for (;;) {
    zdreadkey();
    for (int i = 0; i < 25; ++i) zdwriteln(row);
  }
}

TEST_F(ReadKey, CallerWhoStopsReadingIsHungUpWithinTwoMinutesAndTenSecondsOfTheLastByteTaken) {
  const uint64_t stops_ms = 30500;
  for (uint64_t t = 1000; t < 400000; t += 1000) host().caller(1).send_at(t, "k");
  host().caller(1).stops_reading_at_ms = stops_ms;
  EXPECT_EQ(door_session::run_local(host(), scratch_, answer_each_key_with_a_screen), 0);
  expect_ending_message("Loss of Carrier Detected!  Returning to BBS!");
  ASSERT_FALSE(host().log.empty());
  EXPECT_NE(host().log.back().find("reason=carrier-loss"), std::string::npos) << host().log.back();
  EXPECT_GE(host().now_ms(), stops_ms + 120000);
  EXPECT_LE(host().now_ms(), stops_ms + 130000);
}

// The wall clock going back or forward an hour while the door waits (the
// night the clocks change, or a clock set by hand) neither uses the
// caller's time nor reads as a midnight: the session ends only by the
// inactivity guard, on its usual schedule.
uint64_t step_at_ms = 0;
int step_to[3] = {};
void step_the_wall_clock_once(scripted::Host& h) {
  if (step_at_ms == 0 || h.now_ms() < step_at_ms) return;
  step_at_ms = 0;
  h.set_time(step_to[0], step_to[1], step_to[2]);
}

TEST_F(ReadKey, WallClockStepWhileWaitingEndsNothingEarly) {
  const struct {
    const char* name;
    int to[3];
  } cases[] = {
      {"clocks go back an hour at 02:00", {1, 0, 0}},
      {"clocks go forward an hour at 02:00", {3, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    renew_host();
    host().set_time(1, 59, 30);
    step_at_ms = 30000;
    std::copy(std::begin(c.to), std::end(c.to), std::begin(step_to));
    host().on_present = step_the_wall_clock_once;
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(step_at_ms, 0u) << "the wall clock was stepped";
    expect_ending_message("Keyboard input time has expired!");
    EXPECT_GE(host().now_ms(), 183000u + 1000);
    EXPECT_LT(host().now_ms(), 183000u + 1100);
  }
}

}  // namespace
