#include "zddoor/utf8text.h"

#include "platform/code_page.h"

namespace zddoor {
namespace {

constexpr char kNoForm = '?';
constexpr char32_t kByteOrderMark = 0xFEFF;
constexpr uint8_t kCtrlZ = 26;

// What one byte does to the character being decoded: a character is
// complete, and/or bytes before it were no UTF-8 (a sequence cut short, a
// stray continuation, an overlong form, a surrogate, past U+10FFFF).
struct Utf8Step {
  bool malformed = false;
  bool complete = false;
  char32_t c = 0;
};

bool valid_code(char32_t c, char32_t least) {
  return c >= least && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
}

// A lead byte: how many continuation bytes follow and the least code of
// that length; false for a byte that starts no character.
bool start(Utf8Text& t, uint8_t b) {
  if (b >= 0xC2 && b <= 0xDF)
    t = {static_cast<char32_t>(b & 0x1F), 0x80, 1};
  else if (b >= 0xE0 && b <= 0xEF)
    t = {static_cast<char32_t>(b & 0x0F), 0x800, 2};
  else if (b >= 0xF0 && b <= 0xF4)
    t = {static_cast<char32_t>(b & 0x07), 0x10000, 3};
  else
    return false;
  return true;
}

Utf8Step utf8_take(Utf8Text& t, uint8_t b) {
  Utf8Step step;
  if (b >= 0x80 && b <= 0xBF) {
    if (t.need == 0) return {true, false, 0};
    t.code = (t.code << 6) | (b & 0x3F);
    if (--t.need > 0) return step;
    if (!valid_code(t.code, t.least)) return {true, false, 0};
    return {false, true, t.code};
  }
  step.malformed = t.need != 0;  // a character cut short by this byte
  t = {};
  if (b < 0x80) {
    step.complete = true;
    step.c = b;
  } else if (!start(t, b)) {
    step.malformed = true;
  }
  return step;
}

void put(String& out, char c) {
  if (out.size() < String::kCapacity) out.push_back(c);
}

}  // namespace

void utf8_to_cp437(Utf8Text& text, std::string_view in, String& out) {
  for (char byte : in) {
    const Utf8Step step = utf8_take(text, static_cast<uint8_t>(byte));
    if (step.malformed) put(out, kNoForm);
    if (!step.complete || step.c == kByteOrderMark) continue;
    const int shown = platform::cp437_of(step.c);
    put(out, shown < 0 ? kNoForm : static_cast<char>(shown));
  }
}

void utf8_line_end(Utf8Text& text, String& out) {
  if (text.need != 0) put(out, kNoForm);
  text = {};
}

bool Utf8Judge::take(const uint8_t* bytes, std::size_t n) {
  constexpr uint8_t kBom[] = {0xEF, 0xBB, 0xBF};
  if (first_ && n >= sizeof kBom && bytes[0] == kBom[0] && bytes[1] == kBom[1] && bytes[2] == kBom[2])
    bom_ = true;
  first_ = false;
  if (bom_) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (bytes[i] == kCtrlZ) return false;
    if (bytes[i] >= 0x80) beyond_ascii_ = true;
    if (utf8_take(text_, bytes[i]).malformed) malformed_ = true;
  }
  return !beyond_ascii_;
}

}  // namespace zddoor
