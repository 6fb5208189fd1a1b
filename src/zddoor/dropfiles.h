// What the drop-file readers share: the session fields they fill, the
// drop file's name in the drop-file directory, and the reports that end the
// program when a drop file cannot be used.
#pragma once

#include <cstdint>
#include <string_view>

#include "zddoor/kit.h"

namespace zddoor {

// A field of the session record that a drop file fills.
enum class Field : uint8_t {
  none,
  comport,
  baudrate,
  nodenumber,
  username,
  useralias,
  callingfrom,
  phonenumber,
  seclevel,
  minutesleft,
  ansicolor,
  errorcorrecting,
  commtype,    // DOOR32.SYS: where the caller's line is, kept until the
  commhandle,  // file has been read
};

String& drop_text_field(Field f);
bool& drop_flag_field(Field f);
// A 16-bit field takes the low 16 bits of the value.
void drop_store_number(Field f, int32_t value);

// The name of the drop file in doorfilepath: the type's standard name,
// unless the command line named the file itself or a node-numbered
// DORINFO<n>.DEF stands for DORINFO1.DEF.
std::string_view drop_file(std::string_view standard);
// doorfilepath followed by the file name; empty (so never found) when the
// whole name does not fit in a string, rather than naming a shorter file.
String drop_file_name(std::string_view file);

// The host path of the drop file the reader opened (PCBOARD.SYS for PCB).
std::string_view drop_file_opened();
void note_drop_file_opened();

// "■ ERROR: <PATH><FILE> not found!"
[[noreturn]] void drop_report_missing(std::string_view file);
// "■ ERROR opening file:  <PATH><FILE>!"
[[noreturn]] void drop_report_open_failure(std::string_view file);
// The start of the read-failure report that most formats give.
inline constexpr char kErrorReading[] = "ERROR reading from file: ";
// "■ " and prefix, the upper-cased path, the file name, ending.
[[noreturn]] void drop_report_read_failure(std::string_view prefix, std::string_view file,
                                           std::string_view ending);

}  // namespace zddoor
