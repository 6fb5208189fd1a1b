// An inherited connected socket (or any descriptor) carrying raw bytes:
// carrier until the peer closes.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/transports.h"

namespace host {

Status make_nonblocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return Status::error(std::strerror(errno));
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return {};
}

Status open_socket_transport(int fd, std::unique_ptr<Transport>& transport) {
  Status s = make_nonblocking(fd);
  if (s.ok()) transport = std::make_unique<FdTransport>(fd, fd, true);
  return s;
}

}  // namespace host
