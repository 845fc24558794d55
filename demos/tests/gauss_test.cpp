/*
 * Checks Gauss_linear against small systems with known results. One parameterized test takes the
 * table of cases and compares return code, row order, determinant and solution, then multiplies
 * the factors back together. A second runs a single system with pivoting on and off and compares
 * the whole array that is left behind.
 */
#include "gauss.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <vector>

#include "close.h"

namespace {

struct LinearCase {
  const char* name;
  int16_t n;
  int16_t ns;
  int16_t piv;
  std::vector<double> a;  // n rows of n + ns
  int16_t ret;
  double det;
  std::vector<int16_t> ind;
  std::vector<double> x;  // component k of right-hand side r at k * ns + r
};

// GoogleTest finds this by argument type, so it must stay in the namespace of LinearCase; a
// failure then shows the case name.
void PrintTo(const LinearCase& c, std::ostream* out) { *out << c.name; }

// In EqualRatiosKeepTheOrder both rows give 2 / 3, so row 0 stays first. In
// LargerRatioExchangesRows row 1 wins with 3 / 7 over 1 / 3, and the exchange makes the
// determinant negative. Cases that fail have an empty x, which the test does not read.
const LinearCase linear_cases[] = {
    {"OneEquation", 1, 1, 1, {4, 8}, 0, 4.0, {0}, {2}},
    {"OneEquationWithoutPivoting", 1, 1, 0, {4, 8}, 0, 4.0, {0}, {2}},
    {"OneZeroElementSingular", 1, 1, 1, {0, 3}, -1, 0.0, {0}, {}},
    {"OneZeroElementNeedsPivoting", 1, 1, 0, {0, 3}, -2, 0.0, {0}, {}},
    {"NoRightHandSide", 2, 0, 1, {1, 2, 3, 4}, 0, -2.0, {1, 0}, {}},
    {"EqualRatiosKeepTheOrder", 2, 1, 1, {2, 1, 4, 2, -1, 0}, 0, -4.0, {0, 1}, {1, 2}},
    {"LargerRatioExchangesRows", 2, 1, 1, {1, 2, 5, 3, 4, 11}, 0, -2.0, {1, 0}, {1, 2}},
    {"ExchangeAtFirstStepOnly", 3, 1, 1, {1, 1, 0, 2, 4, 1, 0, 5, 0, 0, 1, 1}, 0, -3.0, {1, 0, 2}, {1, 1, 1}},
    {"ZeroPivotWithoutPivoting", 2, 1, 0, {0, 1, 1, 1, 1, 1}, -2, 0.0, {0, 1}, {}},
    {"ZeroPivotAvoidedByExchange", 2, 1, 1, {0, 1, 1, 1, 1, 1}, 0, -1.0, {1, 0}, {0, 1}},
    {"SingularAtLastPivot", 2, 1, 1, {1, 2, 3, 2, 4, 6}, -1, 0.0, {0, 1}, {}},
    {"SingularAtLastPivotWithoutPivoting", 2, 1, 0, {1, 2, 3, 2, 4, 6}, -2, 0.0, {0, 1}, {}},
    {"ZeroMatrix", 2, 1, 1, {0, 0, 1, 0, 0, 1}, -1, 0.0, {0, 1}, {}},
    {"ZeroRowPassedOver", 2, 1, 1, {0, 0, 1, 1, 1, 2}, -1, 0.0, {1, 0}, {}},
    {"ColumnWithoutNonZeroCandidate", 3, 1, 1, {1, 2, 3, 1, 2, 4, 6, 2, 3, 6, 9, 3}, -1, 0.0, {0, 1, 2}, {}},
    {"TwoRightHandSides", 3, 2, 1, {2, 1, 1, 7, 4, 1, 5, 2, 17, 8, 1, 2, 3, 14, 6}, 0, 18.0, {0, 1, 2},
     {1, 1, 2, 1, 3, 1}},
};

class GaussLinear : public ::testing::TestWithParam<LinearCase> {};

TEST_P(GaussLinear, ResultCodeDeterminantOrderAndSolution) {
  const LinearCase& c = GetParam();
  const int nt = c.n + c.ns;
  std::vector<double> a = c.a;
  // The -1 entries and the -99 determinant are values no case expects, so a result that was never
  // written shows up.
  std::vector<int16_t> ind(c.n, -1);
  double det = -99.0;

  ASSERT_EQ(Gauss_linear(c.n, c.ns, a.data(), &det, ind.data(), c.piv), c.ret);
  EXPECT_EQ(ind, c.ind);

  // Substitution starts only after the last pivot has passed, so a failure must leave the
  // right-hand sides as given. The coefficients may already hold multipliers and are not compared.
  if (c.ret != 0) {
    EXPECT_EQ(det, 0.0);
    for (int row = 0; row < c.n; ++row)
      for (int col = c.n; col < nt; ++col) EXPECT_EQ(a[row * nt + col], c.a[row * nt + col]) << "right-hand side touched";
    return;
  }

  expect_close(det, c.det);
  for (int k = 0; k < c.n; ++k)
    for (int r = 0; r < c.ns; ++r) expect_close(a[ind[k] * nt + c.n + r], c.x[k * c.ns + r]);

  // L U reproduces the coefficients of the stored rows in pivot order.
  for (int k = 0; k < c.n; ++k)
    for (int j = 0; j < c.n; ++j) {
      double lu = 0.0;
      // L is zero beyond column k and U is zero below row j, so later terms add nothing.
      for (int m = 0; m <= std::min(k, j); ++m) {
        const double l = m == k ? 1.0 : a[ind[k] * nt + m];
        lu += l * a[ind[m] * nt + j];
      }
      expect_close(lu, c.a[ind[k] * nt + j]);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, GaussLinear, ::testing::ValuesIn(linear_cases),
                         [](const ::testing::TestParamInfo<LinearCase>& info) { return info.param.name; });

// The demonstration system needs no exchange, so both settings give the same
// factors and solution.
class GaussLinearDemoData : public ::testing::TestWithParam<int16_t> {};

TEST_P(GaussLinearDemoData, LeavesFactorsAndSolutionInStoredRows) {
  std::vector<double> a = {2, 1, 1, 7, 1, 5, 2, 17, 1, 2, 3, 14};
  // Each row holds multipliers, then U, then the solution. In the second, 0.5 is 1 / 2, 4.5 is 5 -
  // 0.5 * 1, and the solution component is 2.
  const std::vector<double> expected = {2, 1, 1, 1, 0.5, 4.5, 1.5, 2, 0.5, 1.0 / 3.0, 2, 3};
  int16_t ind[3];
  double det;

  ASSERT_EQ(Gauss_linear(3, 1, a.data(), &det, ind, GetParam()), 0);
  EXPECT_EQ(std::vector<int16_t>(ind, ind + 3), (std::vector<int16_t>{0, 1, 2}));
  expect_close(det, 18.0);
  for (size_t i = 0; i < a.size(); ++i) expect_close(a[i], expected[i]);
}

INSTANTIATE_TEST_SUITE_P(Pivoting, GaussLinearDemoData, ::testing::Values(int16_t{1}, int16_t{0}),
                         [](const ::testing::TestParamInfo<int16_t>& info) {
                           return info.param == 1 ? "On" : "Off";
                         });

}  // namespace
