// PCBOARD.SYS and the caller's record in USERS: two fixed-size records read
// as raw bytes, with the fields taken through one offset table.

#include "platform/files.h"
#include "platform/number.h"
#include "zddoor/dropfiles.h"
#include "zddoor/textfile.h"

namespace zddoor {
namespace {

constexpr uint16_t kSysSize = 128;
constexpr uint16_t kUserSize = 400;

// The raw records; integers little-endian, text blank-padded, no length.
struct pcboardsys {
  uint8_t bytes[kSysSize];
};
struct pcboarduser {
  uint8_t bytes[kUserSize];
};

enum class Record : uint8_t { sys, user };

enum class Take : uint8_t {
  digit,          // character code minus '0', no range test
  second_is_one,  // true when the second character is the digit 1
  byte,           // 8-bit unsigned
  int16,          // 16-bit signed
  text,           // trimmed of blanks
  text_number,    // trimmed, then converted as text
  is_Y,           // true when the character is a capital Y
};

struct RecordField {
  Record record;
  uint16_t offset;
  uint8_t width;
  Take take;
  Field field;
};

// In the order the session fields are filled.
constexpr RecordField pcboard_fields[] = {
    {Record::sys, 125, 1, Take::digit, Field::comport},                // port
    {Record::sys, 9, 2, Take::second_is_one, Field::errorcorrecting},  // errorcorrecting
    {Record::sys, 111, 1, Take::byte, Field::nodenumber},              // nodenumber
    {Record::sys, 18, 5, Take::text_number, Field::baudrate},          // baud
    {Record::sys, 84, 25, Take::text, Field::username},                // name
    {Record::sys, 84, 25, Take::text, Field::useralias},               // name
    {Record::user, 25, 24, Take::text, Field::callingfrom},            // citystate
    {Record::sys, 11, 1, Take::is_Y, Field::ansicolor},                // graphics
    {Record::user, 107, 1, Take::byte, Field::seclevel},               // seclevel
    {Record::sys, 109, 2, Take::int16, Field::minutesleft},            // left
    {Record::user, 61, 13, Take::text, Field::phonenumber},            // phone
};
constexpr uint16_t kRecnumOffset = 23;  // 16-bit: the caller's USERS record, from 1

uint16_t word_at(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Trims blanks (code 32 only) from both ends.
void stripspaces(String& s) {
  std::size_t first = 0;
  while (first < s.size() && s[first] == ' ') ++first;
  std::size_t last = s.size();
  while (last > first && s[last - 1] == ' ') --last;
  s = s.substr(first, last - first);
}

String trimmed_text(const uint8_t* p, uint8_t width) {
  String s(reinterpret_cast<const char*>(p), width);
  stripspaces(s);
  return s;
}

void take_field(const RecordField& r, const uint8_t* p) {
  switch (r.take) {
    case Take::digit:
      drop_store_number(r.field, p[0] - '0');
      break;
    case Take::second_is_one:
      drop_flag_field(r.field) = p[1] == '1';
      break;
    case Take::byte:
      drop_store_number(r.field, p[0]);
      break;
    case Take::int16:
      drop_store_number(r.field, static_cast<int16_t>(word_at(p)));
      break;
    case Take::text:
      drop_text_field(r.field) = trimmed_text(p, r.width);
      break;
    case Take::text_number:
      drop_store_number(r.field, platform::number_or_zero(trimmed_text(p, r.width).view()));
      break;
    case Take::is_Y:
      drop_flag_field(r.field) = p[0] == 'Y';
      break;
  }
}

bool read_sys(const String& name, std::string_view file, pcboardsys& sys) {
  RecordFile f;
  if (!record_open(f, name, kSysSize)) drop_report_open_failure(file);
  note_drop_file_opened();
  bool read = record_read(f, sys.bytes);
  if (!read)
    report_detail({platform::last_file_attempt().path, ": shorter than its one record of 128 bytes"});
  return record_close(f) && read;
}

// The record number is taken as unsigned, so callers past record 32767 of
// a large user file are found too; record 0 names no caller.
bool read_user(const String& name, uint16_t recnum, pcboarduser& user) {
  RecordFile f;
  if (!record_open(f, name, kUserSize)) drop_report_open_failure("USERS");
  bool read = recnum != 0 && record_seek(f, recnum - 1u) && record_read(f, user.bytes);
  if (!read)
    report_detail({platform::last_file_attempt().path, ": PCBOARD.SYS names the caller's record ",
                   decimal(recnum).view(),
                   recnum == 0 ? ", which is none (they count from 1)" : ", which it does not hold"});
  return record_close(f) && read;
}

}  // namespace

void pcboard() {
  std::string_view sys_file = drop_file("PCBOARD.SYS");
  String sys_name = drop_file_name(sys_file);
  String users_name = drop_file_name("USERS");
  if (!fileexists(sys_name)) drop_report_missing(sys_file);
  if (!fileexists(users_name)) drop_report_missing("USERS");
  pcboardsys sys;
  if (!read_sys(sys_name, sys_file, sys)) drop_report_read_failure(kErrorReading, sys_file, "!");
  pcboarduser user;
  if (!read_user(users_name, word_at(sys.bytes + kRecnumOffset), user))
    drop_report_read_failure(kErrorReading, "USERS", "!");
  for (const RecordField& r : pcboard_fields)
    take_field(r, (r.record == Record::sys ? sys.bytes : user.bytes) + r.offset);
  // A record with a blank name names no caller.
  if (username.empty()) {
    report_detail({"the caller's name in ", sys_file, " (bytes 84 to 108) is blank"});
    drop_report_read_failure(kErrorReading, sys_file, "!");
  }
}

}  // namespace zddoor
