// Random bytes through the local ANSI interpreter on the door's screen: the
// cursor must stay inside the door window (rows 1 to 23) and the status rows
// must never change, whatever arrives; writes (with their runs of plain
// text drawn at once) must leave the screen exactly as the same bytes fed
// to ansiout one at a time; and the caller's screen that the `vt` filter
// keeps, the interpreter's other consumer, must have the console's cursor
// and attribute after every byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "host/caller_filter.h"
#include "host/scripted/scripted_host.h"
#include "platform/console.h"
#include "platform/host_seam.h"
#include "platform/state.h"
#include "zddoor/kit.h"

namespace {

constexpr int kDoorRows = 23;
constexpr std::size_t kStatusOffset = kDoorRows * platform::kRowBytes;
constexpr std::size_t kStatusBytes = 2 * platform::kRowBytes;

scripted::Host& fuzz_host() {
  static scripted::Host h;
  return h;
}

void check(bool ok) {
  if (!ok) std::abort();
}

// The door's screen as start-up leaves it, with marked status rows.
void set_up_screen(uint8_t* status_copy) {
  platform::reset_all_state();
  platform::attach_host(fuzz_host());
  platform::crt_screen_begin();
  platform::crt_set_textattr(7);
  platform::crt_window(1, 1, 80, 25);
  platform::crt_clrscr();
  uint8_t* status = platform::video_cells() + kStatusOffset;
  for (std::size_t i = 0; i < kStatusBytes; i += 2) {
    status[i] = static_cast<uint8_t>('A' + i % 26);
    status[i + 1] = 0x70;
  }
  std::memcpy(status_copy, status, kStatusBytes);
  platform::crt_window(1, 1, 80, kDoorRows);
}

void check_invariants(const uint8_t* status_copy) {
  check(platform::crt_window_top() == 1 && platform::crt_window_bottom() == kDoorRows);
  check(platform::crt_wherex() >= 1 && platform::crt_wherex() <= 80);
  check(platform::crt_wherey() >= 1 && platform::crt_wherey() <= kDoorRows);
  check(std::memcmp(platform::video_cells() + kStatusOffset, status_copy, kStatusBytes) == 0);
}

struct Snapshot {
  uint8_t cells[platform::kScreenBytes];
  int col, row;
  uint8_t attr;
};

void take(Snapshot& s) {
  std::memcpy(s.cells, platform::video_cells(), sizeof s.cells);
  s.col = platform::crt_wherex();
  s.row = platform::crt_wherey();
  s.attr = platform::crt_textattr();
}

bool same(const Snapshot& a, const Snapshot& b) {
  return std::memcmp(a.cells, b.cells, sizeof a.cells) == 0 && a.col == b.col && a.row == b.row &&
         a.attr == b.attr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  uint8_t status_copy[kStatusBytes];
  static Snapshot by_byte, by_write;
  set_up_screen(status_copy);
  // The first byte also picks the caller's forms (utf8, vt).
  host::CallerScreen caller(size && (data[0] & 1), size && (data[0] & 2));
  uint8_t out[host::CallerScreen::kMaxOutPerByte];
  for (std::size_t at = size ? 1 : 0; at < size; ++at) {
    zddoor::ansiout(static_cast<char>(data[at]));
    check(caller.translate(data[at], out) <= sizeof out);
    check(caller.col() == platform::crt_wherex() && caller.row() == platform::crt_wherey());
    check(caller.attribute() == platform::crt_textattr());
  }
  take(by_byte);
  set_up_screen(status_copy);
  // In writes of up to 255 bytes, as the output primitives feed it; the
  // first byte picks the write length, so sequences split at every point.
  std::size_t chunk = size ? 1 + data[0] % platform::String::kCapacity : 1;
  for (std::size_t at = size ? 1 : 0; at < size; at += chunk) {
    std::size_t n = size - at < chunk ? size - at : chunk;
    zddoor::ansistring(platform::String(reinterpret_cast<const char*>(data + at), n));
    check_invariants(status_copy);
  }
  take(by_write);
  check(same(by_byte, by_write));
  return 0;
}
