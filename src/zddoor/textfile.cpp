#include "zddoor/textfile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/files.h"
#include "platform/number.h"
#include "platform/platform.h"

namespace zddoor {
namespace {

constexpr uint8_t kCR = 13;
constexpr uint8_t kLF = 10;
constexpr uint8_t kCtrlZ = 26;
constexpr int kEnd = -1;

// Closes an open file and marks it closed; false when it was not open or
// the close failed.
bool close_handle(int& handle) {
  if (handle < 0) return false;
  bool ok = platform::file_close(handle);
  handle = -1;
  return ok;
}

bool bounded(const TextFile& f) { return f.max_file != 0; }

// Reading stops short at a bound: a failure like a read error, which says
// which bound it was.
void stop_at(TextFile& f, TextLimit limit) {
  f.failed = true;
  f.limit = limit;
}

// Makes sure a byte is buffered; false at the end of the file or on error.
bool text_fill(TextFile& f) {
  if (f.pos < f.len) return true;
  if (f.at_end || f.failed) return false;
  if (bounded(f)) {
    platform::check_stop();
    if (f.file_bytes >= f.max_file) {
      stop_at(f, TextLimit::file_too_long);
      return false;
    }
  }
  long n = platform::file_read(f.handle, f.buffer, sizeof f.buffer);
  if (n < 0) {
    f.failed = true;
    return false;
  }
  if (n == 0) {
    f.at_end = true;
    return false;
  }
  f.pos = 0;
  f.len = static_cast<uint16_t>(n);
  f.file_bytes += static_cast<uint64_t>(n);
  return true;
}

// Counts bytes of the current line against the line bound.
void count_line_bytes(TextFile& f, std::size_t n) {
  f.line_bytes += static_cast<uint32_t>(n);
  if (f.line_bytes > f.max_line) stop_at(f, TextLimit::line_too_long);
}

void next_line(TextFile& f) {
  ++f.line;
  f.line_bytes = 0;
}

int text_peek(TextFile& f) {
  if (!text_fill(f)) return kEnd;
  uint8_t c = f.buffer[f.pos];
  if (c == kCtrlZ) {
    f.at_end = true;
    f.len = f.pos;  // nothing after Ctrl-Z is ever read
    return kEnd;
  }
  return c;
}

void text_advance(TextFile& f) { ++f.pos; }

bool is_line_end(int c) { return c == kCR || c == kLF; }

bool ends_line(int c) { return c == kEnd || is_line_end(c); }

// Passes over the bytes up to the next line end or Ctrl-Z (or the end of
// the file), a buffered run at a time rather than byte by byte, but over
// no more than `most` of them; each run goes to `taken` when there is one
// (which keeps what fits). True when the line's end is reached.
bool text_pass_line(TextFile& f, String* taken, std::size_t most = SIZE_MAX) {
  while (text_fill(f)) {
    const std::size_t limit = f.pos + std::min<std::size_t>(most, f.len - f.pos);
    std::size_t end = f.pos;
    while (end < limit && !is_line_end(f.buffer[end]) && f.buffer[end] != kCtrlZ) ++end;
    if (taken) taken->append(std::string_view(reinterpret_cast<const char*>(f.buffer + f.pos), end - f.pos));
    // Only a bounded file (read at start-up) is checked: a listing's pages
    // pay nothing for it.
    if (bounded(f)) {
      if (std::memchr(f.buffer + f.pos, 0, end - f.pos)) f.nul_seen = true;
      count_line_bytes(f, end - f.pos);
    }
    most -= end - f.pos;
    f.pos = static_cast<uint16_t>(end);
    if (f.failed) return false;
    if (end < limit || most == 0) return ends_line(text_peek(f));
  }
  return true;
}

// Consumes a line end at the current position: CR with an LF right after
// it, a lone CR, or a lone LF (as Linux programs end their lines).
void text_take_line_end(TextFile& f) {
  if (f.failed) return;
  int c = text_peek(f);
  if (!is_line_end(c)) return;
  text_advance(f);
  if (c == kCR && text_peek(f) == kLF) text_advance(f);
  next_line(f);
}

}  // namespace

bool text_open(TextFile& f, std::string_view dos_path) {
  // The state starts afresh; the buffer is left as it is, since no byte of
  // it is read before a read has filled it (clearing 16 KB would come
  // before every page the door shows).
  f.pos = 0;
  f.len = 0;
  f.at_end = false;
  f.failed = false;
  f.nul_seen = false;
  f.line = 1;
  f.max_line = f.max_file = f.line_bytes = 0;
  f.file_bytes = 0;
  f.limit = TextLimit::none;
  f.handle = platform::file_open(dos_path, platform::OpenMode::read_only);
  return f.handle >= 0;
}

void text_skip_bom(TextFile& f) {
  constexpr uint8_t kBom[] = {0xEF, 0xBB, 0xBF};
  if (f.file_bytes != 0 || !text_fill(f)) return;
  if (f.len >= sizeof kBom && std::memcmp(f.buffer, kBom, sizeof kBom) == 0) f.pos = sizeof kBom;
}

void text_bound(TextFile& f, uint32_t max_line, uint32_t max_file) {
  f.max_line = max_line;
  f.max_file = max_file;
}

bool text_readln(TextFile& f, String& line) {
  line.clear();
  text_pass_line(f, &line);
  text_take_line_end(f);
  return !f.failed;
}

bool text_read_piece(TextFile& f, String& piece, bool& ended) {
  piece.clear();
  ended = text_pass_line(f, &piece, String::kCapacity);
  if (ended) text_take_line_end(f);
  return !f.failed;
}

bool text_skipln(TextFile& f) {
  text_pass_line(f, nullptr);
  text_take_line_end(f);
  return !f.failed;
}

bool text_readrun(TextFile& f, String& run) {
  run.clear();
  int c = text_peek(f);
  int before = kEnd;
  while (c != kEnd && c <= 0x20) {
    if (c == 0) f.nul_seen = true;
    text_advance(f);
    if (bounded(f)) count_line_bytes(f, 1);
    // A line end passed on the way: CR, CR LF, or a lone LF.
    if (c == kCR || (c == kLF && before != kCR)) next_line(f);
    before = c;
    c = text_peek(f);
  }
  if (f.failed) return false;
  f.run_line = f.line;
  if (c == kEnd) return true;
  // At most 32 bytes of the run are taken; the rest of a longer run goes
  // with the rest of the line.
  while (c != kEnd && c > 0x20 && run.size() < kNumberRun) {
    run.push_back(static_cast<char>(c));
    text_advance(f);
    c = text_peek(f);
  }
  if (f.failed) return false;
  return text_skipln(f);
}

bool text_readnum(TextFile& f, int32_t& value) {
  value = 0;
  String run;
  if (!text_readrun(f, run)) return false;
  return run.empty() || platform::parse_number_field(run.view(), value);
}

bool text_eof(TextFile& f) { return text_peek(f) == kEnd; }

bool text_raw_block(TextFile& f, const uint8_t*& bytes, std::size_t& n) {
  if (!text_fill(f)) return false;
  bytes = f.buffer + f.pos;
  n = f.len - f.pos;
  f.pos = f.len;
  return true;
}

bool text_rewind(TextFile& f) {
  if (f.handle < 0) return false;
  f.failed = false;  // a read error comes again where it is, once read to
  f.line = 1;
  f.line_bytes = 0;
  // With only the first block read (all of most files), it is still in the
  // buffer and the file stands just past it: read on from there.
  if (f.file_bytes == f.len) {
    f.pos = 0;
    return true;
  }
  if (!platform::file_seek(f.handle, 0)) return false;
  f.pos = f.len = 0;
  f.at_end = false;
  f.file_bytes = 0;
  return true;
}

bool text_close(TextFile& f) { return close_handle(f.handle) && !f.failed; }

bool record_open(RecordFile& f, const String& dos_path, uint16_t record_size) {
  f = RecordFile{};
  f.size = record_size;
  f.handle = platform::file_open(dos_path, platform::OpenMode::read_write);
  return f.handle >= 0;
}

bool record_seek(RecordFile& f, uint32_t record) {
  return f.handle >= 0 && platform::file_seek(f.handle, uint64_t{record} * f.size);
}

bool record_read(RecordFile& f, uint8_t* record) {
  if (f.handle < 0) return false;
  std::size_t got = 0;
  while (got < f.size) {
    long n = platform::file_read(f.handle, record + got, f.size - got);
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

bool record_close(RecordFile& f) { return close_handle(f.handle); }

}  // namespace zddoor
