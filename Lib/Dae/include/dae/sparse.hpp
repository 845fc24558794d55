// Sparse iteration matrices: the sparsity pattern of a square matrix in
// compressed sparse column (CSC) form, the column colouring that lets one
// residual evaluation difference many columns at once, and the iteration
// matrix PD = dG/dY + cj dG/dY' stored as the values of a pattern, formed by
// differences over the colouring or by the user through SparseMatrixView.
//
// Indices count from 0 here: column j's stored rows are
// row_indices()[column_starts()[j] .. column_starts()[j + 1]), increasing,
// and a matrix on the pattern is the array of its values in that order
// ("pattern order"), as scipy.sparse.csc_matrix stores them.
//
// The sparse direct solver that factors such a matrix is dae::KluSolver
// (dae/sparse_solver.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "dae/dae.h"

namespace dae {

// The positions of the stored entries of an n x n matrix.  A pattern once
// built is valid: every index in range, each column's rows strictly
// increasing.  Bad input is rejected with std::invalid_argument.
class SparsityPattern {
 public:
  // The empty pattern of a 0 x 0 matrix.
  SparsityPattern();

  // From (row, column) pairs in any order; a pair given twice is stored once.
  static SparsityPattern from_entries(std::int32_t n,
                                      std::span<const std::pair<std::int32_t, std::int32_t>> entries);
  // The same from two arrays of equal length (the coordinate form).
  static SparsityPattern from_entries(std::int32_t n, std::span<const std::int32_t> rows,
                                      std::span<const std::int32_t> columns);
  // From CSC arrays: n + 1 column starts (the first 0, non-decreasing, the
  // last the number of entries) and the row indices, strictly increasing
  // within each column.  Unsorted or repeated rows are rejected rather than
  // mended, so that values the caller fills in the order of its own arrays
  // are in pattern order.
  static SparsityPattern from_csc(std::int32_t n, std::span<const std::int32_t> column_starts,
                                  std::span<const std::int32_t> row_indices);
  // Every (i, j) with -upper <= i - j <= lower: the band of the banded
  // route with ML = lower, MU = upper.
  static SparsityPattern band(std::int32_t n, std::int32_t lower, std::int32_t upper);

  // This pattern with every diagonal entry stored.  The iteration matrix
  // dG/dY + cj dG/dY' has a structurally non-zero diagonal for nearly every
  // system (each differential equation has its dG/dY' there), and the
  // factorisation's pivoting needs a place for it even where it is zero, so
  // SparseIterationMatrix and the solver's users work on this pattern.
  SparsityPattern with_diagonal() const;

  std::int32_t size() const { return n_; }
  std::int32_t nonzeros() const { return static_cast<std::int32_t>(row_indices_.size()); }
  std::span<const std::int32_t> column_starts() const { return column_starts_; }
  std::span<const std::int32_t> row_indices() const { return row_indices_; }
  // The rows stored in column j.
  std::span<const std::int32_t> column(std::int32_t j) const;

  // The position of (i, j) in pattern order, or -1 when it is not stored
  // (or out of range).
  std::int32_t position(std::int32_t i, std::int32_t j) const;
  bool contains(std::int32_t i, std::int32_t j) const { return position(i, j) >= 0; }
  bool has_diagonal() const;

  friend bool operator==(const SparsityPattern&, const SparsityPattern&) = default;

 private:
  SparsityPattern(std::int32_t n, std::vector<std::int32_t> column_starts,
                  std::vector<std::int32_t> row_indices);

  std::int32_t n_ = 0;
  std::vector<std::int32_t> column_starts_;
  std::vector<std::int32_t> row_indices_;
};

// ---- Column colouring ---------------------------------------------------------

// A partition of the columns into groups of which no two columns have a
// stored entry in the same row: perturbing a whole group at once changes
// each row through one column only, so one residual evaluation gives every
// column of the group.  (A distance-2 colouring of the columns' bipartite
// graph; a row with r stored entries needs r colours, so the longest row
// bounds the count from below.)
struct ColumnColouring {
  std::int32_t count = 0;                  // the number of colours
  std::vector<std::int32_t> colour;        // of each column, 0 .. count - 1
  std::vector<std::int32_t> group_starts;  // count + 1 offsets into group_columns
  std::vector<std::int32_t> group_columns; // the columns of each colour, increasing
};

// The order in which the greedy colouring visits the columns.  Each gives
// every column the smallest colour that no column sharing a row has.
enum class ColouringOrder {
  best,              // all of the orders below, keeping the fewest colours
  natural,           // 0, 1, ..., n - 1: exactly ML + MU + 1 colours on a band
  largest_first,     // by decreasing number of columns that share a row
  smallest_last,     // repeatedly set aside the column with fewest neighbours
                     // left, and colour in the reverse order
  incidence_degree,  // next the column with most already-ordered neighbours
  saturation_degree, // next the column whose neighbours have the most
                     // distinct colours (5 colours on the 5-point stencil)
};

ColumnColouring colour_columns(const SparsityPattern& pattern,
                               ColouringOrder order = ColouringOrder::best);

// ---- The iteration matrix on a pattern ----------------------------------------

// The iteration matrix as a user's sparse Jacobian sees it: pd(i, j) is the
// stored value of (i, j), 0-based; an entry outside the pattern throws
// std::out_of_range.  values() is the whole array in pattern order, for a
// Jacobian that fills it in order.
class SparseMatrixView {
 public:
  // values.size() must be pattern.nonzeros() (std::invalid_argument).
  SparseMatrixView(const SparsityPattern& pattern, std::span<double> values);

  double& operator()(std::int32_t i, std::int32_t j) const;
  bool contains(std::int32_t i, std::int32_t j) const { return pattern_->contains(i, j); }
  std::int32_t size() const { return pattern_->size(); }
  const SparsityPattern& pattern() const { return *pattern_; }
  std::span<double> values() const { return values_; }

 private:
  const SparsityPattern* pattern_;
  std::span<double> values_;
};

// The residual as the integrator calls it, with the caller's arrays.
struct ResidualCall {
  dae_residual_fn residual = nullptr;
  double* user_reals = nullptr;
  std::int32_t* user_ints = nullptr;
};

// PD = dG/dY + cj dG/dY' on a pattern (the given one with its diagonal),
// with its colouring and all the storage that forming it needs, allocated
// here once: forming allocates nothing.
class SparseIterationMatrix {
 public:
  explicit SparseIterationMatrix(const SparsityPattern& pattern,
                                 ColouringOrder order = ColouringOrder::best);

  std::int32_t size() const { return pattern_.size(); }
  const SparsityPattern& pattern() const { return pattern_; }
  const ColumnColouring& colouring() const { return colouring_; }
  std::span<double> values() { return values_; }
  std::span<const double> values() const { return values_; }

  // The values set to zero, viewed for a user Jacobian to fill.
  SparseMatrixView zeroed_view();

  // PD at (t, y, yprime) by differences, one residual evaluation per
  // colour: every column c of a colour is moved by the integrator's
  // increment (dae::difference_increment with the step size h, the weight
  // wt[c] and sqrt(unit_roundoff); weight_floor selects its extension),
  // y[c] by del and yprime[c] by cj del, and column c of PD is
  // (G(perturbed) - delta) / del on its stored rows.  delta holds
  // G(t, y, yprime) on entry.  y and yprime are as on entry when this
  // returns.  The result is the residual's ires: 0, or the negative value
  // it set (PD is then incomplete).  Vectors whose length is not size()
  // are rejected (std::invalid_argument) before anything is evaluated.
  std::int32_t form_by_differences(const ResidualCall& call, double t, std::span<double> y,
                                   std::span<double> yprime, std::span<const double> delta,
                                   std::span<const double> wt, double cj, double h,
                                   double unit_roundoff, bool weight_floor = false);

 private:
  SparsityPattern pattern_;
  ColumnColouring colouring_;
  std::vector<double> values_;
  std::vector<double> perturbed_residual_;
  std::vector<double> saved_y_;
  std::vector<double> saved_yprime_;
  std::vector<double> increments_;
};

}  // namespace dae
