#include "host/posix_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/posix_descriptors.h"

namespace host::posix {
namespace {

thread_local const char* open_error = "";

int refused(const char* why) {
  open_error = why;
  return -1;
}

}  // namespace

int file_open(const char* path, OpenMode mode) {
  // O_NONBLOCK: opening a FIFO or a device must not wait for its other
  // side; such a name is refused below in any case. Reads of a regular
  // file ignore the flag.
  int flags = (mode == OpenMode::read_write ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int fd;
  do fd = ::open(path, flags);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return refused(std::strerror(errno));
  fd = own_fd(fd);
  if (fd < 0) return refused(std::strerror(errno));
  struct stat st;
  // Only regular files are DOS files: a directory or a device is not one.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return refused(S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "Not a regular file");
  }
  open_error = "";
  return fd;
}

const char* file_open_error() { return open_error; }

long file_read(int handle, void* buffer, std::size_t n) {
  ssize_t got;
  do got = ::read(handle, buffer, n);
  while (got < 0 && errno == EINTR);
  return static_cast<long>(got);
}

bool file_seek(int handle, uint64_t offset) {
  return ::lseek(handle, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

bool file_close(int handle) { return ::close(handle) == 0; }

bool dir_list(const char* path, void (*found)(const char* name, void* context), void* context) {
  DIR* dir = ::opendir(path);
  if (!dir) return false;
  while (struct dirent* entry = ::readdir(dir)) found(entry->d_name, context);
  ::closedir(dir);
  return true;
}

bool path_exists(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0;
}

bool is_directory(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool get_cwd(char* buffer, std::size_t capacity) { return ::getcwd(buffer, capacity) != nullptr; }

bool change_dir(const char* path) { return ::chdir(path) == 0; }

}  // namespace host::posix
