// The iteration matrix on a sparsity pattern: formed by differences over the
// column colouring it equals the dense and banded difference matrices of
// the core (their factors agree to the bit), it is close to the exact
// Jacobian, and the user's view writes stored entries only.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/routines.h"
#include "dae/lu.h"
#include "dae/sparse.hpp"

namespace {

using dae::SparseIterationMatrix;
using dae::SparsityPattern;
using Entries = std::vector<std::pair<std::int32_t, std::int32_t>>;

// A nonlinear residual that reads, in row i, only the columns of row i of a
// pattern (given by its off-diagonal neighbours):
//   G_i = P_i (1 + Y_i^2 / 10) + Y_i^3 / 3 + t (i + 1)
//         + sum_{j in N(i)} (c_ij Y_i Y_j + d_ij P_j)
struct Model {
  std::vector<std::vector<std::int32_t>> neighbours;  // of each row, j != i
  std::int32_t residual_calls = 0;
  std::int32_t fail_at = 0;  // the call that sets IRES = -1 (0: none)

  static double c(std::int32_t i, std::int32_t j) { return 0.3 + 0.1 * (j - i) + 0.05 * i; }
  static double d(std::int32_t i, std::int32_t j) { return 0.2 - 0.01 * (i + 2 * j); }

  std::int32_t size() const { return static_cast<std::int32_t>(neighbours.size()); }

  double g(double t, const double* y, const double* p, std::int32_t i) const {
    double s = p[i] * (1.0 + y[i] * y[i] / 10.0) + y[i] * y[i] * y[i] / 3.0 + t * (i + 1);
    for (const std::int32_t j : neighbours[i]) s += c(i, j) * y[i] * y[j] + d(i, j) * p[j];
    return s;
  }

  // dG_i/dY_j + cj dG_i/dP_j.
  double pd(const double* y, const double* p, std::int32_t i, std::int32_t j, double cj) const {
    double v = 0.0;
    if (i == j) {
      v = p[i] * y[i] / 5.0 + y[i] * y[i] + cj * (1.0 + y[i] * y[i] / 10.0);
      for (const std::int32_t l : neighbours[i]) v += c(i, l) * y[l];
    }
    for (const std::int32_t l : neighbours[i]) {
      if (l == j) v += c(i, j) * y[i] + cj * d(i, j);
    }
    return v;
  }

  // The pattern the residual has, diagonal included.
  SparsityPattern pattern() const {
    Entries e;
    for (std::int32_t i = 0; i < size(); ++i) {
      e.emplace_back(i, i);
      for (const std::int32_t j : neighbours[i]) e.emplace_back(i, j);
    }
    return SparsityPattern::from_entries(size(), e);
  }
};

Model* current = nullptr;

void model_residual(const double* t, const double* y, const double* yprime, double* delta,
                    std::int32_t* ires, double*, std::int32_t*) {
  Model& m = *current;
  ++m.residual_calls;
  for (std::int32_t i = 0; i < m.size(); ++i) delta[i] = m.g(*t, y, yprime, i);
  if (m.residual_calls == m.fail_at) *ires = -1;
}

// A 2-D grid of side `side` with the 5-point stencil, and each cell also
// coupled to the one half the grid away: sparse, but no narrow band.
Model grid_with_far_coupling(std::int32_t side) {
  Model m;
  const std::int32_t n = side * side;
  m.neighbours.resize(static_cast<std::size_t>(n));
  for (std::int32_t a = 0; a < side; ++a) {
    for (std::int32_t b = 0; b < side; ++b) {
      const std::int32_t k = a * side + b;
      auto& nb = m.neighbours[k];
      if (a > 0) nb.push_back(k - side);
      if (a < side - 1) nb.push_back(k + side);
      if (b > 0) nb.push_back(k - 1);
      if (b < side - 1) nb.push_back(k + 1);
      nb.push_back((k + n / 2) % n);
    }
  }
  return m;
}

Model banded(std::int32_t n, std::int32_t ml, std::int32_t mu) {
  Model m;
  m.neighbours.resize(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) {
    for (std::int32_t j = std::max(0, i - ml); j <= std::min(n - 1, i + mu); ++j) {
      if (j != i) m.neighbours[i].push_back(j);
    }
  }
  return m;
}

// The point and the integrator's quantities at which PD is formed.
struct Point {
  double t = 0.5, h = 0.01, cj = 150.0, u = std::ldexp(1.0, -52);
  std::vector<double> y, yp, wt, delta;

  explicit Point(const Model& m) {
    const std::int32_t n = m.size();
    for (std::int32_t i = 0; i < n; ++i) {
      y.push_back(0.1 * (i + 1) - 0.35 + 0.01 * (i + 1) * (i + 1));
      yp.push_back((i % 2 == 0 ? 1.0 : -1.0) * (0.3 + 0.7 * (i + 1)));
      wt.push_back(1e-5 * std::fabs(y.back()) + 1e-5);
    }
    for (std::int32_t i = 0; i < n; ++i) delta.push_back(m.g(t, y.data(), yp.data(), i));
  }
};

std::int32_t form_sparse(Model& m, Point& at, SparseIterationMatrix& pd) {
  current = &m;
  m.residual_calls = 0;
  return pd.form_by_differences({model_residual, nullptr, nullptr}, at.t, at.y, at.yp,
                                at.delta, at.wt, at.cj, at.h, at.u);
}

// The core's difference matrix, factored in place, with its pivots.
struct CoreFactors {
  std::vector<double> matrix;
  std::vector<std::int32_t> pivots;
  std::int32_t status = 0;
};

CoreFactors core_differences(Model& m, Point& at, std::int32_t type, std::int32_t ml,
                             std::int32_t mu) {
  const std::int32_t n = m.size();
  const bool band = type == DAE_MATRIX_BAND_DIFFERENCES;
  const std::int32_t rows = band ? 2 * ml + mu + 1 : n;
  CoreFactors f;
  f.matrix.assign(static_cast<std::size_t>(rows) * n + (band ? 2 * (n / (ml + mu + 1) + 1) : 0),
                  0.0);
  std::vector<std::int32_t> iwork(DAE_IWORK_PIVOTS - 1 + n, 0);
  iwork[DAE_IWORK_ML - 1] = ml;
  iwork[DAE_IWORK_MU - 1] = mu;
  iwork[DAE_IWORK_MATRIX_TYPE - 1] = type;
  std::vector<double> scratch(n);
  std::int32_t ires = 0;
  const std::int32_t save_start = rows * n + 1;
  current = &m;
  dae_iteration_matrix(&n, &at.t, at.y.data(), at.yp.data(), at.delta.data(), &at.cj, &at.h,
                       &f.status, at.wt.data(), scratch.data(), f.matrix.data(), iwork.data(),
                       model_residual, &ires, &at.u, nullptr, nullptr, nullptr, &save_start);
  EXPECT_EQ(ires, 0);
  f.matrix.resize(static_cast<std::size_t>(rows) * n);
  f.pivots.assign(iwork.begin() + (DAE_IWORK_PIVOTS - 1), iwork.end());
  return f;
}

// The sparse values placed in dense (band == false) or band storage and
// factored by the same kernel.
CoreFactors factor_placed(const SparseIterationMatrix& pd, bool band, std::int32_t ml,
                          std::int32_t mu) {
  const std::int32_t n = pd.size();
  const std::int32_t rows = band ? 2 * ml + mu + 1 : n;
  CoreFactors f;
  f.matrix.assign(static_cast<std::size_t>(rows) * n, 0.0);
  f.pivots.assign(static_cast<std::size_t>(n), 0);
  const auto& p = pd.pattern();
  for (std::int32_t j = 0; j < n; ++j) {
    for (std::int32_t q = p.column_starts()[j]; q < p.column_starts()[j + 1]; ++q) {
      const std::int32_t i = p.row_indices()[q];
      const std::int32_t r = band ? i - j + ml + mu : i;
      f.matrix[static_cast<std::size_t>(j) * rows + r] = pd.values()[q];
    }
  }
  if (band) {
    band_factor(f.matrix.data(), &rows, &n, &ml, &mu, f.pivots.data(), &f.status);
  } else {
    dense_factor(f.matrix.data(), &n, &n, f.pivots.data(), &f.status);
  }
  return f;
}

void expect_same_factors(const CoreFactors& a, const CoreFactors& b) {
  EXPECT_EQ(a.status, b.status);
  EXPECT_EQ(a.pivots, b.pivots);
  ASSERT_EQ(a.matrix.size(), b.matrix.size());
  for (std::size_t q = 0; q < a.matrix.size(); ++q) {
    ASSERT_EQ(a.matrix[q], b.matrix[q]) << "element " << q;
  }
}

TEST(SparseDifferences, EqualTheDenseDifferenceMatrixOnANonBandedPattern) {
  for (const std::int32_t side : {3, 4, 6}) {
    Model m = grid_with_far_coupling(side);
    Point at(m);
    SparseIterationMatrix pd(m.pattern());
    ASSERT_EQ(form_sparse(m, at, pd), 0);
    EXPECT_EQ(m.residual_calls, pd.colouring().count);
    const CoreFactors dense = core_differences(m, at, DAE_MATRIX_DENSE_DIFFERENCES, 0, 0);
    expect_same_factors(factor_placed(pd, false, 0, 0), dense);
    // And to the accuracy of differences (rounding in G, of size up to 20
    // here, over increments near 1e-8), the exact matrix.
    const auto& p = pd.pattern();
    for (std::int32_t j = 0; j < m.size(); ++j) {
      for (std::int32_t q = p.column_starts()[j]; q < p.column_starts()[j + 1]; ++q) {
        const double exact = m.pd(at.y.data(), at.yp.data(), p.row_indices()[q], j, at.cj);
        EXPECT_NEAR(pd.values()[q], exact, 1e-4 * (1.0 + std::fabs(exact)));
      }
    }
  }
}

// A pattern that is exactly a band is coloured as the banded differences
// group their columns, so the matrix is the banded route's to the bit.
TEST(SparseDifferences, EqualTheBandedDifferenceMatrixOnABand) {
  const std::vector<std::pair<std::int32_t, std::int32_t>> bands{{1, 1}, {2, 0}, {1, 3}};
  for (const auto& [ml, mu] : bands) {
    Model m = banded(17, ml, mu);
    Point at(m);
    SparseIterationMatrix pd(SparsityPattern::band(17, ml, mu));
    ASSERT_EQ(form_sparse(m, at, pd), 0);
    EXPECT_EQ(pd.colouring().count, ml + mu + 1);
    EXPECT_EQ(m.residual_calls, ml + mu + 1);
    const CoreFactors band = core_differences(m, at, DAE_MATRIX_BAND_DIFFERENCES, ml, mu);
    expect_same_factors(factor_placed(pd, true, ml, mu), band);
  }
}

TEST(SparseDifferences, LeaveYAndYprimeAsTheyWere) {
  Model m = grid_with_far_coupling(4);
  Point at(m);
  const std::vector<double> y = at.y;
  const std::vector<double> yp = at.yp;
  SparseIterationMatrix pd(m.pattern());
  ASSERT_EQ(form_sparse(m, at, pd), 0);
  EXPECT_EQ(at.y, y);
  EXPECT_EQ(at.yp, yp);
  // A residual that fails on the second colour stops the formation there.
  m.fail_at = 2;
  EXPECT_EQ(form_sparse(m, at, pd), -1);
  EXPECT_EQ(m.residual_calls, 2);
  EXPECT_EQ(at.y, y);
  EXPECT_EQ(at.yp, yp);
}

TEST(SparseDifferences, VectorsOfAnotherSizeAreRejected) {
  Model m = grid_with_far_coupling(3);
  Point at(m);
  SparseIterationMatrix pd(grid_with_far_coupling(4).pattern());  // 16 for 9 equations
  EXPECT_THROW(form_sparse(m, at, pd), std::invalid_argument);
  EXPECT_EQ(m.residual_calls, 0);
}

TEST(SparseIterationMatrix, TheDiagonalIsAddedToThePattern) {
  // An algebraic coupling with no diagonal: y0' = y1, 0 = y0 (index 2).
  const SparsityPattern given = SparsityPattern::from_entries(2, Entries{{0, 1}, {1, 0}});
  SparseIterationMatrix pd(given);
  EXPECT_TRUE(pd.pattern().has_diagonal());
  EXPECT_EQ(pd.pattern().nonzeros(), 4);
  EXPECT_EQ(pd.colouring().count, 2);
}

TEST(SparseMatrixView, WritesStoredEntriesAndRejectsOthers) {
  const SparsityPattern p = SparsityPattern::from_entries(3, Entries{{0, 0}, {2, 0}, {1, 2}});
  SparseIterationMatrix pd(p);  // with the diagonal: (0,0) (2,0) (1,1) (1,2) (2,2)
  for (double& v : pd.values()) v = 7.0;
  const dae::SparseMatrixView view = pd.zeroed_view();
  for (const double v : pd.values()) EXPECT_EQ(v, 0.0);
  view(2, 0) = 3.5;
  view(1, 2) += 1.25;
  view(1, 1) = -2.0;
  EXPECT_EQ(std::vector<double>(pd.values().begin(), pd.values().end()),
            (std::vector<double>{0.0, 3.5, -2.0, 1.25, 0.0}));
  EXPECT_TRUE(view.contains(2, 2));
  EXPECT_FALSE(view.contains(0, 2));
  EXPECT_THROW(view(0, 2), std::out_of_range);
  EXPECT_THROW(view(1, 0), std::out_of_range);
  EXPECT_THROW(view(3, 0), std::out_of_range);
  EXPECT_THROW(view(0, -1), std::out_of_range);
  std::vector<double> short_values(4);
  EXPECT_THROW(dae::SparseMatrixView(pd.pattern(), short_values), std::invalid_argument);
}

}  // namespace
