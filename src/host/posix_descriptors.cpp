/*
 * Sorts the program's descriptors from inherited ones by the close-on-exec flag: own_fd sets it
 * while moving a descriptor, and is_own_descriptor tests for it.
 */
#include "host/posix_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace host::posix {

int own_fd(int fd) {
  if (fd < 0) return -1;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, kFirstOwnFd);
  ::close(fd);
  return moved;
}

void open_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number is fd itself: those below it are open.
    int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) ::close(opened);
  }
}

bool is_own_descriptor(int fd) {
  if (fd == STDERR_FILENO) return true;
  int flags = ::fcntl(fd, F_GETFD);
  // A closed number gives -1, which has every bit set, so the sign is tested first.
  return flags >= 0 && (flags & FD_CLOEXEC);
}

}  // namespace host::posix
