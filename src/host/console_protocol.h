// What the door and `bbsbook attach` say to each other over the console's
// Unix-domain socket (SOCK_SEQPACKET): one fixed-size record a message.
// The attach message carries the watcher's terminal (standard input, then
// standard output) as SCM_RIGHTS descriptors; the door draws on it and
// reads its keys itself, so nothing but these records crosses the socket.
#pragma once

#include <cstdint>

namespace host {

enum class ConsoleMsg : uint8_t {
  // watcher -> door
  ask = 1,  // what does the door show? answered by `about`
  attach,   // take this terminal (text: its TERM); answered by attached, busy or refused
  resize,   // the terminal's size changed
  detach,   // give the terminal back
  // door -> watcher
  about,     // node, caller, minutes left, what it shows, who holds the console
  attached,  // the door draws on the terminal from now on
  busy,      // someone else holds the console (uid, since)
  refused,   // text: why
  detached,  // the terminal is given back (text: why)
  ended,     // the door ended (text: how; code: its exit code); the terminal is given back
};

struct ConsoleRecord {
  ConsoleMsg type = ConsoleMsg::ask;
  uint8_t held = 0;  // about: a watcher holds the console
  int16_t node = 0;
  int32_t minutes_left = 0;
  int32_t code = 0;
  uint32_t uid = 0;      // about, busy: the watcher who holds the console
  int64_t since = 0;     // about, busy: since when, seconds since the epoch
  char caller[48] = {};  // CP437, NUL-padded
  char text[64] = {};    // NUL-terminated
};

// The one detach key of an attached terminal: Ctrl-], which no sysop key
// and no door key uses.
constexpr int kDetachKey = 0x1D;

}  // namespace host
