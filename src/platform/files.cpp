#include "platform/files.h"

#include <cstring>

#include "platform/console.h"
#include "platform/host_seam.h"
#include "platform/state.h"

namespace platform {
namespace {

constexpr std::size_t kHostPath = 4096;

struct Disk {
  int drive = 2;  // C:, the only drive a DOS program sees by default
};
Kept<Disk> disk;
Kept<FileAttempt> attempt;

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name_ignoring_case(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (ascii_lower(*a) != ascii_lower(*b)) return false;
  return *a == *b;
}

struct NameSearch {
  const char* wanted;
  char found[256];
  bool matched;
};

void consider(const char* name, void* context) {
  auto* search = static_cast<NameSearch*>(context);
  if (search->matched || std::strlen(name) >= sizeof search->found) return;
  if (same_name_ignoring_case(name, search->wanted)) {
    std::strcpy(search->found, name);
    search->matched = true;
  }
}

// Appends one component to out (which holds a directory, or is empty for
// the current one), taking the directory's own spelling when the name as
// written does not exist (unless the spelling is to stay as written).
bool append_component(char* out, std::size_t capacity, const char* component, Spelling spelling) {
  std::size_t used = std::strlen(out);
  std::size_t n = std::strlen(component);
  if (used + n + 2 > capacity) return false;
  char* end = out + used;
  std::memcpy(end, component, n + 1);
  if (spelling == Spelling::as_written) return true;
  if (std::strcmp(component, ".") == 0 || std::strcmp(component, "..") == 0) return true;
  if (the_host().path_exists(out[0] ? out : ".")) return true;
  *end = '\0';
  NameSearch search{component, {}, false};
  the_host().dir_list(used ? out : ".", consider, &search);
  std::memcpy(end, search.matched ? search.found : component,
              std::strlen(search.matched ? search.found : component) + 1);
  return true;
}

bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The drive letter of a DOS path, upper-cased; 0 when it names none.
char drive_of(std::string_view dos_path) {
  if (dos_path.size() < 2 || dos_path[1] != ':' || !is_drive_letter(dos_path[0])) return 0;
  return static_cast<char>(dos_path[0] & ~0x20);
}

// The host directory BBSBOOK_DRIVE_<drive> maps a drive to; nullptr when
// it is not set (or empty).
const char* drive_root(char drive) {
  char name[] = "BBSBOOK_DRIVE_X";
  name[sizeof name - 2] = drive;
  const char* root = the_host().get_env(name);
  return root && *root ? root : nullptr;
}

// The drive letter of a DOS path when no BBSBOOK_DRIVE_<X> maps it; 0
// when the path has none or it is mapped.
char unmapped_drive(std::string_view dos_path) {
  char drive = drive_of(dos_path);
  return drive && !drive_root(drive) ? drive : 0;
}

void copy_text(char* out, std::size_t capacity, std::string_view text) {
  std::size_t n = text.size() < capacity ? text.size() : capacity - 1;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

int note_attempt(std::string_view dos_path, const char* path, OpenMode mode, int handle) {
  copy_text(attempt->path, sizeof attempt->path, path);
  copy_text(attempt->reason, sizeof attempt->reason, handle >= 0 ? "" : the_host().file_open_error());
  // Only a failed open is reported, and only its report names the drive.
  attempt->unmapped_drive = handle >= 0 ? 0 : unmapped_drive(dos_path);
  attempt->for_writing = mode == OpenMode::read_write;
  attempt->exists = handle >= 0 || the_host().path_exists(path);
  return handle;
}

}  // namespace

bool map_dos_path(std::string_view dos_path, char* out, std::size_t capacity, Spelling spelling) {
  if (capacity == 0) return false;
  out[0] = '\0';
  std::string_view path = dos_path;
  if (path.empty()) return false;
  if (char drive = drive_of(path)) {
    if (const char* root = drive_root(drive)) {
      std::size_t n = std::strlen(root);
      if (n + 2 > capacity) return false;
      std::memcpy(out, root, n + 1);
      if (out[n - 1] != '/') std::strcat(out, "/");
    }
    path.remove_prefix(2);
  }
  if (!path.empty() && (path[0] == '\\' || path[0] == '/') && out[0] == '\0') std::strcpy(out, "/");
  char component[256];
  std::size_t len = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    char c = i < path.size() ? path[i] : '/';
    if (c == '\\' || c == '/') {
      if (len > 0) {
        component[len] = '\0';
        std::size_t used = std::strlen(out);
        if (used > 0 && out[used - 1] != '/') {
          if (used + 2 > capacity) return false;
          std::strcat(out, "/");
        }
        if (!append_component(out, capacity, component, spelling)) return false;
        len = 0;
      }
    } else if (c == '\0') {
      return false;  // no host name holds a NUL
    } else if (len < sizeof component - 1) {
      component[len++] = c;
    }
  }
  // A path that ended in a separator names a directory: keep the slash.
  if (!path.empty() && (path.back() == '\\' || path.back() == '/')) {
    std::size_t used = std::strlen(out);
    if (used && out[used - 1] != '/' && used + 2 <= capacity) std::strcat(out, "/");
  }
  return out[0] != '\0';
}

int file_open(std::string_view dos_path, OpenMode mode) {
  const host::OpenMode host_mode =
      mode == OpenMode::read_write ? host::OpenMode::read_write : host::OpenMode::read_only;
  char path[kHostPath];
  // Nearly every name exists as written: opening it so costs no look at
  // each directory first. Opening never creates a file, so a name that
  // does not exist as written is then looked for in each directory's own
  // spelling, which finds the same file where the name does exist.
  if (map_dos_path(dos_path, path, sizeof path, Spelling::as_written)) {
    int handle = the_host().file_open(path, host_mode);
    if (handle >= 0) return note_attempt(dos_path, path, mode, handle);
  }
  if (!map_dos_path(dos_path, path, sizeof path)) {
    *attempt = FileAttempt{};
    copy_text(attempt->path, sizeof attempt->path, dos_path);
    copy_text(attempt->reason, sizeof attempt->reason, "the name maps to no path on this machine");
    return -1;
  }
  return note_attempt(dos_path, path, mode, the_host().file_open(path, host_mode));
}

const FileAttempt& last_file_attempt() { return *attempt; }

long file_read(int handle, void* buffer, std::size_t n) { return the_host().file_read(handle, buffer, n); }
bool file_seek(int handle, uint64_t offset) { return the_host().file_seek(handle, offset); }
bool file_close(int handle) { return the_host().file_close(handle); }

bool dos_list_dir(const String& dos_dir, void (*found)(const char* name, void* context), void* context) {
  char path[kHostPath] = ".";
  if (!dos_dir.empty() && !map_dos_path(dos_dir, path, sizeof path)) return false;
  return the_host().dir_list(path, found, context);
}

bool dos_is_directory(const String& dos_path) {
  char path[kHostPath];
  return map_dos_path(dos_path, path, sizeof path) && the_host().is_directory(path);
}

int dos_getdisk() { return disk->drive; }
void dos_setdisk(int drive) {
  if (drive >= 0 && drive < 26) disk->drive = drive;
}

bool dos_getcwd(HostDirectory& directory) {
  return the_host().get_cwd(directory.path, sizeof directory.path);
}

bool dos_chdir(const HostDirectory& directory) {
  return directory.path[0] != '\0' && the_host().change_dir(directory.path);
}

String dos_getenv(const char* name) {
  const char* value = the_host().get_env(name);
  return value ? String(value) : String();
}

bool dos_exec(const String& program) {
  if (program.empty()) return false;
  return the_host().run_program(program.c_str());
}

}  // namespace platform
