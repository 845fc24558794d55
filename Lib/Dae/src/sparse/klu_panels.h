// A refactorisation of KLU's factors in panels of consecutive columns, for
// the dense parts of the factors that a fill-reducing ordering leaves at the
// end of each block (the separators of a nested dissection).
//
// KLU refactors column by column (left-looking): column k of L and U is
// A(:, k) less L(:, j) U(j, k) for each j above the diagonal of U(:, k).
// Where consecutive columns share most of those j, as in the separators, each
// L(:, j) is read from memory once per column.  Here up to kPanelWidth such
// columns are updated together: each L(:, j) once for the whole panel, the
// update of a row for all of them at once; the columns of the panel that do
// not use j are updated by zero, which is exact.  The updates from inside
// the panel then follow column by column.  Columns whose j differ much stay
// alone, as in KLU.  The result is KLU's refactorisation up to rounding:
// the updates of a column come in another order (rising j, which respects
// their dependencies) and zero updates are added.
//
// The factors are KLU's own: its numeric object is written in place, in the
// layout of KLU 1.x (see `supported`).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <klu.h>

namespace dae::detail {

// A panel plan as the numeric refactorisation reads it (see KluPanels).
struct PanelPlan {
  const std::int32_t* first;
  const std::int32_t* row_starts;
  const std::int32_t* rows;
  const std::int32_t* panel_block;
  std::size_t panels;
  double* x;
  double* row_scale;
};

class KluPanels {
 public:
  static constexpr int kPanelWidth = 8;
  // Whether this KLU's factors are in the layout read here (KLU 1.x).
#if defined(KLU_MAIN_VERSION) && KLU_MAIN_VERSION == 1
  static constexpr bool supported = true;
#else
  static constexpr bool supported = false;
#endif

  // The panels for the factors' structure, after each fresh factorisation
  // (the structure changes only there).  Allocates the work space.
  void plan(const klu_symbolic& symbolic, const klu_numeric& numeric);

  // KLU's klu_refactor with the same scaling (common.scale), for the values
  // ax of the matrix with pattern (ap, ai) that was factored, and
  // klu_rgrowth's reciprocal pivot growth in common.rgrowth, computed on the
  // way.  false: a pivot came out zero or a value of L is not finite (the
  // factors are then not to be used).
  bool refactor(const int* ap, const int* ai, const double* ax, klu_symbolic& symbolic,
                klu_numeric& numeric, klu_common& common);

  // The bytes of the plan and the work space.
  std::size_t bytes() const;

 private:
  // Panel p holds the columns first[p] .. first[p + 1] - 1 (block-local
  // numbering within its block) and, when wider than one, the rows j above
  // the panel used by any of its columns, rising, in
  // rows[row_starts[p] .. row_starts[p + 1]).
  std::vector<std::int32_t> first_;
  std::vector<std::int32_t> row_starts_;
  std::vector<std::int32_t> rows_;
  std::vector<std::int32_t> panel_block_;  // the block each panel is in
  std::vector<double> x_;                  // kPanelWidth values per row, zero between uses
  std::vector<std::int32_t> mark_;
  std::vector<double> row_scale_;          // the scale factors being put in pivot order
};

}  // namespace dae::detail
