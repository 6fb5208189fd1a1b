// File and directory access on a POSIX system, shared by the Linux host and
// the scripted test host. Opening never creates or truncates a file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host.h"

namespace host::posix {

int file_open(const char* path, OpenMode mode);
// Why the last file_open of this thread failed, in the system's words.
const char* file_open_error();
long file_read(int handle, void* buffer, std::size_t n);
bool file_seek(int handle, uint64_t offset);
bool file_close(int handle);
bool dir_list(const char* path, void (*found)(const char* name, void* context), void* context);
bool path_exists(const char* path);
bool is_directory(const char* path);
bool get_cwd(char* buffer, std::size_t capacity);
bool change_dir(const char* path);

}  // namespace host::posix
