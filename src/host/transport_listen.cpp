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

#include "host/signals.h"
#include "host/transport_telnet.h"

namespace host {
namespace {

int listen_on(int port, std::string& why) {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) {
    why = std::strerror(errno);
    return -1;
  }
  int one = 1;
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  struct sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, 1) != 0) {
    why = std::strerror(errno);
    ::close(s);
    return -1;
  }
  return s;
}

int accept_one(int s, std::string& why) {
  for (;;) {
    struct pollfd fds[2] = {{s, POLLIN, 0}, {signals_fd(), POLLIN, 0}};
    int n = ::poll(fds, signals_fd() >= 0 ? 2 : 1, -1);
    if (signals_stop_requested()) {
      why = "stopped while waiting for a caller";
      return -1;
    }
    if (n < 0 && errno != EINTR) {
      why = std::strerror(errno);
      return -1;
    }
    if (n > 0 && (fds[0].revents & POLLIN)) {
      int fd = ::accept4(s, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) return fd;
      if (errno != EINTR && errno != ECONNABORTED) {
        why = std::strerror(errno);
        return -1;
      }
    }
  }
}

}  // namespace

std::unique_ptr<Transport> open_listen_transport(int port, std::string& why) {
  if (port < 1 || port > 65535) {
    why = "port out of range";
    return nullptr;
  }
  int s = listen_on(port, why);
  if (s < 0) return nullptr;
  std::fprintf(stderr, "bbsbook: waiting for a telnet caller on 127.0.0.1:%d\n", port);
  int fd = accept_one(s, why);
  ::close(s);
  if (fd < 0) return nullptr;
  return open_telnet_transport(fd, true, why);
}

}  // namespace host
