// The telnet layer as a caller drives it: random bytes (negotiation,
// subnegotiation and data alike) arrive on a real socket in reads of random
// sizes, with the door's output in between. The door must never get more
// bytes than came (a compressed stream is not inflated), nor more answers
// than the caller's commands ask for, and the plain bytes of a caller who
// sends no command reach it as typed (a telnet Enter as one CR). The
// subnegotiation gate keeps the same bytes however its input is cut up.
//
// Input: one byte of choices (negotiate at the start, read sizes), one
// byte of read size, then the caller's bytes; the door's output is the
// caller's bytes read backwards.
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "host/transport_telnet.h"

namespace {

void fail(int line) {
  std::fprintf(stderr, "fuzz_telnet: check on line %d failed\n", line);
  std::abort();
}
#define check(ok) ((ok) ? void() : fail(__LINE__))

constexpr uint8_t IAC = 255;

// What the door gets from a caller who sends no command: every byte, but
// the LF or NUL after a CR.
std::string folded(const std::string& sent) {
  std::string out;
  bool after_cr = false;
  for (char c : sent) {
    const bool follows_cr = after_cr;
    after_cr = c == '\r';
    if (follows_cr && (c == '\n' || c == '\0')) continue;
    out.push_back(c);
  }
  return out;
}

int unread(int fd) {
  int n = 0;
  return ::ioctl(fd, FIONREAD, &n) == 0 ? n : 0;
}

std::string read_all(int fd) {
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0;)
    got.append(buf, static_cast<std::size_t>(n));
  return got;
}

// The gate over the whole input at once and over it in pieces of `step`.
void gate_keeps_the_same_bytes_however_cut(const uint8_t* data, std::size_t n, std::size_t step) {
  host::SubnegotiationGate whole, cut;
  std::string a(n + 1, '\0'), b;
  a.resize(whole.pass(data, n, reinterpret_cast<uint8_t*>(a.data())));
  for (std::size_t at = 0; at < n; at += step) {
    const std::size_t len = std::min(step, n - at);
    std::string piece(len + 1, '\0');
    piece.resize(cut.pass(data + at, len, reinterpret_cast<uint8_t*>(piece.data())));
    b += piece;
  }
  check(a == b);
  check(a.size() <= n + 1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A write to a caller who has gone fails instead of ending the run.
  ::signal(SIGPIPE, SIG_IGN);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const bool negotiate = data[0] & 1;
  const std::size_t capacity = 1 + (data[0] >> 1) % 300;
  const std::size_t step = 1 + data[1] % 97;
  const std::string sent(reinterpret_cast<const char*>(data + 2), size - 2);
  gate_keeps_the_same_bytes_however_cut(data + 2, size - 2, step);

  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return 0;
  std::unique_ptr<host::Transport> line;
  check(host::open_telnet_transport(sv[0], negotiate, line).ok());
  std::string got, answers;
  const std::string door(sent.rbegin(), sent.rend());
  for (std::size_t at = 0; at < sent.size(); at += step) {
    const std::size_t len = std::min(step, sent.size() - at);
    check(::send(sv[1], sent.data() + at, len, 0) == static_cast<ssize_t>(len));
    // Read until the socket holds nothing more: a read that was all
    // commands gives the door nothing, yet more may wait.
    uint8_t buf[300];
    for (std::size_t tries = 0; tries <= sent.size() && (unread(sv[0]) > 0 || tries == 0); ++tries) {
      const long n = line->receive(buf, capacity);
      check(n >= 0 && static_cast<std::size_t>(n) <= capacity);
      got.append(reinterpret_cast<char*>(buf), static_cast<std::size_t>(n));
    }
    const long taken = line->send(reinterpret_cast<const uint8_t*>(door.data() + at), len);
    check(taken == static_cast<long>(len));
    answers += read_all(sv[1]);
  }
  // No more for the door than came, and no more answers than commands
  // (three bytes each, and the door's own opening requests) beside the
  // door's output, whose FFh and bare CR are each sent as two bytes.
  check(got.size() <= sent.size());
  const std::size_t commands =
      static_cast<std::size_t>(std::count(sent.begin(), sent.end(), static_cast<char>(IAC)));
  check(answers.size() <= 3 * commands + 9 + 2 * door.size());
  if (commands == 0) check(got == folded(sent));
  ::close(sv[1]);
  line.reset();
  return 0;
}
