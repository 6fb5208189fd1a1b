// DOS text files as the kit reads them: a line ends at CR, at LF, or at
// CR LF (one line end), so files written on Linux read as well; Ctrl-Z
// ends the file, a line read as a string is cut to 255 bytes with the rest
// skipped (a listing's line is read whole, in pieces), and reading past
// the end gives empty lines. Read through a fixed buffer, so a
// file of any size costs the same memory, in blocks large enough that a
// listing takes few reads.
//
// Also DOS record files: fixed-size records, opened for reading and
// writing as record files are by default, read whole or not at all.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/pstring.h"

namespace zddoor {

using platform::String;

// Why reading a bounded text file stopped short (see text_bound).
enum class TextLimit : uint8_t { none, line_too_long, file_too_long };

struct TextFile {
  int handle = -1;
  uint8_t buffer[16384];
  uint16_t pos = 0;
  uint16_t len = 0;
  bool at_end = false;    // Ctrl-Z or the physical end has been reached
  bool failed = false;    // a read error happened, or a bound was passed
  bool nul_seen = false;  // a NUL byte stood in what was read: no text file
  uint32_t line = 1;      // the line the next byte belongs to, from 1
  uint32_t run_line = 0;  // the line of the last run text_readrun took
  // The bounds of text_bound (0: none), what has been read against them,
  // and which one stopped the reading.
  uint32_t max_line = 0, max_file = 0;
  uint32_t line_bytes = 0;
  uint64_t file_bytes = 0;
  TextLimit limit = TextLimit::none;
};

// Opens for reading only; false when the file cannot be opened.
bool text_open(TextFile& f, std::string_view dos_path);
// Passes over a UTF-8 byte-order mark at the very start of the file (an
// editor's, not part of the first line).
void text_skip_bom(TextFile& f);
// Reading fails once a line holds more than max_line bytes or the file more
// than max_file, and ends the program at once on a stop request: a file that
// never ends (a device, a sparse file of many gigabytes) cannot hold the
// door. For files a door reads at start-up.
void text_bound(TextFile& f, uint32_t max_line, uint32_t max_file);
// The next line (see above). False only on a read error.
bool text_readln(TextFile& f, String& line);
// The next piece of the current line, however long the line: up to a
// string's 255 bytes of it. `ended` tells that the piece is the line's
// last (its line end, Ctrl-Z or the end of the file has been reached, and
// a line end taken). A line of any length so passes through in pieces, in
// the memory of one. False only on a read error.
bool text_read_piece(TextFile& f, String& piece, bool& ended);
// The run of a number field: skips bytes up to 20h (not Ctrl-Z) across line
// ends, takes the run of bytes above 20h (at most 32), and skips the rest of
// that line. Empty when the file ends before any run. False only on a read
// error.
constexpr std::size_t kNumberRun = 32;
bool text_readrun(TextFile& f, String& run);
// A number field: the run above, converted by platform::parse_number_field. The end
// of the file before any run gives 0. False when the run is not such a
// number, or on a read error.
bool text_readnum(TextFile& f, int32_t& value);
// Skips to the start of the next line. False only on a read error.
bool text_skipln(TextFile& f);
bool text_eof(TextFile& f);
// The next block of the file's bytes as read, with no text rule applied
// (for a look at how the file is written); false at the end or on error.
bool text_raw_block(TextFile& f, const uint8_t*& bytes, std::size_t& n);
// Back to the start of the file, to be read from the top again (a read
// error met before comes again when its place is read).
bool text_rewind(TextFile& f);
bool text_close(TextFile& f);

struct RecordFile {
  int handle = -1;
  uint16_t size = 128;
};

// Opens for reading and writing; never creates or truncates. False when the
// file cannot be opened with that access.
bool record_open(RecordFile& f, const String& dos_path, uint16_t record_size);
// Positions at the start of a record, counted from 0.
bool record_seek(RecordFile& f, uint32_t record);
// Reads one whole record; false on a short record, the end of the file or
// a read error.
bool record_read(RecordFile& f, uint8_t* record);
bool record_close(RecordFile& f);

}  // namespace zddoor
