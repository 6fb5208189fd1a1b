// DOS files on the host: DOS paths map to host paths, and every operation
// answers with a result instead of a fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/pstring.h"

namespace platform {

// Maps a DOS path to the host: '\' and '/' separate, a drive letter maps
// through BBSBOOK_DRIVE_<X> when set (else it is dropped), and a component
// that does not exist as written is matched case-insensitively (or, with
// Spelling::as_written, kept as written).
enum class Spelling { as_found, as_written };
bool map_dos_path(std::string_view dos_path, char* out, std::size_t capacity,
                  Spelling spelling = Spelling::as_found);

// The access a file is opened with.
enum class OpenMode { read_only, read_write };
// -1 when the file cannot be opened with that access. The path may be
// longer than a DOS string (a host path named on the command line).
int file_open(std::string_view dos_path, OpenMode mode);
// What the last file_open tried on the host, so that a report can say why
// a file could not be used: the host path as last opened (with '/', in the
// spelling found), the system's reason (empty when it opened), and a drive
// letter (upper case) that no BBSBOOK_DRIVE_<X> maps, so that it was dropped.
struct FileAttempt {
  char path[4096] = {};
  char reason[128] = {};
  char unmapped_drive = 0;
  bool for_writing = false;
  bool exists = false;  // the path names something, though it did not open
};
const FileAttempt& last_file_attempt();
// Bytes read, 0 at the end, -1 on a read error.
long file_read(int handle, void* buffer, std::size_t n);
bool file_seek(int handle, uint64_t offset);
bool file_close(int handle);
// The entries of a directory (empty: the current one); false when it
// cannot be read.
bool dos_list_dir(const String& dos_dir, void (*found)(const char* name, void* context), void* context);
bool dos_is_directory(const String& dos_path);

// Current drive (0 = A) and directory, as DOS keeps them.
int dos_getdisk();
void dos_setdisk(int drive);
// The current directory, remembered to be entered again, as the host
// names it: a host path may be far longer than a DOS string.
struct HostDirectory {
  char path[4096] = {};
};
bool dos_getcwd(HostDirectory& directory);
bool dos_chdir(const HostDirectory& directory);
// An environment variable; empty when not set.
String dos_getenv(const char* name);
// Runs a program and waits for it; false when it could not be started.
bool dos_exec(const String& program);

}  // namespace platform
