// Random bytes as a drop file of the type that the first byte picks, found
// the way that byte also picks (the standard name in the drop-file
// directory, /D: naming the directory, /D: naming the file itself under
// another name, or a node-numbered DORINFO<n>.DEF): a reader either fills
// the session record within each format's bounds and writes nothing, or
// ends with exactly its read-failure report, naming the file it read, and
// one line under it saying what was wrong. The bytes may also be repeated
// past a drop file's bounds (64 KB a line, 1 MB a file). A reader never
// changes the file, and its memory use does not grow with the file.
#include <sanitizer/allocator_interface.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/scripted/scripted_host.h"
#include "platform/host_seam.h"
#include "platform/platform.h"
#include "platform/state.h"
#include "scratch_files.h"
#include "zddoor/kit.h"

namespace {

// Bytes allocated while a reader runs, seen through the sanitizer's hooks.
bool counting = false;
std::size_t allocated = 0;

void on_malloc(const volatile void*, std::size_t n) {
  if (counting) allocated += n;
}
void on_free(const volatile void*) {}

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

namespace {

using namespace zddoor;

enum class Kind { door_sys, dorinfo, callinfo, sfdoors, chain, tribbs, pcboard, door32 };

constexpr char kCouldNotRead[] = "\xFE ERROR: Could not read from file: ";
constexpr char kErrorReading[] = "\xFE ERROR reading from file: ";

struct Reader {
  Kind kind;
  void (*read)();
  const char* file;
  const char* read_failure;  // the one report a present file can give: this,
  const char* ending;        // the upper-cased name, this
};

const Reader readers[] = {
    {Kind::door_sys, door_sys, "DOOR.SYS", kCouldNotRead, ""},
    {Kind::dorinfo, dorinfo1_def, "DORINFO1.DEF", kErrorReading, ""},
    {Kind::callinfo, callinfo_bbs, "CALLINFO.BBS", kErrorReading, "!"},
    {Kind::sfdoors, sfdoors_dat, "SFDOORS.DAT", kErrorReading, "!"},
    {Kind::chain, chain_txt, "CHAIN.TXT", kErrorReading, "!"},
    {Kind::tribbs, tritel_sys, "TRIBBS.SYS", kErrorReading, "!"},
    {Kind::pcboard, pcboard, "PCBOARD.SYS", kErrorReading, "!"},
    {Kind::door32, door32_sys, "DOOR32.SYS", kErrorReading, "!"},
};

// How the reader finds its file.
enum class Naming { standard, drop_directory, drop_file, node_dorinfo };

std::string report(const char* prefix, const std::string& name, const char* ending) {
  return "\a\a" + std::string(prefix) + makeup(String(name)).c_str() + ending + "\r\n";
}

// The report, then exactly one line under it that begins with two blanks.
bool reported(const std::string& plain, const std::string& report) {
  if (plain.compare(0, report.size(), report) != 0) return false;
  std::string detail = plain.substr(report.size());
  return detail.size() > 4 && detail.compare(0, 2, "  ") == 0 && detail.find("\r\n") == detail.size() - 2;
}

// How large the file is made: the bytes as they are, or repeated past the
// bound on a line or on the whole file.
std::string stretched(const uint8_t* data, std::size_t size, unsigned how) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t past = how == 2 ? 70 * 1024 : how == 3 ? 1100 * 1024 : 0;
  if (bytes.empty()) return bytes;
  std::string out = bytes;
  while (out.size() < past) out += bytes;
  return out;
}

bool trimmed(const String& s) { return s.empty() || (s[0] != ' ' && s.back() != ' '); }

bool port_digit(int16_t port) { return port >= 0 && port <= 9; }

bool callinfo_rate(int32_t rate) {
  for (int32_t r : {0, 300, 1200, 2400, 9600, 19200, 38400})
    if (rate == r) return true;
  return false;
}

// What each reader may leave in the session record when it returns.
void check_session(Kind kind, const scripted::Host& host) {
  for (const String* s : {&username, &useralias, &callingfrom, &phonenumber}) check(s->size() <= 255);
  bool no_place = callingfrom.empty() && phonenumber.empty();
  switch (kind) {
    case Kind::door_sys:
      check(port_digit(comport) && (comport != 0 || baudrate == 0));
      break;
    case Kind::dorinfo:
      check(port_digit(comport) && nodenumber == 1 && phonenumber.empty() && !errorcorrecting);
      check(!username.empty() && useralias == username);
      break;
    case Kind::callinfo:
      check(callinfo_rate(baudrate) && useralias == username);
      break;
    case Kind::sfdoors:
      check(no_place && useralias == username);
      break;
    case Kind::chain:
      check(no_place && nodenumber == 1 && !errorcorrecting);
      break;
    case Kind::tribbs:
      check(no_place);
      break;
    case Kind::door32: {
      const std::string& line = host.offered_lines[1];
      bool offered = line == "stdio" || line.rfind("telnet:", 0) == 0 || line.rfind("fd:", 0) == 0;
      check(no_place && !errorcorrecting);
      check(comport == 0 ? baudrate == 0 && line.empty() : comport == 1 && baudrate > 0 && offered);
      break;
    }
    case Kind::pcboard:
      check(comport >= -48 && comport <= 207 && seclevel >= 0 && seclevel <= 255);
      check(nodenumber >= 0 && nodenumber <= 255 && useralias == username);
      check(username.size() <= 25 && callingfrom.size() <= 24 && phonenumber.size() <= 13);
      check(trimmed(username) && trimmed(callingfrom) && trimmed(phonenumber));
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const bool hooked = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
  check(hooked);
  if (size == 0) return 0;
  const Reader& reader = readers[data[0] % 8];
  auto naming = static_cast<Naming>((data[0] >> 3) % 4);
  if (naming == Naming::node_dorinfo && reader.kind != Kind::dorinfo) naming = Naming::standard;
  const unsigned stretch = (data[0] >> 5) % 4;
  ++data;
  --size;
  const std::string content = stretched(data, size, reader.kind == Kind::pcboard ? 0 : stretch);
  data = reinterpret_cast<const uint8_t*>(content.data());
  size = content.size();
  const char* file = naming == Naming::drop_file      ? "node7.drop"
                     : naming == Naming::node_dorinfo ? "dorinfo5.def"
                                                      : reader.file;
  std::string main_path = fuzzing::scratch_path(file);
  std::string users_path = fuzzing::scratch_path("USERS");
  std::size_t main_size = reader.kind == Kind::pcboard && size > 128 ? 128 : size;
  fuzzing::write_file(main_path, data, main_size);
  if (reader.kind == Kind::pcboard) fuzzing::write_file(users_path, data + main_size, size - main_size);

  scripted::Host host;
  platform::reset_all_state();
  platform::attach_host(host);
  std::string directory = fuzzing::scratch_dir() + (naming == Naming::standard ? "\\" : "/");
  doorfilepath = directory;
  bool ended = false;
  allocated = 0;
  counting = true;
  try {
    if (naming == Naming::drop_directory) drop_path_given(String(fuzzing::scratch_dir()));
    if (naming == Naming::drop_file) drop_path_given(String(main_path));
    reader.read();
  } catch (const platform::Halt& h) {
    check(h.code == 0);
    ended = true;
  }
  counting = false;
  // A few fixed-size buffers, the C library's directory buffer (32 KiB a
  // listing) among them: never anything in step with the file.
  check(allocated < 128 * 1024);

  if (ended) {
    bool known = reported(host.plain, report(reader.read_failure, directory + file, reader.ending));
    if (reader.kind == Kind::pcboard)
      known = known || reported(host.plain, report(kErrorReading, directory + "USERS", "!"));
    check(known);
  } else {
    check(host.plain.empty());
    check(!username.empty());  // a drop file that names no caller is a read failure
    check_session(reader.kind, host);
  }

  std::string original(reinterpret_cast<const char*>(data), main_size);
  check(fuzzing::read_file(main_path) == original);
  fuzzing::remove_file(main_path);
  if (reader.kind == Kind::pcboard) {
    check(fuzzing::read_file(users_path) ==
          std::string(reinterpret_cast<const char*>(data + main_size), size - main_size));
    fuzzing::remove_file(users_path);
  }
  return 0;
}
