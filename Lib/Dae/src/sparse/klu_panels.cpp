// KLU's refactorisation in panels of columns (see klu_panels.h).
#include "sparse/klu_panels.h"

#include "lu/cpu_dispatch.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

// The layout of the factors read here is that of KLU 1.x: L and U of a
// block in one array of Units (doubles), column k of L at LUbx + Lip[k] as
// Llen[k] row indices (int), padded to whole Units, then as many values;
// likewise U above its diagonal, which is in Udiag.  With another version
// KluPanels::supported is false and the solver uses klu_refactor.

#define DAE_PANELS_FORM baseline
#include "sparse/klu_panels_refactor.inc"
#undef DAE_PANELS_FORM

namespace dae::detail {

#if DAE_HAVE_AVX2_FORM
namespace avx2 {
bool refactor(const PanelPlan& plan, const int* ap, const int* ai, const double* ax,
              klu_symbolic& symbolic, klu_numeric& numeric, klu_common& common);
}
#endif

namespace {
using baseline::Column;
using baseline::column_of;
using baseline::Unit;
constexpr int W = KluPanels::kPanelWidth;
}  // namespace

void KluPanels::plan(const klu_symbolic& symbolic, const klu_numeric& numeric) {
  first_.clear();
  row_starts_.assign(1, 0);
  rows_.clear();
  panel_block_.clear();
  const int n = symbolic.n;
  mark_.assign(static_cast<std::size_t>(n), -1);
  std::int32_t largest = 0;
  for (int block = 0; block < symbolic.nblocks; ++block) {
    const int k1 = symbolic.R[block];
    const int nk = symbolic.R[block + 1] - k1;
    largest = std::max(largest, nk);
    if (nk == 1) continue;
    Unit* lu = static_cast<Unit*>(numeric.LUbx[block]);
    const int* llen = numeric.Llen + k1;
    const int* uip = numeric.Uip + k1;
    const int* ulen = numeric.Ulen + k1;
    std::vector<std::int32_t> together;
    for (int start = 0; start < nk;) {
      // Grow the panel while its columns' updates from above it fill at
      // least half of the union (each panel update costs about one column's
      // update and a few operations more per row).
      together.clear();
      double exact = 0.0;
      double joint = 0.0;
      int width = 0;
      const int stamp = k1 + start;
      while (width < W && start + width < nk) {
        const Column u = column_of(lu, uip, ulen, start + width);
        double more_exact = 0.0;
        double more_joint = 0.0;
        for (int q = 0; q < u.length; ++q) {
          const int j = u.rows[q];
          if (j >= start) continue;
          const double work = llen[j];
          more_exact += work;
          if (mark_[j] != stamp) more_joint += work;
        }
        if (width > 0 && (width + 1) * (joint + more_joint) > 2.0 * (exact + more_exact)) break;
        for (int q = 0; q < u.length; ++q) {
          const int j = u.rows[q];
          if (j < start && mark_[j] != stamp) {
            mark_[j] = stamp;
            together.push_back(j);
          }
        }
        exact += more_exact;
        joint += more_joint;
        ++width;
      }
      // Narrow panels gain nothing: those columns go one by one.
      if (width < 4) width = 1;
      first_.push_back(k1 + start);
      panel_block_.push_back(block);
      if (width > 1) {
        std::sort(together.begin(), together.end());
        rows_.insert(rows_.end(), together.begin(), together.end());
      }
      row_starts_.push_back(static_cast<std::int32_t>(rows_.size()));
      // Marks are stamped with the panel's first column: a new start
      // leaves the old marks stale.
      start += width;
    }
  }
  first_.push_back(n);
  x_.assign(static_cast<std::size_t>(largest) * (W + 1), 0.0);
  row_scale_.assign(static_cast<std::size_t>(n), 0.0);
}

std::size_t KluPanels::bytes() const {
  return (first_.capacity() + row_starts_.capacity() + rows_.capacity() + panel_block_.capacity() +
          mark_.capacity()) * sizeof(std::int32_t) +
         (x_.capacity() + row_scale_.capacity()) * sizeof(double);
}

bool KluPanels::refactor(const int* ap, const int* ai, const double* ax, klu_symbolic& symbolic,
                         klu_numeric& numeric, klu_common& common) {
  const PanelPlan plan{first_.data(),       row_starts_.data(), rows_.data(),
                       panel_block_.data(), panel_block_.size(), x_.data(),
                       row_scale_.data()};
#if DAE_HAVE_AVX2_FORM
  if (simd::use_avx2()) return avx2::refactor(plan, ap, ai, ax, symbolic, numeric, common);
#endif
  return baseline::refactor(plan, ap, ai, ax, symbolic, numeric, common);
}

}  // namespace dae::detail
