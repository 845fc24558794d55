// Agreement to rounding error with an exactly known value.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

inline void expect_close(double actual, double expected) {
  EXPECT_NEAR(actual, expected, 1e-14 * std::max(1.0, std::fabs(expected)));
}
