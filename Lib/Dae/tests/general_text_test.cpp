// detail::general_text against snprintf's %.<P>g: random bit patterns over
// the whole range, random values of the usual range, decimals of few digits, the ties and carries of the
// rounding, and the values that take the long way.
#include "cpp/general_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

std::string printf_general(double value, int digits) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
  return buffer;
}

void expect_as_printf(double value) {
  for (int digits : {1, 2, 3, 6, 9, 10, 11, 15, 17}) {
    ASSERT_EQ(dae::detail::general_string(value, digits), printf_general(value, digits))
        << "digits " << digits << ", value bits " << std::hex
        << [&] { std::uint64_t b; std::memcpy(&b, &value, sizeof b); return b; }();
  }
}

TEST(GeneralText, RandomBitPatterns) {
  std::mt19937_64 random(20261225);
  for (int i = 0; i < 100000; ++i) {
    const std::uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    expect_as_printf(value);
  }
}

TEST(GeneralText, RandomValuesOfTheUsualRange) {
  // The points and step sizes of integrations: 1e-11 to 1e16.
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> exponent(-11.0, 16.0);
  for (int i = 0; i < 150000; ++i) {
    const double value = std::pow(10.0, exponent(random));
    expect_as_printf(value);
    expect_as_printf(-value);
  }
}

TEST(GeneralText, ShortDecimalsAndRoundingBoundaries) {
  std::mt19937_64 random(7);
  std::uniform_int_distribution<std::int64_t> mantissa(1, 99999999999);
  std::uniform_int_distribution<int> scale(-30, 30);
  for (int i = 0; i < 80000; ++i) {
    // Decimals of up to 11 digits, and halves: 1.2345678905 and the like,
    // where rounding the shortest decimal twice would go wrong.
    const double m = static_cast<double>(mantissa(random));
    const double value = m * std::pow(10.0, scale(random));
    expect_as_printf(value);
    expect_as_printf(-value);
    expect_as_printf(std::nextafter(value, 0.0));
    expect_as_printf(std::nextafter(value, HUGE_VAL));
  }
}

TEST(GeneralText, SpecialValues) {
  const std::vector<double> values = {
      0.0, -0.0, 1.0, -1.0, 0.5, 9.9999999995, 9.99999999949, 99999.999995, 0.0001, 0.00001,
      0.000099999999995, 1e10, 9999999999.5, 9999999999.4, 1e15, 1e16, 1e100, 1e-100, 1e300,
      DBL_MAX, -DBL_MAX, DBL_MIN, DBL_TRUE_MIN, std::nextafter(DBL_MIN, 0.0), 4.0e10, 0.4,
      HUGE_VAL, -HUGE_VAL, std::numeric_limits<double>::quiet_NaN(), 2.5, 0.125, 1.0 / 3.0,
      123456789012345678.0, 0.1 + 0.2};
  for (double v : values) expect_as_printf(v);
  for (int e = -320; e <= 308; ++e) {
    const double p = std::pow(10.0, e);
    expect_as_printf(p);
    expect_as_printf(std::nextafter(p, 0.0));
    expect_as_printf(std::nextafter(p, HUGE_VAL));
    expect_as_printf(9.5 * p);
    expect_as_printf(9.95 * p);
  }
}

}  // namespace
