// The telnet protocol over an inherited socket (telnet:N), through
// libtelnet: commands and negotiation are filtered from the caller's
// bytes, 0xFF is doubled on the way out, and a CR that no LF follows goes
// out as CR NUL. On the way in, the CR LF or CR NUL of a telnet Enter
// arrives as the single CR a modem caller's Enter is.
#include "host/transport_telnet.h"

#include <libtelnet.h>

#include <algorithm>

#include "host/clock.h"

namespace host {
namespace {

const telnet_telopt_t kTelopts[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

// Output that cannot leave yet, the door's and the answers to the caller's
// negotiation alike, is kept; past this, new bytes are refused and the
// caller is not read until the socket takes some.
constexpr std::size_t kOutLimit = 64 * 1024;

// While reading waits for the socket to take what is queued, the queue is
// looked at again this often, so that a socket that takes nothing is hung
// up in time.
constexpr int kPausedWaitMs = 1000;

}  // namespace

std::size_t SubnegotiationGate::pass(const uint8_t* in, std::size_t n, uint8_t* out) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const uint8_t b = in[i];
    switch (state_) {
      case State::data:
        if (b == TELNET_IAC)
          state_ = State::iac;  // held until the next byte tells what it begins
        else
          out[kept++] = b;
        break;
      case State::iac:
        after_iac(b, out, kept);
        break;
      case State::option:
        out[kept++] = b;
        state_ = State::data;
        break;
      case State::sub:
        if (b == TELNET_IAC) state_ = State::sub_iac;
        break;
      case State::sub_iac:
        // IAC SE ends it, IAC IAC is a data byte of it; any other command
        // ends it too (as the protocol layer reads it) and is one itself.
        if (b == TELNET_SE)
          state_ = State::data;
        else if (b == TELNET_IAC)
          state_ = State::sub;
        else
          after_iac(b, out, kept);
        break;
    }
  }
  return kept;
}

void SubnegotiationGate::after_iac(uint8_t b, uint8_t* out, std::size_t& kept) {
  if (b == TELNET_SB) {
    state_ = State::sub;
    return;
  }
  out[kept++] = TELNET_IAC;
  out[kept++] = b;
  const bool takes_option = b == TELNET_WILL || b == TELNET_WONT || b == TELNET_DO || b == TELNET_DONT;
  state_ = takes_option ? State::option : State::data;
}

TelnetTransport::TelnetTransport(int fd) : FdTransport(fd, fd, true) {
  telnet_ = telnet_init(kTelopts, on_event, 0, this);
}

TelnetTransport::~TelnetTransport() {
  // What is still queued goes before the socket closes, as for any line.
  send_while_taken(*this, [this]() -> std::size_t { return flush_out() < 0 || gone_ ? 0 : out_.size(); });
  if (telnet_) telnet_free(telnet_);
}

void TelnetTransport::negotiate_character_mode() {
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_SGA);
  flush_out();
}

long TelnetTransport::send(const uint8_t* bytes, std::size_t n) {
  if (flush_out() < 0) return -1;
  if (queue_full()) return 0;
  escape(bytes, n);
  if (flush_out() < 0) return -1;
  return static_cast<long>(n);
}

long TelnetTransport::receive(uint8_t* bytes, std::size_t capacity) {
  // A line that has hung up (a write failed, or it took nothing for too
  // long) sends nothing more: for a line without modem lines, the end of
  // its input is how the carrier drops.
  if (flush_out() < 0 || gone_) return -1;
  if (queue_full()) return 0;
  uint8_t raw[1024];
  long r = read_fd(raw, std::min(capacity, sizeof raw));
  if (r <= 0) return r;
  uint8_t kept[sizeof raw + 1];
  const std::size_t n = gate_.pass(raw, static_cast<std::size_t>(r), kept);
  data_ = bytes;
  data_len_ = 0;
  data_cap_ = capacity;
  telnet_recv(telnet_, reinterpret_cast<const char*>(kept), n);
  data_ = nullptr;
  flush_out();  // answers to the caller's negotiation
  return static_cast<long>(data_len_);
}

int TelnetTransport::descriptor(WaitFor what) const {
  // While reading is paused, input arriving does not end a wait; the queue
  // is tried again at the door's next wake-up.
  if (what == WaitFor::input && queue_full()) return -1;
  return FdTransport::descriptor(what);
}

void TelnetTransport::wait(int timeout_ms, WaitFor what) {
  // Paused: the wait for input is one for the room that resumes reading.
  if (what == WaitFor::input && queue_full()) {
    FdTransport::wait(timeout_ms < 0 ? kPausedWaitMs : std::min(timeout_ms, kPausedWaitMs),
                      WaitFor::room_to_send);
    return;
  }
  FdTransport::wait(timeout_ms, what);
}

bool TelnetTransport::queue_full() const { return out_.size() >= kOutLimit; }

void TelnetTransport::on_event(telnet_t*, telnet_event_t* ev, void* self) {
  auto* t = static_cast<TelnetTransport*>(self);
  if (ev->type == TELNET_EV_DATA)
    t->take_data(reinterpret_cast<const uint8_t*>(ev->data.buffer), ev->data.size);
  else if (ev->type == TELNET_EV_SEND)
    t->out_.append(ev->data.buffer, ev->data.size);
  // Negotiation is answered by libtelnet from the option table; warnings
  // and protocol errors drop the damaged sequence and nothing else.
}

void TelnetTransport::take_data(const uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    uint8_t c = p[i];
    bool follows_cr = after_cr_;
    after_cr_ = c == '\r';
    if (follows_cr && (c == '\n' || c == '\0')) continue;
    if (data_ && data_len_ < data_cap_) data_[data_len_++] = c;
  }
}

void TelnetTransport::escape(const uint8_t* bytes, std::size_t n) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (bytes[i] != '\r' || (i + 1 < n && bytes[i + 1] == '\n')) continue;
    telnet_send(telnet_, reinterpret_cast<const char*>(bytes + start), i + 1 - start);
    telnet_send(telnet_, "", 1);  // the NUL of a bare CR
    start = i + 1;
  }
  if (start < n) telnet_send(telnet_, reinterpret_cast<const char*>(bytes + start), n - start);
}

long TelnetTransport::flush_out() {
  // Nothing queued and nothing waited before: no clock to read.
  if (out_.empty() && !out_waiting_) return 0;
  bool taken = false;
  while (!out_.empty()) {
    long w = write_fd(reinterpret_cast<const uint8_t*>(out_.data()), out_.size());
    if (w < 0) {
      out_.clear();
      return -1;
    }
    if (w == 0) break;
    taken = true;
    out_.erase(0, static_cast<std::size_t>(w));
  }
  // The rule of every line: one that takes none of what waits for it for
  // kStalledLineMs has hung up. Here it covers the answers to the caller's
  // own negotiation too, which a caller may ask for without end.
  const uint64_t now = clock_ms();
  if (taken || !out_waiting_) last_taken_ms_ = now;
  out_waiting_ = !out_.empty();
  if (out_waiting_ && now - last_taken_ms_ >= kStalledLineMs) {
    gone_ = true;
    out_.clear();
    out_waiting_ = false;
    return -1;
  }
  return 0;
}

Status open_telnet_transport(int fd, bool negotiate, std::unique_ptr<Transport>& transport) {
  Status s = make_nonblocking(fd);
  if (!s.ok()) return s;
  auto t = std::make_unique<TelnetTransport>(fd);
  if (negotiate) t->negotiate_character_mode();
  transport = std::move(t);
  return {};
}

}  // namespace host
