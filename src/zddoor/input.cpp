// Key input for the door and the kit's own dialogues: waits for a key from
// the local keyboard and, in a remote session, from the caller, while the
// time limit, the inactivity limit and the carrier are watched.
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/serial_lines.h"
#include "zddoor/kit.h"

namespace zddoor {
namespace {

// An inactivity interval ends after more than this many whole seconds.
constexpr int32_t kIntervalSeconds = 60;
// Intervals without a key within one pass that end the session.
constexpr int16_t kIntervalsAllowed = 3;
constexpr int kEndingPauseMs = 1000;

constexpr char kInactivityMessage[] = "Keyboard input time has expired!";
constexpr char kTimeLimitMessage[] = "Sorry, your time has expired!";
constexpr char kCarrierMessage[] = "Loss of Carrier Detected!  Returning to BBS!";

// One pass of the wait: its inactivity interval and how many have passed.
struct Pass {
  int32_t tstart = 0;
  int16_t nkey = 0;
};

// The message at the foot of the door window on both sides, then the end.
[[noreturn]] void guard_ending(Ending why, const char* message, int pause_ms) {
  log_ending(why);
  zdgotoxy(1, 23);
  zdsetcolor(14, 0);
  zdwriteln("");
  zdwriteln(message);
  if (pause_ms > 0) platform::delay(pause_ms);
  end_program(0);
}

void begin_pass(Pass& pass) {
  pass.tstart = seconds_now();
  display_status_line(false);
  pass.nkey = 0;
}

void guard_poll(Pass& pass) {
  carrier_guard();
  int32_t tdiff = seconds_between(pass.tstart, seconds_now());
  if (tdiff > kIntervalSeconds) {
    // Also keeps the time figures on the status line current while idle.
    display_status_line(false);
    pass.tstart = seconds_now();
    if (++pass.nkey >= kIntervalsAllowed)
      guard_ending(Ending::inactivity, kInactivityMessage, kEndingPauseMs);
  }
  if (zdtimeleft() < 1) guard_ending(Ending::time_limit, kTimeLimitMessage, kEndingPauseMs);
  status_note_expire();
  idle_pass();
}

}  // namespace

// Tested at the start of each pass and at every poll of its wait, so that a
// caller who hangs up while the door waits (at the menu, a page prompt, in
// chat) frees the node within a poll instead of holding it until the
// inactivity guard ends the session.
void carrier_guard() {
  if (remote_session() && !carrier()) guard_ending(Ending::carrier_loss, kCarrierMessage, 0);
}

void held_output_guard(int32_t held_since) {
  // The caller's XOFF is their last key: three intervals without another.
  constexpr int32_t kHeldSeconds = kIntervalsAllowed * (kIntervalSeconds + 1);
  if (seconds_between(held_since, seconds_now()) >= kHeldSeconds)
    guard_ending(Ending::inactivity, kInactivityMessage, kEndingPauseMs);
  if (zdtimeleft() < 1) guard_ending(Ending::time_limit, kTimeLimitMessage, kEndingPauseMs);
}

char read_key_and_side(KeySide& side) {
  // What the door has sent reaches the caller before the status line,
  // which only the sysop sees, is repainted.
  if (remote_session()) platform::serial_flush();
  for (;;) {
    Pass pass;
    begin_pass(pass);
    carrier_guard();
    while (!platform::crt_keypressed() && !caller_byte_waiting()) guard_poll(pass);
    // Tested first, so the sysop's key wins when both sides have input.
    if (platform::crt_keypressed()) {
      char c = kreadkey();
      side = KeySide::sysop;
      if (c != '\0') return c;
      continue;  // an extended key was consumed: a fresh pass
    }
    side = KeySide::caller;
    return get_serial();
  }
}

char zdreadkey() {
  KeySide side;
  return read_key_and_side(side);
}

}  // namespace zddoor
