// connect:PORT, connect:HOST:PORT and connect:PATH: the door connects to a
// BBS that waits for it on a port (on 127.0.0.1 unless a host is given), or
// on a Unix-domain socket at PATH, when the port opens; the connection then
// carries raw bytes, as fd:N does. A refused or
// failed connection is the port's opening failure. The attempt ends early
// on SIGTERM, SIGHUP or SIGINT.
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "host/posix_descriptors.h"
#include "host/signals.h"
#include "host/transports.h"

namespace host {
namespace {

// A BBS that is there answers at once; one that is not should not keep
// its caller waiting long.
constexpr int kConnectTimeoutMs = 10000;

// Waits for a non-blocking connect to finish; 0 or the errno it ended with.
int finish_connect(int s) {
  struct pollfd fds[2] = {{s, POLLOUT, 0}, {signals_fd(), POLLIN, 0}};
  for (;;) {
    int n = ::poll(fds, signals_fd() >= 0 ? 2 : 1, kConnectTimeoutMs);
    if (signals_stop_requested()) return EINTR;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ETIMEDOUT;
    if (fds[0].revents) break;
  }
  int error = 0;
  socklen_t len = sizeof error;
  if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &len) != 0) return errno;
  return error;
}

Status connect_to(int family, int protocol, const struct sockaddr* address, socklen_t length, int& fd) {
  int s = posix::own_fd(::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol));
  if (s < 0) return Status::error(std::strerror(errno));
  int error = ::connect(s, address, length) == 0 ? 0 : errno;
  if (error == EINPROGRESS) error = finish_connect(s);
  if (error != 0) {
    ::close(s);
    return Status::error(error == EINTR ? "stopped while connecting" : std::strerror(error));
  }
  // The door writes in small pieces as the caller types; send them at once.
  int one = 1;
  if (family != AF_UNIX) ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  fd = s;
  return {};
}

}  // namespace

Status open_connect_transport(const std::string& host, int port, std::unique_ptr<Transport>& transport) {
  if (port < 1 || port > 65535) return Status::error("port out of range");
  struct addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  if (int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0)
    return Status::error(::gai_strerror(rc));
  int fd = -1;
  Status connected = Status::error("no address");
  for (struct addrinfo* a = found; a && fd < 0; a = a->ai_next)
    connected = connect_to(a->ai_family, a->ai_protocol, a->ai_addr, a->ai_addrlen, fd);
  ::freeaddrinfo(found);
  if (connected.ok()) transport = std::make_unique<FdTransport>(fd, fd, true);
  return connected;
}

Status open_unix_connect_transport(const std::string& path, std::unique_ptr<Transport>& transport) {
  struct sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return Status::error("socket path too long");
  path.copy(address.sun_path, path.size());
  int fd = -1;
  Status connected =
      connect_to(AF_UNIX, 0, reinterpret_cast<const struct sockaddr*>(&address), sizeof address, fd);
  if (connected.ok()) transport = std::make_unique<FdTransport>(fd, fd, true);
  return connected;
}

}  // namespace host
