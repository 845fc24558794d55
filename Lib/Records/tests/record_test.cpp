// Fixed-field items: Ew.d, Iw, nX and text, and records built from them.
#include "records/record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

// Checks, character by character, how numbers and text are laid out in fixed-width fields. Two
// tables drive parameterized tests: exponent rows call exponent_field directly, while integer rows
// go through a fresh Record and compare its whole view. Each row also supplies its own test name,
// built by case_name or from the width and value, so a new row must give a name that no other row
// in its table has. The plain tests at the end cover what the tables cannot: items chained in one
// record, clearing, and the capacity limit.
struct ExponentCase {
  const char* what;
  double value;
  int w;
  int d;
  const char* expected;
};

// The string is built from the returned count, so the result does not depend on a terminating null
// in the buffer. A width above 64 would not fit that buffer; the widest row uses 26.
std::string exponent_text(double value, int w, int d) {
  char out[64];
  const int n = dae::records::exponent_field(value, w, d, out);
  return std::string(out, static_cast<std::size_t>(n));
}

class ExponentField : public ::testing::TestWithParam<ExponentCase> {};

TEST_P(ExponentField, WritesTheExpectedCharacters) {
  const ExponentCase& c = GetParam();
  EXPECT_EQ(exponent_text(c.value, c.w, c.d), c.expected) << c.what;
}

const ExponentCase exponent_cases[] = {
    // Layout: sign only when negative, no digit before the point.
    {"positive E10.4 has one leading blank", 1.234, 10, 4, " .1234E+01"},
    {"negative E10.4 fills the field", -0.0005, 10, 4, "-.5000E-03"},
    {"positive E21.13 has three leading blanks", 1.234, 21, 13,
     "   .1234000000000E+01"},
    {"negative E21.13", -1.234, 21, 13, "  -.1234000000000E+01"},
    {"exact fit in E9.4", 1.234, 9, 4, ".1234E+01"},
    {"value below one", 0.0123456, 10, 4, " .1235E-01"},
    // Zero of either sign: no sign, exponent +00.
    {"zero", 0.0, 10, 4, " .0000E+00"},
    {"negative zero", -0.0, 10, 4, " .0000E+00"},
    {"zero in E21.13", 0.0, 21, 13, "   .0000000000000E+00"},
    // Three-digit exponents drop the letter E.
    {"exponent -104", 1.234e-105, 10, 4, " .1234-104"},
    {"exponent -104, negative", -1.234e-105, 10, 4, "-.1234-104"},
    {"exponent -99 keeps the E", 1.234e-100, 10, 4, " .1234E-99"},
    {"exponent -100", 9.9994e-101, 10, 4, " .9999-100"},
    {"carry from E-100 back to two digits", 9.99995e-101, 10, 4, " .1000E-99"},
    {"exponent +101", 1e100, 10, 4, " .1000+101"},
    {"largest double", 1.7976931348623157e308, 10, 4, " .1798+309"},
    {"smallest denormal", 4.9406564584124654e-324, 10, 4, " .4941-323"},
    // A carry out of the first digit moves to the next decade.
    {"carry to E+01", 0.99995, 10, 4, " .1000E+01"},
    {"carry to E+07", 9.99995e5, 10, 4, " .1000E+07"},
    {"carry from E+99 to three digits", 9.99995e98, 10, 4, " .1000+100"},
    {"negative carry", -0.99995, 10, 4, "-.1000E+01"},
    // Halves go away from zero, judged on the 17-digit string.
    {"exact half", 0.125, 10, 2, "   .13E+00"},
    {"exact half, negative", -0.125, 10, 2, "  -.13E+00"},
    {"half just above in binary", 2.5e-5, 10, 1, "    .3E-04"},
    // 1.105e-8 lies below the half in binary, but its 17-digit string is
    // 1.1050000000000000: the string decides, so it rounds up.
    {"17-digit string exactly at the half", 1.105e-8, 10, 3, "  .111E-07"},
    // 2.675 is 2.6749999999999998 in 17 digits: it stays down.
    {"17-digit string below the half", 2.675, 10, 3, "  .267E+01"},
    {"0.35 rounds down at one digit", 0.35, 10, 1, "    .3E+00"},
    // More digits than the first conversion gives are zeros.
    {"digits beyond the seventeenth", 1.234, 26, 20,
     " .12340000000000000000E+01"},
    // Too wide for the field.
    {"negative E8.4 needs 10", -1.234, 8, 4, "********"},
    {"positive E8.4 needs 9", 1.234, 8, 4, "********"},
    {"negative E9.4 needs 10", -1.234, 9, 4, "*********"},
    {"zero E8.4 needs 9", 0.0, 8, 4, "********"},
};

// A case's test name from its words: "exponent -104, negative" is
// exponent_minus_104_negative, "17-digit string" 17_digit_string.
std::string case_name(const char* what) {
  std::string name;
  for (const char* c = what; *c != '\0'; ++c) {
    // Googletest accepts only ASCII letters, digits and underscores in a parameterized test's
    // name, so the ranges are spelled out instead of asking the locale.
    const bool alnum = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9');
    if (alnum) {
      name.push_back(*c);
    } else if ((*c == '-' || *c == '+') && c[1] >= '0' && c[1] <= '9') {  // a sign
      // A sign counts only when a digit follows; reading c[1] is in bounds because *c is not the
      // terminator. "E-100" becomes E_minus_100, while the hyphen in "17-digit" falls through to
      // the separator branch below.
      if (!name.empty() && name.back() != '_') name.push_back('_');
      name.append(*c == '-' ? "minus_" : "plus_");
    } else if (!name.empty() && name.back() != '_') {
      // A run of other characters gives one underscore, and none at the start of the name: the
      // comma and blank in "-104, negative" add a single one.
      name.push_back('_');
    }
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, ExponentField, ::testing::ValuesIn(exponent_cases),
                         [](const ::testing::TestParamInfo<ExponentCase>& info) {
                           return case_name(info.param.what);
                         });

struct IntegerCase {
  std::int64_t value;
  int w;
  const char* expected;
};

class IntegerField : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(IntegerField, WritesTheExpectedCharacters) {
  const IntegerCase& c = GetParam();
  dae::records::Record r;
  r.integer(c.value, c.w);
  EXPECT_EQ(r.view(), c.expected) << "value " << c.value << " in I" << c.w;
}

// The sign takes a column: -2147483648 has 11 characters, so I10 gives ten asterisks and I11 an
// exact fit. Width 0 yields an empty item, not an asterisk.
const IntegerCase integer_cases[] = {
    {0, 10, "         0"},
    {7160, 10, "      7160"},
    {-33, 10, "       -33"},
    {-1, 10, "        -1"},
    {-2147483647 - 1, 10, "**********"},
    {-2147483647 - 1, 11, "-2147483648"},
    {2147483647, 10, "2147483647"},
    {1234567890123LL, 10, "**********"},
    {-12345, 5, "*****"},
    {-1234, 5, "-1234"},
    {12345, 4, "****"},
    {7, 1, "7"},
    {-7, 1, "*"},
    {std::numeric_limits<std::int64_t>::min(), 20, "-9223372036854775808"},
    {std::numeric_limits<std::int64_t>::min(), 19, "*******************"},
    {5, 0, ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, IntegerField, ::testing::ValuesIn(integer_cases),
                         [](const ::testing::TestParamInfo<IntegerCase>& info) {
                           const std::int64_t v = info.param.value;
                           // The magnitude, without overflow for the most negative value.
                           const std::uint64_t magnitude =
                               v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
                           // The width is part of the name because the same value appears at
                           // several widths. The sign is spelled out since a hyphen is not
                           // allowed: -7 in I1 becomes I1_minus_7, beside I1_7 for 7.
                           std::string name = "I";
                           name.append(std::to_string(info.param.w));
                           name.append(v < 0 ? "_minus_" : "_");
                           name.append(std::to_string(magnitude));
                           return name;
                         });

TEST(Record, ItemsFollowEachOtherInOrder) {
  dae::records::Record r;
  r.blanks(6).text("In above message,  I1 =").integer(0, 10);
  EXPECT_EQ(r.view(), "      In above message,  I1 =         0");
  // 6 blanks, 23 characters of text and 10 columns of integer make 39.
  EXPECT_EQ(r.size(), 39u);

  // Reading the view does not end the record; later items are appended to the same line.
  r.blanks(3).text("R2 =").exponent(-0.25, 21, 13);
  EXPECT_EQ(r.view(),
            "      In above message,  I1 =         0   R2 =  -.2500000000000E+00");
}

TEST(Record, ExponentItemMatchesExponentField) {
  dae::records::Record r;
  // The last item needs 10 columns and has 8, so only its own field is filled with asterisks; the
  // items before it stay intact.
  r.exponent(1.234, 10, 4).exponent(-0.0005, 10, 4).exponent(-1.0, 8, 4);
  EXPECT_EQ(r.view(), " .1234E+01-.5000E-03********");
}

TEST(Record, ClearStartsAnEmptyRecord) {
  dae::records::Record r;
  r.text("abc").blanks(2);
  r.clear();
  EXPECT_EQ(r.size(), 0u);
  r.text("x");
  EXPECT_EQ(r.view(), "x");
}

TEST(Record, TextBeyondTheCapacityIsDropped) {
  dae::records::Record r;
  const std::string long_text(dae::records::Record::capacity + 40, 'a');
  // The first call already overruns by 40 characters and is cut at the capacity; the second finds
  // no room and leaves the record unchanged.
  r.text(long_text).text("tail");
  EXPECT_EQ(r.size(), dae::records::Record::capacity);
  EXPECT_EQ(r.view(), long_text.substr(0, dae::records::Record::capacity));
}

}  // namespace
