// Random bytes through the filter for the caller's terminal, both ways, cut
// into reads and writes of random sizes: the caller's terminal must get the
// same bytes however the door's output was cut up and however little the
// line took at a time, valid UTF-8 under utf8; the door must get the same
// CP437 bytes however the caller's input was cut up, never more bytes than
// came, and ASCII exactly where ASCII came; the state stays bounded and the
// probe ends on any answer.
//
// Input: one byte of choices (utf8, vt, auto, the line's room), a length
// byte, that many bytes of the caller's side, the rest the door's output.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "host/caller_filter.h"
#include "host/scripted/scripted_host.h"

namespace {

void fail(int line) {
  std::fprintf(stderr, "fuzz_caller_filter: check on line %d failed\n", line);
  std::abort();
}
#define check(ok) ((ok) ? void() : fail(__LINE__))

bool valid_utf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<uint8_t>(s[i]);
    std::size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : 0;
    if (len == 0 || i + len > s.size() || (len == 2 && b < 0xC2)) return false;
    for (std::size_t k = 1; k < len; ++k)
      if ((static_cast<uint8_t>(s[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

struct Line {
  scripted::Host host;
  scripted::Caller* caller = nullptr;
  std::unique_ptr<host::CallerFilter> filter;

  Line(const host::CallerChoice& choice, long room) {
    auto c = std::make_unique<scripted::Caller>(host);
    caller = c.get();
    caller->send_room = room;
    filter = std::make_unique<host::CallerFilter>(std::move(c), choice);
  }
};

// The door's bytes through the filter, `piece` at a time; what the line got.
std::string send_all(Line& line, const uint8_t* door, std::size_t n, std::size_t piece) {
  std::size_t done = 0;
  for (int stalled = 0; done < n;) {
    std::size_t len = std::min(piece, n - done);
    long w = line.filter->send(door + done, len);
    check(w >= 0 && static_cast<std::size_t>(w) <= len);
    // A line that takes a byte a call passes one door byte's output
    // within that many calls.
    stalled = w == 0 ? stalled + 1 : 0;
    check(stalled <= static_cast<int>(host::CallerScreen::kMaxOutPerByte));
    done += static_cast<std::size_t>(w);
  }
  return line.caller->received;
}

// The caller's bytes through the filter, arriving `piece` at a time.
std::string receive_all(Line& line, const std::string& typed, std::size_t piece) {
  std::string got;
  for (std::size_t at = 0; at < typed.size(); at += piece) {
    line.caller->send(typed.substr(at, piece));
    uint8_t buf[64];
    for (long r; (r = line.filter->receive(buf, 1 + at % sizeof buf)) > 0;) {
      check(static_cast<std::size_t>(r) <= sizeof buf);
      got.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(r));
    }
  }
  return got;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  host::CallerChoice choice;
  choice.utf8 = data[0] & 1;
  choice.vt = data[0] & 2;
  const bool probe = data[0] & 4;
  const long room = 1 + (data[0] >> 3);
  const std::size_t typed_len = std::min<std::size_t>(data[1], size - 2);
  const std::string typed(reinterpret_cast<const char*>(data + 2), typed_len);
  const uint8_t* door = data + 2 + typed_len;
  const std::size_t door_len = size - 2 - typed_len;

  // The probe: the caller's bytes are the terminal's answer. It ends in
  // scripted time whatever they are, and what is no answer reaches the door.
  if (probe) {
    host::CallerChoice asked;
    asked.probe = true;
    Line line(asked, -1);
    line.caller->send_at(10, typed);
    const uint64_t start = line.host.now_ms();
    line.filter->probe(line.host);
    check(line.host.now_ms() - start <= 2100);
    check(!line.filter->choice().probe);
    check(receive_all(line, "", 1).size() <= typed.size());
    send_all(line, door, door_len, 64);
    return 0;
  }

  // The door's side: the same bytes for a free line taking everything at
  // once as for a narrow one taking a few bytes at a time.
  Line free_line(choice, -1);
  const std::string whole = send_all(free_line, door, door_len, door_len ? door_len : 1);
  Line narrow(choice, room);
  check(send_all(narrow, door, door_len, 1 + door_len % 7) == whole);
  if (choice.utf8) check(valid_utf8(whole));
  if (!choice.utf8 && !choice.vt) check(whole == std::string(reinterpret_cast<const char*>(door), door_len));
  host::CallerScreen screen(choice.utf8, choice.vt);
  uint8_t out[host::CallerScreen::kMaxOutPerByte];
  for (std::size_t i = 0; i < door_len; ++i) {
    check(screen.translate(door[i], out) <= sizeof out);
    check(screen.col() >= 1 && screen.col() <= 80 && screen.row() >= 1 && screen.row() <= 23);
    check(screen.pending_sequence() <= 255);
  }

  // The caller's side: the same bytes however the input was cut.
  Line a(choice, -1), b(choice, -1);
  const std::string at_once = receive_all(a, typed, typed.empty() ? 1 : typed.size());
  check(receive_all(b, typed, 1 + typed_len % 5) == at_once);
  check(at_once.size() <= typed.size());
  if (!choice.utf8) check(at_once == typed);
  std::size_t ascii_in = 0, ascii_out = 0;
  for (char c : typed) ascii_in += static_cast<uint8_t>(c) < 0x80;
  for (char c : at_once) ascii_out += static_cast<uint8_t>(c) < 0x80;
  check(ascii_out == ascii_in);
  return 0;
}
