// dae::KluSolver: solutions against the dense kernel for each ordering,
// refactorisation with the old pivots and fresh pivots when they have
// become unsafe, singular matrices reported with their column, and the
// sizes it checks.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dae/lu.h"
#include "dae/sparse.hpp"
#include "dae/sparse_solver.hpp"

namespace {

using dae::KluOptions;
using dae::KluSolver;
using dae::SparseFactorResult;
using dae::SparseOrdering;
using dae::SparsityPattern;
using Entries = std::vector<std::pair<std::int32_t, std::int32_t>>;
using Status = SparseFactorResult::Status;

#define SKIP_WITHOUT_KLU()                          \
  do {                                              \
    if (!KluSolver::available()) {                  \
      GTEST_SKIP() << "built without KLU";          \
    }                                               \
  } while (0)

// The iteration matrix of the 2-D heat equation on a side x side grid,
// y' = laplacian(y), with cj = 100, and an unsymmetric convection term so
// that the pivoting is not that of a symmetric matrix; values in pattern
// order.
struct Heat {
  SparsityPattern pattern;
  std::vector<double> values;
};

Heat heat(std::int32_t side) {
  const std::int32_t n = side * side;
  Entries e;
  std::vector<double> v;
  for (std::int32_t a = 0; a < side; ++a) {
    for (std::int32_t b = 0; b < side; ++b) {
      const std::int32_t k = a * side + b;
      e.emplace_back(k, k);
      if (a > 0) e.emplace_back(k, k - side);
      if (a < side - 1) e.emplace_back(k, k + side);
      if (b > 0) e.emplace_back(k, k - 1);
      if (b < side - 1) e.emplace_back(k, k + 1);
    }
  }
  Heat h{SparsityPattern::from_entries(n, e), {}};
  const double scale = (side + 1.0) * (side + 1.0);
  for (std::int32_t j = 0; j < n; ++j) {
    for (const std::int32_t i : h.pattern.column(j)) {
      if (i == j) h.values.push_back(100.0 + 4.0 * scale);
      else if (i == j + 1 || i + side == j) h.values.push_back(-scale * 1.3);
      else h.values.push_back(-scale * 0.7);
    }
  }
  return h;
}

std::vector<double> to_dense(const SparsityPattern& p, const std::vector<double>& values) {
  const std::int32_t n = p.size();
  std::vector<double> a(static_cast<std::size_t>(n) * n, 0.0);
  for (std::int32_t j = 0; j < n; ++j) {
    for (std::int32_t q = p.column_starts()[j]; q < p.column_starts()[j + 1]; ++q) {
      a[static_cast<std::size_t>(j) * n + p.row_indices()[q]] = values[q];
    }
  }
  return a;
}

std::vector<double> dense_solution(const SparsityPattern& p, const std::vector<double>& values,
                                   std::vector<double> b) {
  std::vector<double> a = to_dense(p, values);
  const std::int32_t n = p.size();
  std::vector<std::int32_t> pivots(static_cast<std::size_t>(n));
  std::int32_t status = 0;
  dense_factor(a.data(), &n, &n, pivots.data(), &status);
  EXPECT_EQ(status, 0);
  const std::int32_t not_transposed = 0;
  dense_solve(a.data(), &n, &n, pivots.data(), b.data(), &not_transposed);
  return b;
}

std::vector<double> right_hand_side(std::int32_t n) {
  std::vector<double> b;
  for (std::int32_t i = 0; i < n; ++i) b.push_back(std::sin(0.37 * i) + 0.1 * i);
  return b;
}

double max_difference(const std::vector<double>& a, const std::vector<double>& b) {
  double worst = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
  return worst;
}

double max_abs(const std::vector<double>& a) {
  double m = 0.0;
  for (const double x : a) m = std::max(m, std::fabs(x));
  return m;
}

TEST(KluSolver, SolvesAsTheDenseKernelForEveryOrdering) {
  SKIP_WITHOUT_KLU();
  // 144 equations: more than the dissection orders by minimum degree.
  const Heat h = heat(12);
  const std::vector<double> b = right_hand_side(h.pattern.size());
  const std::vector<double> reference = dense_solution(h.pattern, h.values, b);
  const std::vector<std::pair<SparseOrdering, bool>> cases{
      {SparseOrdering::amd, true},     {SparseOrdering::amd, false},
      {SparseOrdering::colamd, true},  {SparseOrdering::natural, true},
      {SparseOrdering::natural, false}, {SparseOrdering::nested_dissection, true},
      {SparseOrdering::nested_dissection, false}, {SparseOrdering::fewest_operations, true}};
  for (const auto& [ordering, btf] : cases) {
    KluOptions options;
    options.ordering = ordering;
    options.block_triangular = btf;
    KluSolver solver(h.pattern, options);
    const SparseFactorResult r = solver.factor(h.values);
    ASSERT_EQ(r.status, Status::ok);
    EXPECT_TRUE(r.fresh);
    std::vector<double> x = b;
    solver.solve(x);
    EXPECT_LT(max_difference(x, reference), 1e-13 * max_abs(reference))
        << "ordering " << static_cast<int>(ordering) << ", btf " << btf;
  }
  // AMD keeps the fill of the factors well below that of the natural order.
  KluSolver amd(h.pattern);
  KluOptions natural_options;
  natural_options.ordering = SparseOrdering::natural;
  natural_options.block_triangular = false;
  KluSolver natural(h.pattern, natural_options);
  amd.factor(h.values);
  natural.factor(h.values);
  EXPECT_LT(amd.statistics().factor_nonzeros, natural.statistics().factor_nonzeros);
}

// Patterns whose graphs are awkward to dissect: a star (one equation
// coupled to all), a path, parts not connected to each other (two grids and
// equations on their own), an arrow whose couplings run one way only, and
// a grid with a dense row.  Random values on a strong diagonal.
SparsityPattern awkward_pattern(int which) {
  Entries e;
  std::int32_t n = 0;
  const auto grid = [&e](std::int32_t first, std::int32_t side) {
    for (std::int32_t a = 0; a < side; ++a) {
      for (std::int32_t b = 0; b < side; ++b) {
        const std::int32_t k = first + a * side + b;
        if (a > 0) e.emplace_back(k, k - side);
        if (b > 0) e.emplace_back(k, k - 1);
        if (a < side - 1) e.emplace_back(k, k + side);
        if (b < side - 1) e.emplace_back(k, k + 1);
      }
    }
  };
  switch (which) {
    case 0:  // star
      n = 300;
      for (std::int32_t k = 1; k < n; ++k) {
        e.emplace_back(0, k);
        e.emplace_back(k, 0);
      }
      break;
    case 1:  // path
      n = 400;
      for (std::int32_t k = 1; k < n; ++k) {
        e.emplace_back(k, k - 1);
        e.emplace_back(k - 1, k);
      }
      break;
    case 2:  // two grids of 100 and 144 and 50 equations alone, interleaved
      n = 294;
      grid(0, 10);
      grid(150, 12);
      break;
    case 3:  // arrow, couplings one way: row i depends on i - 1 and on 0
      n = 250;
      for (std::int32_t k = 1; k < n; ++k) {
        e.emplace_back(k, k - 1);
        e.emplace_back(k, 0);
      }
      break;
    default:  // grid with a dense last row
      n = 15 * 15 + 1;
      grid(0, 15);
      for (std::int32_t k = 0; k < n - 1; ++k) e.emplace_back(n - 1, k);
      break;
  }
  for (std::int32_t k = 0; k < n; ++k) e.emplace_back(k, k);
  return SparsityPattern::from_entries(n, e);
}

TEST(KluSolver, NestedDissectionSolvesAsTheDenseKernelOnAwkwardGraphs) {
  SKIP_WITHOUT_KLU();
  for (int which = 0; which < 5; ++which) {
    const SparsityPattern p = awkward_pattern(which);
    std::vector<double> values;
    for (std::int32_t j = 0; j < p.size(); ++j) {
      for (const std::int32_t i : p.column(j)) {
        values.push_back(i == j ? 2.0 * p.size() : std::sin(0.7 * i + 1.3 * j));
      }
    }
    const std::vector<double> b = right_hand_side(p.size());
    const std::vector<double> reference = dense_solution(p, values, b);
    for (const bool btf : {false, true}) {
      KluOptions options;
      options.ordering = SparseOrdering::nested_dissection;
      options.block_triangular = btf;
      KluSolver solver(p, options);
      ASSERT_EQ(solver.factor(values).status, Status::ok) << "pattern " << which;
      std::vector<double> x = b;
      solver.solve(x);
      EXPECT_LT(max_difference(x, reference), 1e-13 * max_abs(reference))
          << "pattern " << which << ", btf " << btf;
      // The arrow is triangular: its block triangular form has no block
      // larger than one equation to order.
      if (btf && which == 3) {
        EXPECT_EQ(solver.statistics().nested_dissection_blocks, 0);
      } else {
        EXPECT_GE(solver.statistics().nested_dissection_blocks, 1) << "pattern " << which;
      }
    }
  }
}

// On a 2-D grid the default keeps the nested dissection, whose factors
// cost fewer operations than minimum degree's; on a path, where minimum
// degree makes no fill at all, it keeps minimum degree.
TEST(KluSolver, TheDefaultOrderingIsTheCheaperOfMinimumDegreeAndDissection) {
  SKIP_WITHOUT_KLU();
  const Heat h = heat(100);
  KluOptions amd_options;
  amd_options.ordering = SparseOrdering::amd;
  KluSolver amd(h.pattern, amd_options);
  KluSolver chosen(h.pattern);
  ASSERT_EQ(amd.factor(h.values).status, Status::ok);
  ASSERT_EQ(chosen.factor(h.values).status, Status::ok);
  EXPECT_EQ(chosen.statistics().nested_dissection_blocks, 1);
  EXPECT_EQ(amd.statistics().nested_dissection_blocks, 0);
  EXPECT_LT(chosen.statistics().factor_operations, 0.9 * amd.statistics().factor_operations);
  const std::vector<double> b = right_hand_side(h.pattern.size());
  std::vector<double> x = b;
  chosen.solve(x);
  std::vector<double> y = b;
  amd.solve(y);
  EXPECT_LT(max_difference(x, y), 1e-12 * max_abs(y));

  const SparsityPattern path = awkward_pattern(1);
  std::vector<double> values;
  for (std::int32_t j = 0; j < path.size(); ++j) {
    for (const std::int32_t i : path.column(j)) values.push_back(i == j ? 4.0 : -1.0);
  }
  KluSolver on_path(path);
  ASSERT_EQ(on_path.factor(values).status, Status::ok);
  EXPECT_EQ(on_path.statistics().nested_dissection_blocks, 0);
}

// The refactorisation in panels against KLU's own, column by column, and
// against the dense kernel, on grids where the dissection leaves dense
// separators (panels used) and where it does not (a path), with and
// without the block triangular form, through several new values.
TEST(KluSolver, PanelRefactorisationGivesKlusFactors) {
  SKIP_WITHOUT_KLU();
  const std::vector<std::pair<SparsityPattern, std::vector<double>>> problems = [] {
    std::vector<std::pair<SparsityPattern, std::vector<double>>> list;
    Heat h = heat(24);
    list.emplace_back(h.pattern, h.values);
    for (const int which : {1, 2, 4}) {
      SparsityPattern p = awkward_pattern(which);
      std::vector<double> v;
      for (std::int32_t j = 0; j < p.size(); ++j) {
        for (const std::int32_t i : p.column(j)) {
          v.push_back(i == j ? 2.0 * p.size() : std::sin(0.7 * i + 1.3 * j));
        }
      }
      list.emplace_back(std::move(p), std::move(v));
    }
    return list;
  }();
  for (std::size_t which = 0; which < problems.size(); ++which) {
    const auto& [pattern, values] = problems[which];
    for (const bool btf : {false, true}) {
      KluOptions panels_options;
      panels_options.block_triangular = btf;
      panels_options.ordering = SparseOrdering::nested_dissection;
      KluOptions columns_options = panels_options;
      columns_options.panel_refactorisation = false;
      KluSolver panels(pattern, panels_options);
      KluSolver columns(pattern, columns_options);
      ASSERT_EQ(panels.factor(values).status, Status::ok);
      ASSERT_EQ(columns.factor(values).status, Status::ok);
      for (int round = 1; round <= 3; ++round) {
        std::vector<double> changed = values;
        for (std::size_t q = 0; q < changed.size(); ++q) {
          changed[q] *= 1.0 + 0.2 * std::sin(1.0 * round + 0.37 * static_cast<double>(q));
        }
        const SparseFactorResult a = panels.factor(changed);
        const SparseFactorResult b = columns.factor(changed);
        ASSERT_EQ(a.status, Status::ok);
        ASSERT_EQ(b.status, Status::ok);
        EXPECT_FALSE(a.fresh);
        EXPECT_FALSE(b.fresh);
        const std::vector<double> rhs = right_hand_side(pattern.size());
        std::vector<double> x = rhs;
        std::vector<double> y = rhs;
        panels.solve(x);
        columns.solve(y);
        const std::vector<double> reference = dense_solution(pattern, changed, rhs);
        EXPECT_LT(max_difference(x, reference), 1e-12 * max_abs(reference))
            << "problem " << which << ", btf " << btf << ", round " << round;
        EXPECT_LT(max_difference(x, y), 1e-12 * max_abs(y));
        // The pivot growth, computed on the way, is klu_rgrowth's.
        const double growth = columns.statistics().reciprocal_growth;
        EXPECT_GT(growth, 0.0);
        EXPECT_NEAR(panels.statistics().reciprocal_growth, growth, 1e-12 * growth)
            << "problem " << which << ", btf " << btf << ", round " << round;
      }
    }
  }
}

TEST(KluSolver, NewValuesReuseThePivotOrder) {
  SKIP_WITHOUT_KLU();
  Heat h = heat(8);
  KluSolver solver(h.pattern);
  ASSERT_EQ(solver.factor(h.values).status, Status::ok);
  // Another cj: the diagonal moves, the pivots stay good.
  for (std::int32_t j = 0; j < h.pattern.size(); ++j) {
    h.values[h.pattern.position(j, j)] += 250.0;
  }
  const SparseFactorResult r = solver.factor(h.values);
  ASSERT_EQ(r.status, Status::ok);
  EXPECT_FALSE(r.fresh);
  const auto stats = solver.statistics();
  EXPECT_EQ(stats.fresh_factorisations, 1);
  EXPECT_EQ(stats.refactorisations, 1);
  EXPECT_EQ(stats.repivots, 0);
  const std::vector<double> b = right_hand_side(h.pattern.size());
  std::vector<double> x = b;
  solver.solve(x);
  const std::vector<double> reference = dense_solution(h.pattern, h.values, b);
  EXPECT_LT(max_difference(x, reference), 1e-13 * max_abs(reference));
}

// The first matrix pivots on its diagonal; in the second the (0, 0) entry
// is tiny, and eliminating with it would make U(1, 1) of order 1e14: the
// solver must choose the pivots again.
TEST(KluSolver, PivotsThatHaveBecomeUnsafeAreChosenAgain) {
  SKIP_WITHOUT_KLU();
  const SparsityPattern p = SparsityPattern::band(2, 1, 1);  // values a00 a10 a01 a11
  KluOptions options;
  options.block_triangular = false;
  KluSolver solver(p, options);
  ASSERT_EQ(solver.factor(std::vector<double>{4.0, 1.0, 1.0, 3.0}).status, Status::ok);
  const std::vector<double> bad{1e-14, 1.0, 1.0, 1.0};
  const SparseFactorResult r = solver.factor(bad);
  ASSERT_EQ(r.status, Status::ok);
  EXPECT_TRUE(r.fresh);
  EXPECT_EQ(solver.statistics().repivots, 1);
  std::vector<double> x{1.0, 2.0};
  solver.solve(x);
  const std::vector<double> reference = dense_solution(p, bad, {1.0, 2.0});
  EXPECT_LT(max_difference(x, reference), 1e-15 * max_abs(reference));
}

TEST(KluSolver, SingularMatricesAreReportedWithTheColumn) {
  SKIP_WITHOUT_KLU();
  for (const bool refactor_first : {false, true}) {
    for (const std::int32_t zero_column : {0, 4, 8}) {
      Heat h = heat(3);
      KluSolver solver(h.pattern);
      if (refactor_first) {
        ASSERT_EQ(solver.factor(h.values).status, Status::ok);
      }
      std::vector<double> singular = h.values;
      for (std::int32_t q = h.pattern.column_starts()[zero_column];
           q < h.pattern.column_starts()[zero_column + 1]; ++q) {
        singular[q] = 0.0;
      }
      const SparseFactorResult r = solver.factor(singular);
      EXPECT_EQ(r.status, Status::singular);
      EXPECT_EQ(r.column, zero_column) << "refactor first " << refactor_first;
      std::vector<double> x(9, 1.0);
      EXPECT_THROW(solver.solve(x), std::logic_error);
      // Regular values again: factored afresh and usable.
      const SparseFactorResult again = solver.factor(h.values);
      EXPECT_EQ(again.status, Status::ok);
      EXPECT_TRUE(again.fresh);
      solver.solve(x);
    }
  }
  // Numerically singular: two equal columns.
  const SparsityPattern dense = SparsityPattern::band(3, 2, 2);
  KluSolver solver(dense);
  const SparseFactorResult r =
      solver.factor(std::vector<double>{1.0, 2.0, 3.0, 1.0, 2.0, 3.0, 0.5, 0.0, 1.0});
  EXPECT_EQ(r.status, Status::singular);
  EXPECT_TRUE(r.column == 0 || r.column == 1) << r.column;
}

TEST(KluSolver, SizesThatDoNotMatchThePatternAreRejected) {
  SKIP_WITHOUT_KLU();
  const Heat h = heat(4);
  KluSolver solver(h.pattern);
  std::vector<double> x(16, 1.0);
  EXPECT_THROW(solver.solve(x), std::logic_error);  // nothing factored yet
  std::vector<double> short_values(h.values.begin(), h.values.end() - 1);
  EXPECT_THROW(solver.factor(short_values), std::invalid_argument);
  ASSERT_EQ(solver.factor(h.values).status, Status::ok);
  std::vector<double> long_rhs(17, 1.0);
  EXPECT_THROW(solver.solve(long_rhs), std::invalid_argument);
  EXPECT_EQ(solver.size(), 16);
}

TEST(KluSolver, WithoutKluTheSolverSaysSo) {
  if (KluSolver::available()) {
    GTEST_SKIP() << "built with KLU";
  }
  EXPECT_THROW(KluSolver(SparsityPattern::band(3, 1, 1)), std::runtime_error);
}

}  // namespace
