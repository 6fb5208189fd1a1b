// Choosing and opening the transport of each port, and what every
// descriptor-based transport shares: non-blocking I/O where end of input
// ends only the receiving side and a failed write is loss of carrier, and
// waits that never spin on a descriptor that has hung up.
#include "host/transports.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "host/linux_host.h"
#include "host/posix_descriptors.h"

namespace host {

FdTransport::FdTransport(int in_fd, int out_fd, bool owns) : in_fd_(in_fd), out_fd_(out_fd), owns_(owns) {}

FdTransport::~FdTransport() {
  if (!owns_) return;
  ::close(in_fd_);
  if (out_fd_ != in_fd_) ::close(out_fd_);
}

long FdTransport::write_fd(const uint8_t* bytes, std::size_t n) {
  if (gone_) return -1;
  for (;;) {
    ssize_t w = ::write(out_fd_, bytes, n);
    if (w >= 0) return static_cast<long>(w);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    gone_ = true;  // EPIPE, ECONNRESET, EIO: the caller has gone
    return -1;
  }
}

long FdTransport::read_fd(uint8_t* bytes, std::size_t capacity) {
  if (input_ended_) return -1;
  if (capacity == 0) return 0;
  for (;;) {
    ssize_t r = ::read(in_fd_, bytes, capacity);
    if (r > 0) return static_cast<long>(r);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    // End of input, or EIO from a pty whose other end closed. A caller who
    // has only shut its sending side still reads: output goes on until a
    // write fails.
    input_ended_ = true;
    return -1;
  }
}

long FdTransport::send(const uint8_t* bytes, std::size_t n) { return write_fd(bytes, n); }

long FdTransport::receive(uint8_t* bytes, std::size_t capacity) { return read_fd(bytes, capacity); }

// A side that has ended has no descriptor to wait on: it would answer
// every wait at once.
int FdTransport::descriptor(WaitFor what) const {
  if (gone_) return -1;
  if (what == WaitFor::input) return input_ended_ ? -1 : in_fd_;
  return out_fd_;
}

void FdTransport::wait(int timeout_ms, WaitFor what) {
  int fd = descriptor(what);
  if (fd < 0) return;
  struct pollfd p = {fd, static_cast<short>(what == WaitFor::input ? POLLIN : POLLOUT), 0};
  ::poll(&p, 1, timeout_ms);
}

Status make_nonblocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    // The usual slip: a handle number the BBS did not leave open.
    if (errno == EBADF) return Status::error("descriptor " + std::to_string(fd) + " is not open");
    return Status::error(std::strerror(errno));
  }
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return {};
}

namespace {

bool number_after(std::string_view spec, std::string_view prefix, int& n) {
  if (spec.substr(0, prefix.size()) != prefix) return false;
  std::string_view digits = spec.substr(prefix.size());
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  return ec == std::errc() && end == digits.data() + digits.size() && !digits.empty();
}

// telnet:N,negotiate: the door makes the telnet offer itself, as no BBS
// before it did (a door started by inetd or socket activation).
bool negotiating_telnet(std::string_view spec, int& n) {
  constexpr std::string_view kSuffix = ",negotiate";
  if (spec.size() < kSuffix.size() || spec.substr(spec.size() - kSuffix.size()) != kSuffix) return false;
  return number_after(spec.substr(0, spec.size() - kSuffix.size()), "telnet:", n);
}

// connect:PATH, a PATH holding a '/': a Unix-domain socket.
bool socket_path_after(std::string_view spec, std::string& path) {
  constexpr std::string_view kPrefix = "connect:";
  if (spec.substr(0, kPrefix.size()) != kPrefix) return false;
  std::string_view rest = spec.substr(kPrefix.size());
  if (rest.find('/') == std::string_view::npos) return false;
  path = rest;
  return true;
}

// connect:PORT or connect:HOST:PORT (HOST may be a bracketed IPv6 address).
bool host_and_port_after(std::string_view spec, std::string& host, int& port) {
  constexpr std::string_view kPrefix = "connect:";
  if (spec.substr(0, kPrefix.size()) != kPrefix) return false;
  std::string_view rest = spec.substr(kPrefix.size());
  std::size_t colon = rest.rfind(':');
  std::string_view name = colon == std::string_view::npos ? "127.0.0.1" : rest.substr(0, colon);
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  if (name.empty()) return false;
  host = name;
  return number_after(colon == std::string_view::npos ? rest : rest.substr(colon + 1), "", port);
}

// The caller's line on descriptor 0 or 1 is on the door's own standard
// streams, as much as with stdio.
bool spec_on_standard_streams(std::string_view spec) {
  int n = -1;
  return spec == "stdio" ||
         ((number_after(spec, "fd:", n) || number_after(spec, "telnet:", n) || negotiating_telnet(spec, n)) &&
          n >= 0 && n <= 1);
}

// A descriptor the BBS hands over (fd:N, telnet:N) must be one: open, not
// one of the door's own (its standard error, its log, its pipes), and a
// line: a socket for telnet, a socket or a terminal otherwise.
Status handed_over(int fd, bool socket_only) {
  const std::string named = "descriptor " + std::to_string(fd);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) return Status::error(named + " is not open");
  if (posix::is_own_descriptor(fd))
    return Status::error(named +
                         (fd == STDERR_FILENO ? " is the door's standard error" : " is the door's own"));
  if (S_ISSOCK(st.st_mode)) return {};
  if (socket_only) return Status::error(named + " is not a socket");
  if (!::isatty(fd)) return Status::error(named + " is neither a socket nor a terminal");
  return {};
}

Status open_spec(std::string_view spec, std::unique_ptr<Transport>& transport) {
  int n = 0;
  std::string host;
  if (spec == "stdio") return open_stdio_transport(transport);
  if (number_after(spec, "fd:", n)) {
    Status s = handed_over(n, false);
    return s.ok() ? open_socket_transport(n, transport) : s;
  }
  if (number_after(spec, "telnet:", n)) {
    Status s = handed_over(n, true);
    return s.ok() ? open_telnet_transport(n, false, transport) : s;
  }
  if (negotiating_telnet(spec, n)) {
    Status s = handed_over(n, true);
    return s.ok() ? open_telnet_transport(n, true, transport) : s;
  }
  if (number_after(spec, "listen:", n)) return open_listen_transport(n, transport);
  if (socket_path_after(spec, host)) return open_unix_connect_transport(host, transport);
  if (host_and_port_after(spec, host, n)) return open_connect_transport(host, n, transport);
  for (std::string_view prefix : {"fd:", "telnet:", "listen:", "connect:"})
    if (spec.substr(0, prefix.size()) == prefix)
      return Status::error("not a number after '" + std::string(prefix) + "'");
  return open_device_transport(std::string(spec).c_str(), transport);
}

}  // namespace

const char* sysop_port_setting(int com) {
  if (!is_port(com)) return nullptr;
  char name[] = "BBSBOOK_COMn";
  name[sizeof name - 2] = static_cast<char>('0' + com);
  const char* setting = std::getenv(name);
  return setting && *setting ? setting : nullptr;
}

const char* port_setting(int com) {
  static constexpr const char* kDevices[kPorts + 1] = {"", "/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2",
                                                       "/dev/ttyS3"};
  if (!is_port(com)) return "";
  const char* setting = sysop_port_setting(com);
  return setting ? setting : kDevices[com];
}

TransportSet::TransportSet(LinuxHost& h) : host_(h) {
  const char* caller = h.get_env("BBSBOOK_CALLER");
  caller_read_ = parse_caller_choice(caller ? caller : "", caller_);
}
TransportSet::~TransportSet() = default;

Status TransportSet::open(int com, Transport*& transport) {
  transport = nullptr;
  if (!is_port(com)) return Status::error("No such port COM" + std::to_string(com));
  if (ports_[com]) {
    transport = ports_[com].get();
    return {};
  }
  const char* spec = spec_of(com);
  if (!caller_read_.ok()) return caller_read_;
  Status opened = open_spec(spec, ports_[com]);
  if (!opened.ok()) {
    ports_[com].reset();
    return Status::error("Unable to open COM" + std::to_string(com) + " (" + spec + ")", opened.message());
  }
  if (caller_.filtered()) {
    // The probe runs now, before the door has written anything.
    auto filter = std::make_unique<CallerFilter>(std::move(ports_[com]), caller_);
    filter->probe(host_);
    ports_[com] = std::move(filter);
  }
  names_[com] = spec;
  transport = ports_[com].get();
  return {};
}

void TransportSet::close(int com) {
  if (!is_port(com)) return;
  ports_[com].reset();
  names_[com].clear();
}

// What carries the port: the line it was opened on, or, before it opens,
// the one it would be opened on.
const char* TransportSet::name(int com) const {
  if (!is_port(com)) return "";
  return names_[com].empty() ? spec_of(com) : names_[com].c_str();
}

Transport* TransportSet::port(int com) const { return is_port(com) ? ports_[com].get() : nullptr; }

bool TransportSet::named(int com) const { return sysop_port_setting(com) != nullptr; }

void TransportSet::offer(int com, const char* spec) {
  if (is_port(com)) offered_[com] = spec;
}

// The sysop's setting, else what the drop file offered, else the device.
const char* TransportSet::spec_of(int com) const {
  const char* spec = sysop_port_setting(com);
  if (!spec) spec = offered_[com].empty() ? port_setting(com) : offered_[com].c_str();
  return spec;
}

bool TransportSet::on_standard_streams(int com) const {
  return is_port(com) && spec_on_standard_streams(spec_of(com));
}

}  // namespace host
