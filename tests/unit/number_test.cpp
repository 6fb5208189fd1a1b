// Whole numbers as DOS programs write them: the one reading of a number.
#include "platform/number.h"

#include <gtest/gtest.h>

namespace {

using platform::number_or_zero;
using platform::parse_number;
using platform::parse_number_field;

// Leading spaces, one sign, then an optional $ for hex digits, up to the very end of the text:
// "-$10" is -16, but "42 " and a leading tab fail. The limit is on the value and not on the digit
// count, so a long run of zeros before 19200 passes while 2147483648, one past INT32_MAX, fails.
TEST(ParseNumber, AcceptsDosNumberSyntaxOnly) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  };
  const Case cases[] = {
      {"0", true, 0},
      {"  42", true, 42},
      {"+42", true, 42},
      {"-42", true, -42},
      {"$1F", true, 31},
      {"-$10", true, -16},
      {"2147483647", true, INT32_MAX},
      {"-2147483648", true, INT32_MIN},
      {"$7FFFFFFF", true, INT32_MAX},
      {"2147483648", false, 0},
      {"$80000000", false, 0},
      {"0000000000000000000000000019200", true, 19200},
      {"42 ", false, 0},
      {"4 2", false, 0},
      {"", false, 0},
      {"   ", false, 0},
      {"+", false, 0},
      {"$", false, 0},
      {"--1", false, 0},
      {"\t1", false, 0},
      {"1e3", false, 0},
      {"$G", false, 0},
  };
  for (const Case& c : cases) {
    int32_t v = 0;
    EXPECT_EQ(parse_number(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
    // Failure folds into 0 here, so "" and "0" look alike; parse_number alone tells them apart.
    EXPECT_EQ(number_or_zero(c.text), c.ok ? c.value : 0) << c.text;
  }
}

// The fraction is dropped, not rounded: "-0.5" gives 0 and "2147483647.99" still fits. A decimal
// digit must stand before the point.
TEST(ParseNumberField, AFractionAfterDecimalDigitsGivesTheIntegerPart) {
  struct Case {
    const char* run;
    bool ok;
    int32_t value;
  };
  const Case cases[] = {
      {"2760.00", true, 2760},
      {"2760.", true, 2760},
      {"-0.5", true, 0},
      {"+7.25", true, 7},
      {"$10", true, 16},
      {"42", true, 42},
      {"2147483647.99", true, INT32_MAX},
      {".5", false, 0},
      {"-.5", false, 0},
      {"$1F.5", false, 0},
      {"1.2.3", false, 0},
      {"1.5e3", false, 0},
      {"2147483648.0", false, 0},
      {"1,5", false, 0},
      {".", false, 0},
  };
  for (const Case& c : cases) {
    // Starts at a value no case wants, so a success that never wrote v shows up even where 0 is
    // expected.
    int32_t v = -1;
    EXPECT_EQ(parse_number_field(c.run, v), c.ok) << c.run;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.run;
    }
  }
}

}  // namespace
