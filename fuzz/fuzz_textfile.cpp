// Random bytes as a DOS text file: the lines the kit reads must be exactly
// those of a plain model of the DOS rules, mixed reads must never hang or
// fail on a readable file, and the number syntax must agree with a second,
// independent parser. The same bytes read as UTF-8 give the same CP437
// however they are split into pieces, never more bytes than came in, and
// ASCII as it is.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/scripted/scripted_host.h"
#include "platform/host_seam.h"
#include "platform/number.h"
#include "platform/state.h"
#include "scratch_files.h"
#include "zddoor/textfile.h"
#include "zddoor/utf8text.h"

namespace {

using zddoor::String;
using zddoor::TextFile;

void check(bool ok) {
  if (!ok) std::abort();
}

// Lines end at CR with one LF after it, at a lone CR or at a lone LF;
// Ctrl-Z ends the file; each line is cut to `cut` bytes (255 as a string,
// none for a listing's line).
std::vector<std::string> model_lines(std::string_view bytes, std::size_t cut = 255) {
  std::size_t end = bytes.find('\x1A');
  if (end == std::string_view::npos) end = bytes.size();
  std::vector<std::string> lines;
  std::size_t i = 0;
  while (i < end) {
    std::size_t eol = bytes.find_first_of("\r\n", i);
    if (eol == std::string_view::npos || eol > end) eol = end;
    lines.emplace_back(bytes.substr(i, std::min<std::size_t>(eol - i, cut)));
    i = eol;
    if (i < end && bytes[i++] == '\r' && i < end && bytes[i] == '\n') ++i;
  }
  return lines;
}

std::optional<int32_t> model_number(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  int base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  }
  if (i == s.size()) return std::nullopt;
  uint64_t magnitude = 0;
  auto [ptr, ec] = std::from_chars(s.data() + i, s.data() + s.size(), magnitude, base);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  if (magnitude > (negative ? 0x80000000ULL : 0x7FFFFFFFULL)) return std::nullopt;
  return static_cast<int32_t>(negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude));
}

// A number field's run: the number, or decimal digits with a fraction of
// digits after one dot, whose integer part counts.
std::optional<int32_t> model_number_field(std::string_view s) {
  if (std::optional<int32_t> whole = model_number(s)) return whole;
  std::size_t dot = s.find('.');
  if (dot == std::string_view::npos || s.find('$') != std::string_view::npos) return std::nullopt;
  std::string_view fraction = s.substr(dot + 1);
  if (fraction.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  return model_number(s.substr(0, dot));
}

void check_lines(const String& name, std::string_view bytes) {
  std::vector<std::string> expected = model_lines(bytes);
  TextFile f;
  check(zddoor::text_open(f, name));
  String line;
  std::size_t n = 0;
  while (!zddoor::text_eof(f)) {
    check(n < expected.size());
    check(zddoor::text_readln(f, line));
    check(line.size() <= 255 && line.view() == expected[n]);
    ++n;
  }
  check(n == expected.size());
  check(zddoor::text_readln(f, line) && line.empty());
  check(zddoor::text_close(f));
}

// A listing's lines, read whole in pieces: every piece but a line's last
// is a full string's worth (so memory stays that of one piece), and the
// pieces of each line make it up exactly. An empty file is one empty line,
// as the paged display shows it.
void check_pieces(const String& name, std::string_view bytes) {
  std::vector<std::string> expected = model_lines(bytes, std::string::npos);
  if (expected.empty()) expected.emplace_back();
  TextFile f;
  check(zddoor::text_open(f, name));
  String piece;
  std::size_t n = 0;
  do {
    check(n < expected.size());
    std::string line;
    for (bool ended = false; !ended;) {
      check(zddoor::text_read_piece(f, piece, ended));
      check(ended || piece.size() == String::kCapacity);
      line += piece.view();
    }
    check(line == expected[n++]);
  } while (!zddoor::text_eof(f));
  check(n == expected.size());
  check(zddoor::text_close(f));
}

// Reads chosen by the input's own bytes; a readable file never fails a
// line read, and a failing number field is never one the model accepts.
void check_mixed_reads(const String& name, std::string_view bytes) {
  TextFile f;
  check(zddoor::text_open(f, name));
  String line;
  for (std::size_t i = 0; i < bytes.size() && i < 64; ++i) {
    switch (static_cast<uint8_t>(bytes[i]) % 3) {
      case 0:
        check(zddoor::text_readln(f, line) && line.size() <= 255);
        check(line.view().find_first_of("\r\n\x1A") == std::string_view::npos);
        break;
      case 1:
        check(zddoor::text_skipln(f));
        break;
      default: {
        int32_t value = 0;
        if (!zddoor::text_readnum(f, value)) check(!f.failed);
        break;
      }
    }
  }
  check(zddoor::text_close(f));
}

// The bytes decoded whole, up to a string's worth, and again in pieces cut
// where the first byte says.
void check_utf8(std::string_view bytes) {
  if (bytes.empty()) return;
  const std::size_t cut_every = 1 + static_cast<uint8_t>(bytes[0]) % 7;
  std::string_view text = bytes.substr(1, String::kCapacity);
  zddoor::Utf8Text whole_state, piece_state;
  String whole, pieces;
  zddoor::utf8_to_cp437(whole_state, text, whole);
  zddoor::utf8_line_end(whole_state, whole);
  for (std::size_t at = 0; at < text.size(); at += cut_every)
    zddoor::utf8_to_cp437(piece_state, text.substr(at, cut_every), pieces);
  zddoor::utf8_line_end(piece_state, pieces);
  check(whole == pieces);
  check(whole.size() <= text.size());
  bool ascii = true;
  for (char c : text) ascii = ascii && static_cast<uint8_t>(c) < 0x80;
  if (ascii) check(whole.view() == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static scripted::Host host;
  platform::reset_all_state();
  platform::attach_host(host);
  std::string path = fuzzing::scratch_path("FILE.TXT");
  fuzzing::write_file(path, data, size);
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  String name(path);
  check_lines(name, bytes);
  check_pieces(name, bytes);
  check_mixed_reads(name, bytes);
  check_utf8(bytes);

  std::string_view text = bytes.substr(0, 40);
  int32_t value = 0;
  std::optional<int32_t> expected = model_number(text);
  check(platform::parse_number(text, value) == expected.has_value());
  if (expected) check(value == *expected);
  check(platform::number_or_zero(text) == expected.value_or(0));
  std::optional<int32_t> expected_field = model_number_field(text);
  check(platform::parse_number_field(text, value) == expected_field.has_value());
  if (expected_field) check(value == *expected_field);
  return 0;
}
