// Banded LU factor and solve: worked examples with known factors, fill-in
// and untouched positions of the band array, and the pivot rules.

#include "dae/lu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Checks band_factor and band_solve on small matrices whose factors can be worked out by hand. A
// BandSystem keeps the band array, the pivots and the status together: from_rows loads it, factor
// overwrites it with the factors, and solve reads those factors, so factor has to run first.
// Several right-hand sides come from times applied to a vector of ones, so that the expected
// solution is all ones. The sentinel is a number that none of the matrices contains, and a
// position still holding it counts as not written.
constexpr double kSentinel = 12345.0;

// A band matrix in band storage.  The whole array starts as a sentinel, so
// every position the factorisation never writes still holds it afterwards.
struct BandSystem {
  int32_t n;
  int32_t ml;
  int32_t mu;
  // The top ml rows are room for fill-in from interchanges. With ml = mu = 1 that makes 2 + 1 + 1
  // = 4 rows, with the diagonal in row 3.
  int32_t rows;
  std::vector<double> band;
  std::vector<int32_t> pivots;
  int32_t status = -1;

  // rows is declared before band and so is already set when band's initialiser multiplies by it;
  // reordering the members would size the array from an unset value.
  BandSystem(int32_t order, int32_t lower, int32_t upper, int32_t extra_rows = 0)
      : n(order), ml(lower), mu(upper), rows(2 * lower + upper + 1 + extra_rows),
        band(static_cast<size_t>(order) * rows, kSentinel), pivots(order, -1) {}

  // Row of the band array that holds the diagonal. With ml = mu = 1 it is 3, so element (2, 1)
  // lies in row 2 - 1 + 3 = 4 of column 1.
  int32_t m() const { return ml + mu + 1; }

  // Row r of column j of the band array, counted from 1.
  double& raw(int32_t r, int32_t j) { return band[(j - 1) * rows + (r - 1)]; }

  // Element (i, j) of A.
  double& at(int32_t i, int32_t j) { return raw(i - j + m(), j); }

  // Loads the band elements of a matrix given by rows.
  static BandSystem from_rows(const std::vector<std::vector<double>>& a,
                              int32_t lower, int32_t upper,
                              int32_t extra_rows = 0) {
    const auto order = static_cast<int32_t>(a.size());
    BandSystem s(order, lower, upper, extra_rows);
    // Entries of a outside the band are ignored. For order 4 and one diagonal on each side, column
    // 4 takes rows 3 and 4.
    for (int32_t j = 1; j <= order; ++j)
      for (int32_t i = std::max(1, j - upper); i <= std::min(order, j + lower); ++i)
        s.at(i, j) = a[i - 1][j - 1];
    return s;
  }

  void factor() {
    band_factor(band.data(), &rows, &n, &ml, &mu, pivots.data(), &status);
  }

  // b comes in by value because band_solve overwrites it with the solution; one factorisation
  // serves both the plain and the transposed solve.
  std::vector<double> solve(std::vector<double> b, int32_t transposed) const {
    band_solve(band.data(), &rows, &n, &ml, &mu, pivots.data(), b.data(),
               &transposed);
    return b;
  }
};

std::vector<double> times(const std::vector<std::vector<double>>& a,
                          const std::vector<double>& x, bool transposed) {
  std::vector<double> y(a.size(), 0.0);
  // Both loops run to a.size(), so a must be square.
  for (size_t i = 0; i < a.size(); ++i)
    for (size_t j = 0; j < a.size(); ++j)
      y[i] += (transposed ? a[j][i] : a[i][j]) * x[j];
  return y;
}

TEST(BandLu, TwoByTwoExampleGivesTheStatedFactors) {
  const std::vector<std::vector<double>> a = {{1, 2}, {3, 4}};
  BandSystem s = BandSystem::from_rows(a, 1, 1);
  ASSERT_EQ(s.rows, 4);
  s.factor();

  EXPECT_EQ(s.status, 0);
  // Row 2 wins step 1 because 3 > 1; the last step has no other row to choose and records its own
  // index.
  EXPECT_EQ(s.pivots, (std::vector<int32_t>{2, 2}));
  EXPECT_EQ(s.raw(3, 1), 3.0);
  EXPECT_DOUBLE_EQ(s.raw(4, 1), -1.0 / 3.0);
  // This position would be matrix row 1 - 3 + 2 = 0, yet it is expected to be cleared; in the
  // order 4 example the same position is expected to keep the sentinel.
  EXPECT_EQ(s.raw(1, 2), 0.0);  // fill-in row, cleared before use
  EXPECT_EQ(s.raw(2, 2), 4.0);
  EXPECT_DOUBLE_EQ(s.raw(3, 2), 2.0 / 3.0);
  // Never touched: above the matrix in column 1, below it in column 2.
  EXPECT_EQ(s.raw(1, 1), kSentinel);
  EXPECT_EQ(s.raw(2, 1), kSentinel);
  EXPECT_EQ(s.raw(4, 2), kSentinel);

  for (double v : s.solve({3, 7}, 0)) EXPECT_DOUBLE_EQ(v, 1.0);
  for (double v : s.solve(times(a, {1, 1}, true), 1)) EXPECT_DOUBLE_EQ(v, 1.0);
}

TEST(BandLu, FourByFourExampleFillsTheWorkRowsAndNothingOutside) {
  const std::vector<std::vector<double>> a = {
      {1, 2, 0, 0}, {5, 1, 3, 0}, {0, 2, 1, 1}, {0, 0, 7, 1}};
  // One row more than needed: rows beyond the band are never touched.
  BandSystem s = BandSystem::from_rows(a, 1, 1, /*extra_rows=*/1);
  s.factor();

  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(s.pivots, (std::vector<int32_t>{2, 3, 4, 4}));

  // Column by column, rows 1 to 4; NAN marks a position never touched.
  const double untouched = NAN;
  // Step 1 brings up the row led by 5 and leaves 2 - 1/5 = 9/5 below it. Step 2 prefers 2 to 9/5,
  // step 3 prefers 7 to -3/2, and the last pivot is -9/10 + 3/14 = -24/35. The 3 in row 1 of
  // column 3 is fill-in from the first interchange.
  const double expected[4][4] = {{untouched, untouched, 5, -1.0 / 5.0},
                                 {untouched, 1, 2, -9.0 / 10.0},
                                 {3, 1, 7, 3.0 / 14.0},
                                 {1, 1, -24.0 / 35.0, untouched}};
  for (int32_t j = 1; j <= 4; ++j) {
    for (int32_t r = 1; r <= 4; ++r) {
      const double e = expected[j - 1][r - 1];
      // NaN compares equal to nothing, so it has to be recognised before the comparisons. The
      // whole numbers belong to rows moved up unchanged and must match exactly; the fractions may
      // differ by rounding.
      if (std::isnan(e)) {
        EXPECT_EQ(s.raw(r, j), kSentinel) << "row " << r << " column " << j;
      } else if (e == std::trunc(e)) {
        EXPECT_EQ(s.raw(r, j), e) << "row " << r << " column " << j;
      } else {
        EXPECT_DOUBLE_EQ(s.raw(r, j), e) << "row " << r << " column " << j;
      }
    }
    EXPECT_EQ(s.raw(5, j), kSentinel) << "column " << j;
  }

  const std::vector<double> ones = {1, 1, 1, 1};
  for (int32_t transposed : {0, 1})
    for (double v : s.solve(times(a, ones, transposed != 0), transposed))
      EXPECT_DOUBLE_EQ(v, 1.0) << "transposed = " << transposed;
}

TEST(BandLu, TridiagonalMatrixNeedsNoInterchange) {
  BandSystem s = BandSystem::from_rows({{2, 1, 0}, {1, 2, 1}, {0, 1, 2}}, 1, 1);
  s.factor();
  EXPECT_EQ(s.status, 0);
  // 2 beats 1 at step 1, and 2 - 0.5 = 1.5 still beats 1 at step 2.
  EXPECT_EQ(s.pivots, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(s.at(1, 1), 2.0);
  EXPECT_EQ(s.at(2, 2), 1.5);
  EXPECT_DOUBLE_EQ(s.at(3, 3), 4.0 / 3.0);
  EXPECT_EQ(s.at(2, 1), -0.5);
  EXPECT_DOUBLE_EQ(s.at(3, 2), -2.0 / 3.0);
}

TEST(BandLu, OrderOneDividesByTheSingleElement) {
  BandSystem s = BandSystem::from_rows({{4}}, 0, 0);
  s.factor();
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(s.pivots, (std::vector<int32_t>{1}));
  EXPECT_EQ(s.solve({2}, 0), (std::vector<double>{0.5}));
  EXPECT_EQ(s.solve({2}, 1), (std::vector<double>{0.5}));

  BandSystem zero = BandSystem::from_rows({{0}}, 0, 0);
  zero.factor();
  EXPECT_EQ(zero.status, 1);
  EXPECT_EQ(zero.pivots, (std::vector<int32_t>{1}));
}

TEST(BandLu, TiedPivotCandidatesKeepTheUppermostRow) {
  BandSystem s = BandSystem::from_rows({{-3, 1}, {3, 2}}, 1, 1);
  s.factor();
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(s.pivots, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(s.at(1, 1), -3.0);
  EXPECT_EQ(s.at(1, 2), 1.0);
  EXPECT_DOUBLE_EQ(s.at(2, 1), 1.0);
  EXPECT_DOUBLE_EQ(s.at(2, 2), 3.0);
}

TEST(BandLu, NoLowerBandMeansNoInterchangesAndNoChange) {
  // Upper triangular with two bands above the diagonal.
  const std::vector<std::vector<double>> a = {
      {2, 1, 3, 0}, {0, 4, 2, 1}, {0, 0, 8, 2}, {0, 0, 0, 1}};
  BandSystem s = BandSystem::from_rows(a, 0, 2);
  // The copy includes the sentinel corners, so a stray write there fails the comparison too.
  const std::vector<double> before = s.band;
  s.factor();

  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(s.pivots, (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(s.band, before);  // U is A itself and there are no multipliers

  const std::vector<double> ones = {1, 1, 1, 1};
  // Exact equality is fair here because each division comes out even, as in (10 - 2) / 8 = 1 for
  // the third unknown.
  for (int32_t transposed : {0, 1})
    EXPECT_EQ(s.solve(times(a, ones, transposed != 0), transposed), ones)
        << "transposed = " << transposed;
}

struct ZeroPivotCase {
  const char* name;
  std::vector<std::vector<double>> rows;
  int32_t ml;
  int32_t mu;
  int32_t status;
  std::vector<int32_t> skipped_steps;  // columns zero from the diagonal down
};

// Names the case in test failure messages.
void PrintTo(const ZeroPivotCase& c, std::ostream* os) { *os << c.name; }

class BandZeroPivot : public testing::TestWithParam<ZeroPivotCase> {};

TEST_P(BandZeroPivot, RecordsTheLastZeroStepAndLeavesItsColumnUnscaled) {
  const ZeroPivotCase& c = GetParam();
  BandSystem s = BandSystem::from_rows(c.rows, c.ml, c.mu);

  // Floating-point flags are sticky, so old ones are cleared to make the check after factor speak
  // of this call alone.
  std::feclearexcept(FE_ALL_EXCEPT);
  s.factor();
  EXPECT_FALSE(std::fetestexcept(FE_DIVBYZERO));

  EXPECT_EQ(s.status, c.status);
  for (int32_t k : c.skipped_steps) {
    EXPECT_EQ(s.pivots[k - 1], k) << "step " << k;
    for (int32_t i = k; i <= std::min(s.n, k + s.ml); ++i) {
      EXPECT_EQ(s.at(i, k), 0.0) << "row " << i << " step " << k;
      // EXPECT_EQ takes -0 and +0 as equal; the sign tells an unscaled zero from one multiplied by
      // a negative number.
      EXPECT_FALSE(std::signbit(s.at(i, k))) << "row " << i << " step " << k;
    }
  }
}

// In the first case steps 2 and 4 both meet zeros, and the later one is the status. In the third,
// pivot 4 leaves 1 - 0.25 * 4 = 0 and 2 - 0.5 * 4 = 0 in column 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, BandZeroPivot,
    testing::Values(
        ZeroPivotCase{"ZeroPivotsAtStepsTwoAndFour",
                      {{1, 1, 0, 0, 0},
                       {0, 0, 1, 0, 0},
                       {0, 0, 1, 1, 0},
                       {0, 0, 0, 0, 1},
                       {0, 0, 0, 0, 1}},
                      1,
                      1,
                      4,
                      {2, 4}},
        ZeroPivotCase{"ZeroFirstColumn",
                      {{0, 1, 0}, {0, 3, 4}, {0, 5, 7}},
                      2,
                      1,
                      1,
                      {1}},
        ZeroPivotCase{"EliminationCreatesAZeroColumn",
                      {{2, 2, 1}, {1, 1, 3}, {4, 4, 1}},
                      2,
                      2,
                      2,
                      {2}},
        ZeroPivotCase{"LastPivotBecomesZero", {{1, 1}, {1, 1}}, 1, 1, 2, {}}),
    [](const testing::TestParamInfo<ZeroPivotCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
