// The existence test and the text drop files: each format is a table of
// line steps walked once from the top by one reading engine.
#include "zddoor/dropfiles.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "platform/files.h"
#include "platform/number.h"
#include "platform/serial_lines.h"
#include "platform/state.h"
#include "zddoor/textfile.h"

namespace zddoor {
namespace {

// Where the drop file is when it is not the type's own name in
// doorfilepath (the command line named the file, or a node-numbered
// DORINFO<n>.DEF was found), and the caller's line as DOOR32.SYS hands it
// over.
struct DropChoice {
  String file;  // the drop file's name in doorfilepath; empty: the type's own
  bool path_given = false;
  char opened[4096] = {};  // the host path it was read from
  int32_t commtype = 0;
  int32_t commhandle = -1;
};
platform::Kept<DropChoice> choice;

enum class Step : uint8_t {
  text,                  // string field
  skip,                  // `lines` skipped lines
  number,                // number field
  number_unless_local,   // number field, or skipped (field 0) when comport is 0
  flag,                  // keyword flag: the line equals the keyword (or `also`)
  flag_when,             // made true when the line equals the keyword
  flag_unless,           // made true when the line differs from the keyword
  port_digit,            // a COMn line: its fourth character as a number
  port_digit_or_number,  // the same, or a line that is a port number alone
  port_number,           // number field that may also be written COMn or COMn:
  rate_or_local,         // number field, or the keyword for a local session (rate 0)
  level_flag,            // number field: the flag is true from 1 up
  comm_handle,           // a line converted as a number; empty means none (-1)
  rate_code,             // a line converted as text, through the rate codes
  seconds,               // number field in seconds, kept as minutes
  full_name,             // two string fields: first name, last name
  alias_is_name,         // no line: useralias becomes a copy of username
};

struct LineStep {
  Step step;
  Field field = Field::none;
  const char* keyword = nullptr;
  uint8_t lines = 1;
  const char* also = nullptr;  // a second keyword with the same meaning
};

constexpr LineStep text(Field f) { return {Step::text, f}; }
constexpr LineStep skip(uint8_t n) { return {Step::skip, Field::none, nullptr, n}; }
constexpr LineStep number(Field f) { return {Step::number, f}; }
constexpr LineStep flag(Field f, const char* keyword) { return {Step::flag, f, keyword}; }
constexpr LineStep flag_when(Field f, const char* keyword) { return {Step::flag_when, f, keyword}; }
constexpr LineStep flag_unless(Field f, const char* keyword) { return {Step::flag_unless, f, keyword}; }
constexpr LineStep port_digit() { return {Step::port_digit, Field::comport}; }
constexpr LineStep port_number() { return {Step::port_number, Field::comport}; }
constexpr LineStep alias_is_name() { return {Step::alias_is_name, Field::useralias, nullptr, 0}; }

constexpr LineStep door_sys_lines[] = {
    port_digit(),                                  // 1
    {Step::number_unless_local, Field::baudrate},  // 2
    skip(1),                                       // 3
    number(Field::nodenumber),                     // 4
    skip(5),                                       // 5-9
    text(Field::username),                         // 10
    text(Field::callingfrom),                      // 11
    text(Field::phonenumber),                      // 12
    skip(2),                                       // 13-14
    number(Field::seclevel),                       // 15
    skip(3),                                       // 16-18
    number(Field::minutesleft),                    // 19
    flag(Field::ansicolor, "GR"),                  // 20
    skip(15),                                      // 21-35
    text(Field::useralias),                        // 36
    skip(1),                                       // 37
    flag_when(Field::errorcorrecting, "Y"),        // 38
};

constexpr LineStep dorinfo1_def_lines[] = {
    skip(3),                                         // 1-3
    port_digit(),                                    // 4
    number(Field::baudrate),                         // 5
    skip(1),                                         // 6
    {Step::full_name, Field::username, nullptr, 2},  // 7-8
    alias_is_name(),                                 // no line
    text(Field::callingfrom),                        // 9
    {Step::flag, Field::ansicolor, "1", 1, "2"},     // 10: 1 high-bit, 2 ANSI colour
    number(Field::seclevel),                         // 11
    number(Field::minutesleft),                      // 12
};

constexpr LineStep callinfo_bbs_lines[] = {
    text(Field::username),                                     // 1
    alias_is_name(),                                           // no line
    {Step::rate_code, Field::baudrate},                        // 2
    text(Field::callingfrom),                                  // 3
    number(Field::seclevel),                                   // 4
    number(Field::minutesleft),                                // 5
    flag(Field::ansicolor, "COLOR"),                           // 6
    skip(10),                                                  // 7-16
    text(Field::phonenumber),                                  // 17
    skip(11),                                                  // 18-28
    {Step::port_digit_or_number, Field::comport},              // 29
    skip(3),                                                   // 30-32
    flag_unless(Field::errorcorrecting, "Normal Connection"),  // 33
    skip(1),                                                   // 34
    number(Field::nodenumber),                                 // 35
};

constexpr LineStep sfdoors_dat_lines[] = {
    skip(1),                                    // 1
    text(Field::username),                      // 2
    alias_is_name(),                            // no line
    skip(2),                                    // 3-4
    number(Field::baudrate),                    // 5
    port_number(),                              // 6
    number(Field::minutesleft),                 // 7
    skip(2),                                    // 8-9
    flag(Field::ansicolor, "TRUE"),             // 10
    number(Field::seclevel),                    // 11
    skip(9),                                    // 12-20
    flag_when(Field::errorcorrecting, "TRUE"),  // 21
    skip(2),                                    // 22-23
    number(Field::nodenumber),                  // 24
};

constexpr LineStep chain_txt_lines[] = {
    skip(1),                                       // 1
    text(Field::useralias),                        // 2
    text(Field::username),                         // 3
    skip(7),                                       // 4-10
    number(Field::seclevel),                       // 11
    skip(2),                                       // 12-13
    flag(Field::ansicolor, "1"),                   // 14
    skip(1),                                       // 15
    {Step::seconds, Field::minutesleft},           // 16
    skip(3),                                       // 17-19
    {Step::rate_or_local, Field::baudrate, "KB"},  // 20: KB, the BBS's own keyboard
    port_number(),                                 // 21
};

constexpr LineStep tribbs_sys_lines[] = {
    skip(1),                                 // 1
    text(Field::username),                   // 2
    skip(1),                                 // 3
    number(Field::seclevel),                 // 4
    skip(1),                                 // 5
    flag(Field::ansicolor, "Y"),             // 6
    number(Field::minutesleft),              // 7
    skip(3),                                 // 8-10
    number(Field::nodenumber),               // 11
    port_number(),                           // 12
    number(Field::baudrate),                 // 13
    skip(2),                                 // 14-15
    flag_when(Field::errorcorrecting, "Y"),  // 16
    skip(2),                                 // 17-18
    text(Field::useralias),                  // 19
};

// The comm type and handle say where the caller's line is; they are kept
// for door32_line, which chooses it once the whole file has been read.
constexpr LineStep door32_sys_lines[] = {
    number(Field::commtype),                 // 1: 0 local, 1 serial, 2 telnet
    {Step::comm_handle, Field::commhandle},  // 2: an inherited descriptor, or none
    number(Field::baudrate),                 // 3
    skip(2),                                 // 4-5: BBS id, user record number
    text(Field::username),                   // 6
    text(Field::useralias),                  // 7
    number(Field::seclevel),                 // 8
    number(Field::minutesleft),              // 9
    {Step::level_flag, Field::ansicolor},    // 10: emulation, 0 ASCII, 1 and up colour (or a word)
    number(Field::nodenumber),               // 11
};

struct TextFormat {
  const char* file;
  std::span<const LineStep> steps;
  const char* read_failure;  // prefix of the read-failure report
  const char* read_ending;   // what follows the file name in it
  // The last line that the caller's session needs (name, level, minutes,
  // port and rate): a file that ends before it says too little to go on.
  uint8_t needed_lines;
  const char* name_lines;  // where the caller's name stands, for a report
};

// What no drop file comes near: a bound on reading one, so that a file
// that never ends (a device, a sparse file of gigabytes with no line end)
// cannot hold up start-up.
constexpr uint32_t kMaxDropLine = 64 * 1024;
constexpr uint32_t kMaxDropFile = 1024 * 1024;

constexpr char kCouldNotRead[] = "ERROR: Could not read from file: ";

constexpr TextFormat door_sys_format{"DOOR.SYS", door_sys_lines, kCouldNotRead, "", 19, "line 10"};
constexpr TextFormat dorinfo1_def_format{"DORINFO1.DEF", dorinfo1_def_lines, kErrorReading, "", 12,
                                         "lines 7 and 8"};
constexpr TextFormat callinfo_bbs_format{"CALLINFO.BBS", callinfo_bbs_lines, kErrorReading, "!", 29,
                                         "line 1"};
constexpr TextFormat sfdoors_dat_format{"SFDOORS.DAT", sfdoors_dat_lines, kErrorReading, "!", 11, "line 2"};
constexpr TextFormat chain_txt_format{"CHAIN.TXT", chain_txt_lines, kErrorReading, "!", 21, "line 3"};
constexpr TextFormat tribbs_sys_format{"TRIBBS.SYS", tribbs_sys_lines, kErrorReading, "!", 13, "line 2"};
constexpr TextFormat door32_sys_format{"DOOR32.SYS", door32_sys_lines, kErrorReading, "!", 9, "line 6"};

// CALLINFO.BBS line 2: the connection rate as a code.
struct RateCode {
  int32_t code;
  int32_t rate;
};
constexpr RateCode callinfo_rate_codes[] = {
    {0, 2400}, {1, 300}, {2, 1200}, {3, 9600}, {4, 19200}, {5, 0}, {6, 38400},
};

// A port line shorter than four characters names no port: a local caller.
int32_t port_of(const String& line) {
  if (line.size() < 4) return 0;
  return platform::number_or_zero(line.view().substr(3, 1));
}

// CALLINFO.BBS writers put the port either as COMn or as the bare number.
int32_t port_or_number_of(const String& line) {
  int32_t port = 0;
  return platform::parse_number(line.view(), port) ? port : port_of(line);
}

bool starts_with_com(std::string_view run) {
  if (run.size() < 3) return false;
  for (std::size_t i = 0; i < 3; ++i)
    if ((run[i] & ~0x20) != "COM"[i]) return false;
  return true;
}

// A port number field: the number, or COMn / COMn: naming port n.
bool parse_port_run(std::string_view run, int32_t& port) {
  if (platform::parse_number_field(run, port)) return true;
  if (!starts_with_com(run)) return false;
  run.remove_prefix(3);
  if (!run.empty() && run.back() == ':') run.remove_suffix(1);
  return platform::parse_number(run, port);
}

void take_rate_code(const String& line) {
  int32_t code = platform::number_or_zero(line.view());
  for (const RateCode& r : callinfo_rate_codes)
    if (r.code == code) baudrate = r.rate;
}

// Seconds left as minutes. Whole minutes of any 32-bit value, so a long
// allowance stays long; beyond the 16-bit range it is held at the limit.
int16_t minutes_of_seconds(int32_t seconds) {
  int32_t minutes = seconds / 60;
  if (minutes > INT16_MAX) return INT16_MAX;
  if (minutes < INT16_MIN) return INT16_MIN;
  return static_cast<int16_t>(minutes);
}

// The words of a name part, each added to `name` after one blank.
void add_words(String& name, const String& part) {
  std::string_view rest = part.view();
  while (!rest.empty()) {
    std::size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    std::size_t end = std::min(rest.find(' '), rest.size());
    if (!name.empty()) name.push_back(' ');
    name = name + rest.substr(0, end);
    rest.remove_prefix(end);
  }
}

// First and last name, as the words there are joined by one blank: a BBS
// that knows its caller by one name (or writes the whole name on the first
// line) leaves the last line empty, and the name gets no stray blank.
bool read_full_name(TextFile& f, Field target) {
  String first, last;
  if (!text_readln(f, first) || !text_readln(f, last)) return false;
  String& name = drop_text_field(target);
  name.clear();
  add_words(name, first);
  add_words(name, last);
  return true;
}

bool read_keyword_flag(TextFile& f, const LineStep& s) {
  String line;
  if (!text_readln(f, line)) return false;
  bool equal = line == s.keyword || (s.also && line == s.also);
  bool& target = drop_flag_field(s.field);
  if (s.step == Step::flag)
    target = equal;
  else if (s.step == Step::flag_when ? equal : !equal)
    target = true;
  return true;
}

// DOOR32.SYS's emulation as a word, as MaximusNG writes it, beside the
// number the format gives it.
struct EmulationWord {
  const char* word;
  int32_t level;
};
constexpr EmulationWord emulation_words[] = {{"ASCII", 0}, {"ANSI", 1}};

bool emulation_word(std::string_view run, int32_t& value) {
  for (const EmulationWord& w : emulation_words) {
    if (run == w.word) {
      value = w.level;
      return true;
    }
  }
  return false;
}

// The run of a number field as the step reads it; false when it is none
// of the forms the step takes.
bool number_of_run(const LineStep& s, std::string_view run, int32_t& value) {
  value = 0;
  if (run.empty()) return true;  // the file ended first
  if (s.step == Step::port_number) return parse_port_run(run, value);
  if (s.step == Step::rate_or_local && run == s.keyword) return true;
  if (s.step == Step::level_flag && emulation_word(run, value)) return true;
  return platform::parse_number_field(run, value);
}

// The host path of the drop file being read, for the line under a report.
std::string_view opened_path() { return platform::last_file_attempt().path; }

void explain_line(uint32_t line, std::string_view what, std::string_view why = {}) {
  report_detail({opened_path(), " line ", decimal(static_cast<int32_t>(line)).view(), ": ", what, why});
}

bool read_number_step(TextFile& f, const LineStep& s) {
  if (s.step == Step::number_unless_local && comport == 0) {
    drop_store_number(s.field, 0);
    return text_skipln(f);
  }
  String run;
  int32_t value = 0;
  if (!text_readrun(f, run)) return false;
  if (!number_of_run(s, run.view(), value)) {
    explain_line(f.run_line, String("'") + run.view() + "'", " is not a number");
    return false;
  }
  if (s.step == Step::seconds)
    minutesleft = minutes_of_seconds(value);
  else if (s.step == Step::level_flag)
    drop_flag_field(s.field) = value >= 1;
  else
    drop_store_number(s.field, value);
  return true;
}

// A descriptor number alone on its line; an empty or blank line hands over
// none. Anything else is no handle the door can use.
bool read_comm_handle(TextFile& f, const LineStep& s) {
  String line;
  if (!text_readln(f, line)) return false;
  std::size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  std::size_t end = line.size();
  while (end > i && line[end - 1] == ' ') --end;
  int32_t handle = -1;
  // -1 hands over none, as an empty line does; below it is no descriptor.
  if (end > i && (!platform::parse_number(line.view().substr(i, end - i), handle) || handle < -1)) {
    explain_line(f.line - 1, String("'") + line.view() + "'", " is not a descriptor number");
    return false;
  }
  drop_store_number(s.field, handle);
  return true;
}

bool read_text_step(TextFile& f, const LineStep& s) {
  String line;
  if (!text_readln(f, line)) return false;
  if (s.step == Step::port_digit)
    drop_store_number(s.field, port_of(line));
  else if (s.step == Step::port_digit_or_number)
    drop_store_number(s.field, port_or_number_of(line));
  else if (s.step == Step::rate_code)
    take_rate_code(line);
  else
    drop_text_field(s.field) = line;
  return true;
}

bool read_step(TextFile& f, const LineStep& s) {
  switch (s.step) {
    case Step::skip:
      for (int i = 0; i < s.lines; ++i)
        if (!text_skipln(f)) return false;
      return true;
    case Step::text:
    case Step::port_digit:
    case Step::port_digit_or_number:
    case Step::rate_code:
      return read_text_step(f, s);
    case Step::number:
    case Step::number_unless_local:
    case Step::seconds:
    case Step::rate_or_local:
    case Step::port_number:
    case Step::level_flag:
      return read_number_step(f, s);
    case Step::comm_handle:
      return read_comm_handle(f, s);
    case Step::flag:
    case Step::flag_when:
    case Step::flag_unless:
      return read_keyword_flag(f, s);
    case Step::full_name:
      return read_full_name(f, s.field);
    case Step::alias_is_name:
      useralias = username;
      return true;
  }
  return false;
}

// How many lines of the file a step reads.
uint8_t lines_of(const LineStep& s) {
  if (s.step == Step::skip || s.step == Step::full_name) return s.lines;
  return s.step == Step::alias_is_name ? 0 : 1;
}

// A file that ends before the lines the session needs, or is empty.
bool ends_too_soon(TextFile& f, const TextFormat& format, unsigned line) {
  if (line > format.needed_lines || f.failed || !text_eof(f)) return false;
  if (line == 1) {
    report_detail({opened_path(), ": the file is empty"});
  } else {
    report_detail({opened_path(), ": the file ends after line ",
                   decimal(static_cast<int32_t>(line - 1)).view(), "; a ", format.file, " needs lines 1 to ",
                   decimal(format.needed_lines).view()});
  }
  return true;
}

// A NUL byte in what was read: a binary file, read no further.
bool is_binary(const TextFile& f) {
  if (f.nul_seen) report_detail({opened_path(), ": it holds NUL bytes, so it is no text file"});
  return f.nul_seen;
}

// After a failed step nothing more is read.
bool read_lines(TextFile& f, const TextFormat& format) {
  unsigned line = 1;
  for (const LineStep& s : format.steps) {
    if (lines_of(s) > 0 && ends_too_soon(f, format, line)) return false;
    if (!read_step(f, s) || is_binary(f)) return false;
    line += lines_of(s);
  }
  return true;
}

// Why reading stopped, when the steps themselves found nothing wrong.
void explain_read_failure(const TextFile& f) {
  if (f.limit == TextLimit::line_too_long)
    explain_line(f.line, "longer than ", String(decimal(kMaxDropLine).view()) + " bytes: no drop file");
  else if (f.limit == TextLimit::file_too_long)
    report_detail({opened_path(), ": more than ", decimal(kMaxDropFile).view(), " bytes: no drop file"});
  else
    explain_line(f.line, "the file could not be read");
}

// A file read to the end that still names no caller.
bool names_a_caller(const TextFormat& format) {
  if (username.empty()) {
    report_detail({opened_path(), ": the caller's name (", format.name_lines, ") is empty"});
    return false;
  }
  return true;
}

void read_text_drop_file(const TextFormat& format) {
  std::string_view file = drop_file(format.file);
  String name = drop_file_name(file);
  if (!fileexists(name)) drop_report_missing(file);
  TextFile f;
  if (!text_open(f, name)) drop_report_open_failure(file);
  note_drop_file_opened();
  text_skip_bom(f);
  text_bound(f, kMaxDropLine, kMaxDropFile);
  report_detail({});
  bool read = read_lines(f, format);
  if (!read && f.failed) explain_read_failure(f);
  bool closed = text_close(f);
  if (read && closed) read = names_a_caller(format);
  if (!read || !closed) drop_report_read_failure(format.read_failure, file, format.read_ending);
}

// DORINFO<n>.DEF, n in decimal digits, in any case.
bool is_node_dorinfo(std::string_view name) {
  constexpr std::string_view kHead = "DORINFO", kTail = ".DEF";
  if (name.size() <= kHead.size() + kTail.size()) return false;
  String upper = makeup(String(name));
  std::string_view n = upper.view();
  if (n.substr(0, kHead.size()) != kHead || n.substr(n.size() - kTail.size()) != kTail) return false;
  for (char c : n.substr(kHead.size(), n.size() - kHead.size() - kTail.size()))
    if (c < '0' || c > '9') return false;
  return true;
}

struct NodeDorinfo {
  String name;
  int found = 0;
};

void consider_dorinfo(const char* name, void* context) {
  auto* search = static_cast<NodeDorinfo*>(context);
  std::string_view n(name);
  // DORINFO1.DEF itself is the standard name: when it failed the existence
  // test, it is missing for the door (read-only counts as missing).
  if (!is_node_dorinfo(n) || makeup(String(n)) == "DORINFO1.DEF") return;
  ++search->found;
  search->name = n;
}

// Several BBSes write DORINFO<node>.DEF: with no DORINFO1.DEF, exactly one
// such file in the directory is the drop file.
void find_node_dorinfo() {
  if (!choice->file.empty() || fileexists(drop_file_name("DORINFO1.DEF"))) return;
  NodeDorinfo search;
  if (!platform::dos_list_dir(doorfilepath, consider_dorinfo, &search) || search.found != 1) return;
  choice->file = search.name;
}

struct CommType {
  int32_t type;
  const char* telnet_or_raw;  // the line for a handed-over descriptor; null: local
};
constexpr CommType comm_types[] = {{0, nullptr}, {1, "fd:"}, {2, "telnet:"}};

// A caller's line needs a rate for the session to be remote; a BBS that
// writes none for a socket still has a caller on it.
constexpr int32_t kRateOfAnUnratedLine = 38400;

// DOOR32.SYS names the caller's line, unless the sysop has named COM1's
// line, which always wins (a BBS may write comm type 0 while it hands over
// a live socket). A handle that is no open descriptor is reported when the
// port opens.
void door32_line() {
  const CommType* type = nullptr;
  for (const CommType& t : comm_types)
    if (t.type == choice->commtype) type = &t;
  if (!type) {
    report_detail({opened_path(), " line 1: comm type ", decimal(choice->commtype).view(),
                   " is none of 0 (local), 1 (serial) and 2 (telnet)"});
    drop_report_read_failure(kErrorReading, drop_file("DOOR32.SYS"), "!");
  }
  bool named = platform::line_named_by_sysop(1);
  if (!named && !type->telnet_or_raw) {
    comport = 0;
    baudrate = 0;
    return;
  }
  comport = 1;
  if (baudrate <= 0) baudrate = kRateOfAnUnratedLine;
  if (named) return;
  // No descriptor: the BBS put the caller on the door's standard input and
  // output.
  String line = "stdio";
  if (choice->commhandle >= 0) line = String(type->telnet_or_raw) + decimal(choice->commhandle).view();
  platform::offer_line(1, line);
}

// A name too long for a string was never tried: say so, rather than name
// the file tried before it.
void explain_missing(std::string_view file) {
  if (drop_file_name(file).empty())
    report_detail({"the drop file's whole name (", doorfilepath.view(), file, ") is longer than ",
                   decimal(String::kCapacity).view(), " characters"});
  else
    report_file_detail();
}

}  // namespace

String& drop_text_field(Field f) {
  switch (f) {
    case Field::username:
      return username;
    case Field::useralias:
      return useralias;
    case Field::callingfrom:
      return callingfrom;
    default:
      return phonenumber;
  }
}

bool& drop_flag_field(Field f) { return f == Field::ansicolor ? ansicolor : errorcorrecting; }

// A value past a 16-bit field's range is held at the range's end rather
// than wrapped: 40000 minutes are a long allowance, not -25536.
int16_t clamped16(int32_t value) {
  return static_cast<int16_t>(std::clamp<int32_t>(value, INT16_MIN, INT16_MAX));
}

void drop_store_number(Field f, int32_t value) {
  const int16_t low16 = clamped16(value);
  switch (f) {
    case Field::baudrate:
      baudrate = value;
      break;
    case Field::comport:
      comport = low16;
      break;
    case Field::nodenumber:
      nodenumber = low16;
      break;
    case Field::seclevel:
      seclevel = low16;
      break;
    case Field::minutesleft:
      minutesleft = low16;
      break;
    case Field::commtype:
      choice->commtype = value;
      break;
    case Field::commhandle:
      choice->commhandle = value;
      break;
    default:
      break;
  }
}

std::string_view drop_file(std::string_view standard) {
  return choice->file.empty() ? standard : choice->file.view();
}

String drop_file_name(std::string_view file) {
  if (doorfilepath.size() + file.size() > String::kCapacity) return {};
  return doorfilepath + file;
}

void drop_path_given(const String& path) {
  choice->path_given = true;
  char last = path.back();
  if (last == '\\' || last == '/' || platform::dos_is_directory(path)) {
    doorfilepath = path;
    if (last != '\\' && last != '/')
      doorfilepath.push_back(path.view().find('/') != std::string_view::npos ? '/' : '\\');
    return;
  }
  // The drop file itself, under any name: its directory (none: the current
  // one) and its name.
  std::size_t cut = path.view().find_last_of("\\/");
  std::size_t name_at = cut == std::string_view::npos ? 0 : cut + 1;
  doorfilepath = path.substr(0, name_at);
  choice->file = path.substr(name_at);
}

bool drop_path_was_given() { return choice->path_given; }

std::string_view drop_file_opened() { return choice->opened; }

void note_drop_file_opened() {
  const char* path = platform::last_file_attempt().path;
  std::size_t n = std::min(std::strlen(path), sizeof choice->opened - 1);
  std::copy_n(path, n, choice->opened);
  choice->opened[n] = '\0';
}

// Messages give the whole name in capitals, as DOS shows it; the line under
// each says which host path was tried and why it failed.
void drop_report_missing(std::string_view file) {
  explain_missing(file);
  report_and_end(String("ERROR: ") + makeup(doorfilepath + file).view() + " not found!");
}

void drop_report_open_failure(std::string_view file) {
  report_file_detail();
  report_and_end(String("ERROR opening file:  ") + makeup(doorfilepath + file).view() + "!");
}

void drop_report_read_failure(std::string_view prefix, std::string_view file, std::string_view ending) {
  report_and_end(String(prefix) + makeup(doorfilepath + file).view() + ending);
}

// A record file opened for reading and writing, as record files are by
// default, and closed at once: a file that cannot be opened for writing
// counts as missing.
bool fileexists(const String& name) {
  if (name.empty()) return false;
  RecordFile f;
  if (!record_open(f, name, 128)) return false;
  return record_close(f);
}

void door_sys() { read_text_drop_file(door_sys_format); }
void dorinfo1_def() {
  find_node_dorinfo();
  read_text_drop_file(dorinfo1_def_format);
}
void callinfo_bbs() { read_text_drop_file(callinfo_bbs_format); }
void sfdoors_dat() { read_text_drop_file(sfdoors_dat_format); }
void chain_txt() { read_text_drop_file(chain_txt_format); }
void tritel_sys() { read_text_drop_file(tribbs_sys_format); }
void door32_sys() {
  read_text_drop_file(door32_sys_format);
  door32_line();
}

}  // namespace zddoor
