// A zero in the pivot row leaves the column it heads exactly as it was, as
// daxpy does for a zero scalar: the factorisations skip that update, and the
// factors must come out with the same bits as if daxpy had been called.  A
// -0.0 below the pivot row shows the difference: adding 0 x (a positive
// multiplier) would turn it into +0.0.

#include "dae/lu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "lu/blas_level1.h"

namespace {

// The premise: the linked BLAS writes nothing for a zero scalar.
TEST(ZeroUpdate, DaxpyWithZeroScalarLeavesNegativeZeroAlone) {
  const std::vector<double> x = {0.5, 2.0};
  std::vector<double> y = {-0.0, -0.0};
  dae::blas::add_scaled(2, 0.0, x.data(), y.data());
  EXPECT_TRUE(std::signbit(y[0]));
  EXPECT_TRUE(std::signbit(y[1]));
}

struct Case {
  std::string name;
  // The 2 x 2 matrix by rows; element (2, 2) of U ends as -0.0.
  double a11, a12, a21, a22;
  int32_t expected_first_pivot;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ZeroUpdate : public ::testing::TestWithParam<Case> {};

TEST_P(ZeroUpdate, DenseFactorKeepsTheSignOfZero) {
  const Case& c = GetParam();
  int32_t n = 2, ld = 2, status = -1;
  std::vector<double> a = {c.a11, c.a21, c.a12, c.a22};  // by columns
  std::vector<int32_t> pivots(2, -1);
  dense_factor(a.data(), &ld, &n, pivots.data(), &status);

  EXPECT_EQ(pivots[0], c.expected_first_pivot);
  EXPECT_EQ(a[1], 0.5);        // the stored multiplier is positive
  EXPECT_EQ(a[2], 0.0);        // the pivot row's element of column 2
  EXPECT_EQ(a[3], 0.0);
  EXPECT_TRUE(std::signbit(a[3]));
  EXPECT_EQ(status, 2);        // U(2, 2) is zero
}

TEST_P(ZeroUpdate, BandFactorKeepsTheSignOfZero) {
  const Case& c = GetParam();
  // ML = MU = 1: element (i, j) in band row i - j + 3 of 4.
  int32_t n = 2, rows = 4, ml = 1, mu = 1, status = -1;
  constexpr double untouched = 12345.0;
  std::vector<double> band(8, untouched);
  band[2] = c.a11;  // (1, 1): row 3 of column 1
  band[3] = c.a21;  // (2, 1): row 4 of column 1
  band[5] = c.a12;  // (1, 2): row 2 of column 2
  band[6] = c.a22;  // (2, 2): row 3 of column 2
  std::vector<int32_t> pivots(2, -1);
  band_factor(band.data(), &rows, &n, &ml, &mu, pivots.data(), &status);

  EXPECT_EQ(pivots[0], c.expected_first_pivot);
  EXPECT_EQ(band[3], 0.5);     // the stored multiplier is positive
  EXPECT_EQ(band[5], 0.0);     // the pivot row's element of column 2
  EXPECT_EQ(band[6], 0.0);
  EXPECT_TRUE(std::signbit(band[6]));
  EXPECT_EQ(status, 2);
}

INSTANTIATE_TEST_SUITE_P(
    PivotRows, ZeroUpdate,
    ::testing::Values(
        // Row 1 is the pivot row; its zero heads column 2 above a -0.0.
        Case{"NoInterchange", 2.0, 0.0, -1.0, -0.0, 1},
        // Row 2 is the pivot row; the interchange brings the -0.0 down.
        Case{"AfterInterchange", 1.0, -0.0, -2.0, 0.0, 2}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
