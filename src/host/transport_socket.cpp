// An inherited connected socket (or any descriptor) carrying raw bytes:
// carrier until the peer closes.
#include "host/transports.h"

namespace host {

Status open_socket_transport(int fd, std::unique_ptr<Transport>& transport) {
  Status s = make_nonblocking(fd);
  if (s.ok()) transport = std::make_unique<FdTransport>(fd, fd, true);
  return s;
}

}  // namespace host
