// An inherited connected socket (or any descriptor) carrying raw bytes:
// carrier until the peer closes.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/transports.h"

namespace host {

bool make_nonblocking(int fd, std::string& why) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    why = std::strerror(errno);
    return false;
  }
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return true;
}

std::unique_ptr<Transport> open_socket_transport(int fd, std::string& why) {
  if (!make_nonblocking(fd, why)) return nullptr;
  return std::make_unique<FdTransport>(fd, fd, true);
}

}  // namespace host
