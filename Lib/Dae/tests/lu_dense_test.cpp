// Dense LU factor and solve: worked examples with known factors, the pivot
// search and zero-pivot rules, and residuals on random matrices.

#include "dae/lu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

// Checks dense_factor and dense_solve, first on small matrices with factors known by hand, then on
// random ones of order 1 to 50. A DenseSystem is filled by from_rows or element by element through
// at, factor replaces the matrix with its factors, and solve reads them together with the pivots,
// so factor must come first. The random test has no known solution to compare with; it multiplies
// the computed one by a kept copy of the matrix and bounds the residual with the two norm helpers.
constexpr double kSentinel = 12345.0;

// A square matrix in column-major storage with leading dimension ld >= n;
// the rows beyond n are filled with a sentinel so that any write there shows.
struct DenseSystem {
  int32_t n;
  int32_t ld;
  std::vector<double> a;
  std::vector<int32_t> pivots;
  int32_t status = -1;

  DenseSystem(int32_t order, int32_t leading_dim)
      : n(order), ld(leading_dim),
        a(static_cast<size_t>(order) * leading_dim, kSentinel),
        pivots(order, -1) {}

  // Element (i, j), counted from 1.
  double& at(int32_t i, int32_t j) { return a[(j - 1) * ld + (i - 1)]; }

  // extra_rows changes only the leading dimension. With order 2 and one extra row, element (1, 2)
  // sits at index 3 of the array instead of 2.
  static DenseSystem from_rows(const std::vector<std::vector<double>>& rows,
                               int32_t extra_rows = 0) {
    const auto order = static_cast<int32_t>(rows.size());
    DenseSystem s(order, order + extra_rows);
    for (int32_t i = 1; i <= order; ++i)
      for (int32_t j = 1; j <= order; ++j) s.at(i, j) = rows[i - 1][j - 1];
    return s;
  }

  // The leading dimension goes before the order. Both are int32_t pointers, so swapping them would
  // still compile, and would make no difference wherever ld equals n.
  void factor() { dense_factor(a.data(), &ld, &n, pivots.data(), &status); }

  // b is a copy that dense_solve overwrites with the solution, so callers can pass the same
  // right-hand side again.
  std::vector<double> solve(std::vector<double> b, int32_t transposed) const {
    dense_solve(a.data(), &ld, &n, pivots.data(), b.data(), &transposed);
    return b;
  }
};

TEST(DenseLu, TwoByTwoExampleGivesTheStatedFactorsAndSolutions) {
  DenseSystem s = DenseSystem::from_rows({{2, 1}, {4, 3}}, /*extra_rows=*/1);
  s.factor();

  EXPECT_EQ(s.status, 0);
  // 4 beats 2, so the rows change places; the multiplier is -(2 / 4) = -0.5 and the last pivot 1 -
  // 0.5 * 3 = -0.5. All of these are exact in binary, hence the exact comparisons.
  EXPECT_EQ(s.pivots, (std::vector<int32_t>{2, 2}));
  EXPECT_EQ(s.at(1, 1), 4.0);
  EXPECT_EQ(s.at(1, 2), 3.0);
  EXPECT_EQ(s.at(2, 1), -0.5);
  EXPECT_EQ(s.at(2, 2), -0.5);
  // The row beyond n in each column is never touched.
  EXPECT_EQ(s.at(3, 1), kSentinel);
  EXPECT_EQ(s.at(3, 2), kSentinel);

  // The row sums of the matrix are 3 and 7 and its column sums 6 and 4, so both systems have the
  // solution (1, 1).
  EXPECT_EQ(s.solve({3, 7}, 0), (std::vector<double>{1, 1}));
  EXPECT_EQ(s.solve({6, 4}, 1), (std::vector<double>{1, 1}));
  // Any non-zero value of transposed selects the transposed system.
  EXPECT_EQ(s.solve({6, 4}, -7), (std::vector<double>{1, 1}));
}

TEST(DenseLu, OrderOneDividesByTheSingleElement) {
  DenseSystem s = DenseSystem::from_rows({{4}});
  s.factor();
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(s.pivots, (std::vector<int32_t>{1}));
  EXPECT_EQ(s.at(1, 1), 4.0);
  EXPECT_EQ(s.solve({2}, 0), (std::vector<double>{0.5}));
  EXPECT_EQ(s.solve({2}, 1), (std::vector<double>{0.5}));

  DenseSystem zero = DenseSystem::from_rows({{0}});
  zero.factor();
  // Steps are counted from 1, which leaves status 0 free to mean that no pivot was zero.
  EXPECT_EQ(zero.status, 1);
  EXPECT_EQ(zero.pivots, (std::vector<int32_t>{1}));
}

TEST(DenseLu, TiedPivotCandidatesKeepTheUppermostRow) {
  DenseSystem s = DenseSystem::from_rows({{-3, 1}, {3, 2}});
  s.factor();
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(s.pivots, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(s.at(1, 1), -3.0);
  EXPECT_EQ(s.at(1, 2), 1.0);
  EXPECT_DOUBLE_EQ(s.at(2, 1), 1.0);  // -(3 / -3)
  EXPECT_DOUBLE_EQ(s.at(2, 2), 3.0);  // 2 + 1 * 1
}

TEST(DenseLu, TridiagonalMatrixNeedsNoInterchange) {
  DenseSystem s = DenseSystem::from_rows({{2, 1, 0}, {1, 2, 1}, {0, 1, 2}});
  s.factor();
  EXPECT_EQ(s.status, 0);
  // The band test factors this same matrix and expects the same pivots and values.
  EXPECT_EQ(s.pivots, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(s.at(1, 1), 2.0);
  EXPECT_EQ(s.at(2, 2), 1.5);
  EXPECT_DOUBLE_EQ(s.at(3, 3), 4.0 / 3.0);
  EXPECT_EQ(s.at(2, 1), -0.5);
  EXPECT_DOUBLE_EQ(s.at(3, 2), -2.0 / 3.0);
}

// Exactly zero pivots: the step is skipped, the column is left as it is and
// the status is the last such step.
struct ZeroPivotCase {
  const char* name;
  std::vector<std::vector<double>> rows;
  int32_t status;
  // May be empty: LastPivotBecomesZero, where 1 - 1 * 1 = 0 appears at step 2, checks the status
  // and the flag alone.
  std::vector<int32_t> skipped_steps;  // columns zero from the diagonal down
};

// Names the case in test failure messages.
void PrintTo(const ZeroPivotCase& c, std::ostream* os) { *os << c.name; }

class DenseZeroPivot : public testing::TestWithParam<ZeroPivotCase> {};

TEST_P(DenseZeroPivot, RecordsTheLastZeroStepAndLeavesItsColumnUnscaled) {
  const ZeroPivotCase& c = GetParam();
  DenseSystem s = DenseSystem::from_rows(c.rows);

  // The flags stay set until cleared, so one raised earlier would otherwise be blamed on factor.
  std::feclearexcept(FE_ALL_EXCEPT);
  s.factor();
  // No reciprocal of a zero pivot was formed.
  EXPECT_FALSE(std::fetestexcept(FE_DIVBYZERO));

  EXPECT_EQ(s.status, c.status);
  for (int32_t k : c.skipped_steps) {
    EXPECT_EQ(s.pivots[k - 1], k) << "step " << k;
    for (int32_t i = k; i <= s.n; ++i) {
      EXPECT_EQ(s.at(i, k), 0.0) << "row " << i << " step " << k;
      // -0 equals +0 in the comparison above, so the sign is checked separately: scaling by a
      // negative number would have turned +0 into -0.
      EXPECT_FALSE(std::signbit(s.at(i, k))) << "row " << i << " step " << k;
    }
  }
}

// The first case has two zero steps, 2 and 4, and expects the later as status. In the third,
// eliminating with pivot 4 turns both remaining entries of column 2 into zeros, so the zero pivot
// arises during the factorisation.
INSTANTIATE_TEST_SUITE_P(
    Cases, DenseZeroPivot,
    testing::Values(
        ZeroPivotCase{"ZeroPivotsAtStepsTwoAndFour",
                      {{1, 1, 0, 0, 0},
                       {0, 0, 1, 0, 0},
                       {0, 0, 1, 1, 0},
                       {0, 0, 0, 0, 1},
                       {0, 0, 0, 0, 1}},
                      4,
                      {2, 4}},
        ZeroPivotCase{"ZeroFirstColumn",
                      {{0, 1, 2}, {0, 3, 4}, {0, 5, 7}},
                      1,
                      {1}},
        ZeroPivotCase{"EliminationCreatesAZeroColumn",
                      {{2, 2, 1}, {1, 1, 3}, {4, 4, 1}},
                      2,
                      {2}},
        ZeroPivotCase{"LastPivotBecomesZero", {{1, 1}, {1, 1}}, 2, {}}),
    [](const testing::TestParamInfo<ZeroPivotCase>& info) {
      return std::string(info.param.name);
    });

// Infinity norm of A (transposed == 0) or of A^T, and of a vector.
double matrix_norm(DenseSystem& s, bool transposed) {
  // The largest sum of magnitudes along a row; transposed swaps the indices and so sums along
  // columns of A.
  double norm = 0.0;
  for (int32_t i = 1; i <= s.n; ++i) {
    double sum = 0.0;
    for (int32_t j = 1; j <= s.n; ++j)
      sum += std::fabs(transposed ? s.at(j, i) : s.at(i, j));
    norm = std::max(norm, sum);
  }
  return norm;
}

double vector_norm(const std::vector<double>& x) {
  double norm = 0.0;
  for (double v : x) norm = std::max(norm, std::fabs(v));
  return norm;
}

TEST(DenseLu, RandomSystemsSolveToRoundingLevelResiduals) {
  // One fixed-seed generator supplies every matrix and right-hand side in turn, so changing the
  // range of n or the order of the draws changes the later systems too.
  std::mt19937 generator(20240611);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  const double eps = std::numeric_limits<double>::epsilon();

  for (int32_t n = 1; n <= 50; ++n) {
    DenseSystem original(n, n + 1);
    for (int32_t j = 1; j <= n; ++j)
      for (int32_t i = 1; i <= n; ++i) original.at(i, j) = value(generator);
    std::vector<double> b(n);
    for (double& v : b) v = value(generator);

    // factor works in place, and the untouched original is needed below for the residual and the
    // norm.
    DenseSystem factored = original;
    factored.factor();
    // ASSERT ends the test here, so no solve is tried with a zero pivot.
    ASSERT_EQ(factored.status, 0) << "n = " << n;
    for (int32_t j = 1; j <= n; ++j)
      EXPECT_EQ(factored.at(n + 1, j), kSentinel) << "n = " << n;

    for (int32_t transposed : {0, 1}) {
      const std::vector<double> x = factored.solve(b, transposed);
      double residual = 0.0;
      for (int32_t i = 1; i <= n; ++i) {
        double ax = 0.0;
        for (int32_t j = 1; j <= n; ++j)
          ax += (transposed ? original.at(j, i) : original.at(i, j)) * x[j - 1];
        residual = std::max(residual, std::fabs(ax - b[i - 1]));
      }
      // Scaling by the norms of the matrix and of x makes the bound relative. The factor 1e3 * eps
      // is about 2.2e-13, so a scale of 10 allows a residual of about 2.2e-12.
      const double scale =
          matrix_norm(original, transposed != 0) * vector_norm(x);
      EXPECT_LE(residual, 1e3 * eps * scale)
          << "n = " << n << " transposed = " << transposed;
    }
  }
}

}  // namespace
