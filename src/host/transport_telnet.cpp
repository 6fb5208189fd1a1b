// The telnet protocol over an inherited socket (telnet:N), through
// libtelnet: commands and negotiation are filtered from the caller's
// bytes, 0xFF is doubled on the way out, and a CR that no LF follows goes
// out as CR NUL. On the way in, the CR LF or CR NUL of a telnet Enter
// arrives as the single CR a modem caller's Enter is.
#include "host/transport_telnet.h"

#include <libtelnet.h>

#include <algorithm>

namespace host {
namespace {

const telnet_telopt_t kTelopts[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

// Output that cannot leave yet is kept; past this, new bytes are refused
// until the socket takes some.
constexpr std::size_t kOutLimit = 64 * 1024;

}  // namespace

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
  if (out_.size() >= kOutLimit) return 0;
  escape(bytes, n);
  if (flush_out() < 0) return -1;
  return static_cast<long>(n);
}

long TelnetTransport::receive(uint8_t* bytes, std::size_t capacity) {
  uint8_t raw[1024];
  long r = read_fd(raw, std::min(capacity, sizeof raw));
  if (r <= 0) return r;
  data_ = bytes;
  data_len_ = 0;
  data_cap_ = capacity;
  telnet_recv(telnet_, reinterpret_cast<const char*>(raw), static_cast<std::size_t>(r));
  data_ = nullptr;
  flush_out();  // answers to the caller's negotiation
  return static_cast<long>(data_len_);
}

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
  while (!out_.empty()) {
    long w = write_fd(reinterpret_cast<const uint8_t*>(out_.data()), out_.size());
    if (w < 0) {
      out_.clear();
      return -1;
    }
    if (w == 0) return 0;
    out_.erase(0, static_cast<std::size_t>(w));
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
