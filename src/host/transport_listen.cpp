// listen:PORT: the port's line is one telnet connection on 127.0.0.1:PORT,
// waited for when the door opens the port, so `telnet localhost PORT`
// is a caller. The wait ends early on SIGTERM, SIGHUP or SIGINT.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/posix_descriptors.h"
#include "host/signals.h"
#include "host/transport_telnet.h"

namespace host {
namespace {

// The listening socket in `fd`.
Status listen_on(int port, int& fd) {
  int s = posix::own_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (s < 0) return Status::error(std::strerror(errno));
  int one = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  struct sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, 1) != 0) {
    Status failed = Status::error(std::strerror(errno));
    ::close(s);
    return failed;
  }
  fd = s;
  return {};
}

// The first connection on the listening socket s, in `fd`.
Status accept_one(int s, int& fd) {
  for (;;) {
    struct pollfd fds[2] = {{s, POLLIN, 0}, {signals_fd(), POLLIN, 0}};
    int n = ::poll(fds, signals_fd() >= 0 ? 2 : 1, -1);
    if (signals_stop_requested()) return Status::error("stopped while waiting for a caller");
    if (n < 0 && errno != EINTR) return Status::error(std::strerror(errno));
    if (n > 0 && (fds[0].revents & POLLIN)) {
      fd = posix::own_fd(::accept4(s, nullptr, nullptr, SOCK_CLOEXEC));
      if (fd >= 0) return {};
      if (errno != EINTR && errno != ECONNABORTED) return Status::error(std::strerror(errno));
    }
  }
}

}  // namespace

Status open_listen_transport(int port, std::unique_ptr<Transport>& transport) {
  if (port < 1 || port > 65535) return Status::error("port out of range");
  int s = -1;
  Status listening = listen_on(port, s);
  if (!listening.ok()) return listening;
  std::fprintf(stderr, "bbsbook: waiting for a telnet caller on 127.0.0.1:%d\n", port);
  int fd = -1;
  Status accepted = accept_one(s, fd);
  ::close(s);
  if (!accepted.ok()) return accepted;
  return open_telnet_transport(fd, true, transport);
}

}  // namespace host
