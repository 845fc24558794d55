// The iteration matrix on a sparsity pattern: the user's view of its values
// and its formation by differences, one residual evaluation per colour.
#include <cmath>
#include <stdexcept>
#include <string>

#include "core/routines.h"
#include "dae/sparse.hpp"

namespace dae {

// Stores the iteration matrix as one value per entry of a fixed pattern, and fills it in either of
// two ways. A Jacobian writes through a view, by pattern position or by (i, j), after the values
// are zeroed. Otherwise the columns of each colour are perturbed together, the residual is
// evaluated once, and the differences are divided out column by column. The view refers to the
// matrix's pattern and values without owning them, so it must not outlive them.
SparseMatrixView::SparseMatrixView(const SparsityPattern& pattern, std::span<double> values)
    : pattern_(&pattern), values_(values) {
  if (values.size() != static_cast<std::size_t>(pattern.nonzeros())) {
    throw std::invalid_argument("dae::SparseMatrixView: " + std::to_string(values.size()) +
                                " values for a pattern of " +
                                std::to_string(pattern.nonzeros()) + " entries");
  }
}

double& SparseMatrixView::operator()(std::int32_t i, std::int32_t j) const {
  const std::int32_t p = pattern_->position(i, j);
  if (p < 0) {
    throw std::out_of_range("dae::SparseMatrixView: element (" + std::to_string(i) + ", " +
                            std::to_string(j) + ") is not in the sparsity pattern");
  }
  return values_[static_cast<std::size_t>(p)];
}

// The pattern with its diagonal comes first: the colouring, the number of values and the work
// vectors are all taken from it, not from the argument.
SparseIterationMatrix::SparseIterationMatrix(const SparsityPattern& pattern, ColouringOrder order)
    : pattern_(pattern.with_diagonal()),
      colouring_(colour_columns(pattern_, order)),
      values_(static_cast<std::size_t>(pattern_.nonzeros()), 0.0),
      perturbed_residual_(static_cast<std::size_t>(pattern_.size()), 0.0),
      saved_y_(static_cast<std::size_t>(pattern_.size()), 0.0),
      saved_yprime_(static_cast<std::size_t>(pattern_.size()), 0.0),
      increments_(static_cast<std::size_t>(pattern_.size()), 0.0) {}

SparseMatrixView SparseIterationMatrix::zeroed_view() {
  for (double& v : values_) v = 0.0;
  return SparseMatrixView(pattern_, values_);
}

std::int32_t SparseIterationMatrix::form_by_differences(
    const ResidualCall& call, double t, std::span<double> y, std::span<double> yprime,
    std::span<const double> delta, std::span<const double> wt, double cj, double h,
    double unit_roundoff, bool weight_floor) {
  const auto n = static_cast<std::size_t>(size());
  // The residual gets bare pointers, so this is the last place where a wrong length can be
  // noticed.
  if (y.size() != n || yprime.size() != n || delta.size() != n || wt.size() != n) {
    throw std::invalid_argument(
        "dae::SparseIterationMatrix: vectors of " + std::to_string(y.size()) + ", " +
        std::to_string(yprime.size()) + ", " + std::to_string(delta.size()) + " and " +
        std::to_string(wt.size()) + " elements for a pattern of size " + std::to_string(n));
  }
  const double s = std::sqrt(unit_roundoff);
  const auto starts = pattern_.column_starts();
  const auto rows = pattern_.row_indices();
  double* g = perturbed_residual_.data();
  for (std::int32_t colour = 0; colour < colouring_.count; ++colour) {
    // With group_starts 0, 2, 3, colour 0 takes group_columns[0] and [1], and colour 1 takes [2].
    const auto first = colouring_.group_columns.begin() + colouring_.group_starts[colour];
    const auto last = colouring_.group_columns.begin() + colouring_.group_starts[colour + 1];
    for (auto c = first; c != last; ++c) {
      // Kept as copies, since adding del and subtracting it again could leave a rounding error in
      // y.
      saved_y_[*c] = y[*c];
      saved_yprime_[*c] = yprime[*c];
      const double del = difference_increment(y[*c], yprime[*c], wt[*c], h, s, weight_floor);
      increments_[*c] = del;
      y[*c] = y[*c] + del;
      // Moving yprime by cj * del along with y makes the one quotient approximate dG/dY + cj
      // dG/dY'.
      yprime[*c] = yprime[*c] + cj * del;
    }
    std::int32_t ires = 0;  // every evaluation starts from 0
    call.residual(&t, y.data(), yprime.data(), g, &ires, call.user_reals, call.user_ints);
    // Restored before ires is looked at, so that a stopped evaluation also hands y and yprime back
    // unchanged, and the next colour starts from the original point.
    for (auto c = first; c != last; ++c) {
      y[*c] = saved_y_[*c];
      yprime[*c] = saved_yprime_[*c];
    }
    if (ires < 0) return ires;
    // The columns of one colour share no row: each stored row of column c
    // changed through column c alone.
    for (auto c = first; c != last; ++c) {
      // With an increment of 0.25, a residual row going from 2.0 to 2.5 gives (2.5 - 2.0) * 4 =
      // 2.0.
      const double r = 1.0 / increments_[*c];
      for (std::int32_t p = starts[*c]; p < starts[*c + 1]; ++p) {
        values_[p] = (g[rows[p]] - delta[rows[p]]) * r;
      }
    }
  }
  return 0;
}

}  // namespace dae
