/*
 * Reads text as 32-bit whole numbers, digit by digit, keeping failure apart from zero.
 * parse_number holds the grammar and writes its result only on success. The field and zero-default
 * forms call it, and the range test walks the same grammar again once it has refused the text.
 */
#include "platform/number.h"

namespace platform {
namespace {

int digit_value(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (!hex) return -1;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool parse_number(std::string_view text, int32_t& value) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  bool hex = i < text.size() && text[i] == '$';
  if (hex) ++i;
  // A lone sign or "$" is no number, nor is blank text.
  if (i == text.size()) return false;
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    int d = digit_value(text[i], hex);
    if (d < 0) return false;
    // v is at most 0x80000000 before this step, so one more digit cannot overflow 64 bits.
    v = v * (hex ? 16 : 10) + d;
    // Past the largest magnitude either sign allows: stop before it grows.
    if (v > 0x80000000LL) return false;
  }
  if (negative) v = -v;
  // 2147483648 passes the loop for the sake of -2147483648; without the minus it is refused here.
  if (v > INT32_MAX || v < INT32_MIN) return false;
  value = static_cast<int32_t>(v);
  return true;
}

bool parse_number_field(std::string_view run, int32_t& value) {
  if (parse_number(run, value)) return true;
  // A decimal fraction after the digits (seconds written as 2760.00): the
  // integer part counts. Hexadecimal numbers have no fraction.
  std::size_t dot = run.find('.');
  if (dot == std::string_view::npos || run.find('$') != std::string_view::npos) return false;
  // An empty fraction passes: "2760." gives 2760, while ".5" fails below for want of digits.
  for (char c : run.substr(dot + 1))
    if (c < '0' || c > '9') return false;
  return parse_number(run.substr(0, dot), value);
}

bool number_out_of_range(std::string_view text) {
  int32_t value = 0;
  if (parse_number(text, value)) return false;
  std::size_t i = text.find_first_not_of(' ');
  if (i == std::string_view::npos) return false;
  if (text[i] == '+' || text[i] == '-') ++i;
  bool hex = i < text.size() && text[i] == '$';
  if (hex) ++i;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i)
    if (digit_value(text[i], hex) < 0) return false;
  return true;
}

int32_t number_or_zero(std::string_view text) {
  int32_t v = 0;
  return parse_number(text, v) ? v : 0;
}

}  // namespace platform
