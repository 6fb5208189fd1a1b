// Whole numbers as DOS programs write them and read them back with Val:
// the one reading of a number for the configuration, the drop files and
// the command line.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// Blanks first, an optional sign, then decimal digits or "$" and
// hexadecimal digits, and nothing after. Values outside the 32-bit signed
// range are not numbers.
bool parse_number(std::string_view text, int32_t& value);
// The run of a number field in a text file: such a number, or a decimal
// one followed by a fraction ("." and digits), which gives its integer part.
bool parse_number_field(std::string_view run, int32_t& value);
// Text written as such a number whose value lies outside the 32-bit range
// (4294967311): a number to its writer, though not one parse_number takes.
bool number_out_of_range(std::string_view text);
// parse_number, giving 0 for anything that is not such a number.
int32_t number_or_zero(std::string_view text);

}  // namespace platform
