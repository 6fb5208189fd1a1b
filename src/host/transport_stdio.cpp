// The caller on standard input and output, as Linux BBSes run stdio doors.
// A terminal there is put in raw mode; descriptor flags and terminal modes
// are given back at the end.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/transports.h"

namespace host {
namespace {

class StdioTransport : public FdTransport {
 public:
  StdioTransport() : FdTransport(STDIN_FILENO, STDOUT_FILENO, false) {
    for (int fd : {STDIN_FILENO, STDOUT_FILENO}) {
      flags_[fd] = ::fcntl(fd, F_GETFL);
      if (flags_[fd] >= 0) ::fcntl(fd, F_SETFL, flags_[fd] | O_NONBLOCK);
    }
    if (::tcgetattr(STDIN_FILENO, &saved_) == 0) {
      raw_ = true;
      struct termios t = saved_;
      ::cfmakeraw(&t);
      ::tcsetattr(STDIN_FILENO, TCSANOW, &t);
    }
  }

  ~StdioTransport() override {
    if (raw_) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_);
    for (int fd : {STDIN_FILENO, STDOUT_FILENO})
      if (flags_[fd] >= 0) ::fcntl(fd, F_SETFL, flags_[fd]);
  }

 private:
  int flags_[2] = {-1, -1};
  bool raw_ = false;
  struct termios saved_ = {};
};

}  // namespace

Status open_stdio_transport(std::unique_ptr<Transport>& transport) {
  if (::fcntl(STDIN_FILENO, F_GETFL) < 0 || ::fcntl(STDOUT_FILENO, F_GETFL) < 0)
    return Status::error(std::strerror(errno));
  transport = std::make_unique<StdioTransport>();
  return {};
}

}  // namespace host
