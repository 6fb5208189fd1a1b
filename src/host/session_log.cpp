#include "host/session_log.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/cp437.h"
#include "host/posix_descriptors.h"

namespace host {

SessionLog::SessionLog(const char* path) {
  if (!path || !*path) return;
  path_ = path;
  // Non-blocking, so that a FIFO nobody reads is refused at once instead of
  // holding the door before its caller has seen anything.
  fd_ = posix::own_fd(::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666));
  if (fd_ < 0) note("cannot be opened", errno);
}

SessionLog::~SessionLog() {
  if (fd_ >= 0) ::close(fd_);
}

void SessionLog::write(const uint8_t* text, std::size_t n) {
  if (fd_ < 0 || write_error_ != 0) return;
  char stamp[64];
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  struct tm local;
  ::localtime_r(&now.tv_sec, &local);
  std::size_t len = ::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S%z", &local);
  std::string line(stamp, len);
  line += " bbsbook[" + std::to_string(::getpid()) + "]: ";
  // Every byte as its glyph: a control byte in a caller's name cannot
  // break the line or act on a terminal that shows the log.
  for (std::size_t i = 0; i < n; ++i) line += cp437_utf8(text[i]);
  line += '\n';
  ssize_t w;
  do {
    w = ::write(fd_, line.data(), line.size());
  } while (w < 0 && errno == EINTR);
  // The rest of a line cut short is not sent: another node may have
  // written since, and half lines would run into its line.
  if (w < 0) write_error_ = errno;
  if (w >= 0 && static_cast<std::size_t>(w) != line.size()) write_error_ = ENOSPC;
}

void SessionLog::note_write_failure() {
  if (write_error_ != 0) note("could not be written", write_error_);
}

void SessionLog::note(const char* what, int error) {
  if (noted_) return;
  noted_ = true;
  std::fprintf(stderr, "bbsbook: session log %s %s: %s\n", path_.c_str(), what, std::strerror(error));
}

}  // namespace host
