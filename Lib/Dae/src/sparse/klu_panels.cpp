// KLU's refactorisation in panels of columns (see klu_panels.h).
#include "sparse/klu_panels.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

// The layout of the factors read below is that of KLU 1.x: L and U of a
// block in one array of Units (doubles), column k of L at LUbx + Lip[k] as
// Llen[k] row indices (int), padded to whole Units, then as many values;
// likewise U above its diagonal, which is in Udiag.
#if !defined(KLU_MAIN_VERSION) || KLU_MAIN_VERSION != 1
#error "the panel refactorisation reads the factors in the layout of KLU 1.x"
#endif

namespace dae::detail {

namespace {

using Unit = double;

struct Column {
  const int* rows;
  double* values;
  int length;
};

Column column_of(Unit* lu, const int* starts, const int* lengths, int k) {
  Unit* at = lu + starts[k];
  const int length = lengths[k];
  const std::size_t index_units =
      (static_cast<std::size_t>(length) * sizeof(int) + sizeof(Unit) - 1) / sizeof(Unit);
  return {reinterpret_cast<const int*>(at), reinterpret_cast<double*>(at + index_units), length};
}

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
  double* rs = numeric.Rs;
  if (common.scale > 0) {
    if (klu_scale(common.scale, symbolic.n, const_cast<int*>(ap), const_cast<int*>(ai),
                  const_cast<double*>(ax), rs, nullptr, &common) == 0) {
      return false;
    }
  } else {
    rs = nullptr;
  }
  const int* q_of = symbolic.Q;
  const int* pinv = numeric.Pinv;
  double* udiag = static_cast<double*>(numeric.Udiag);
  double* offx = static_cast<double*>(numeric.Offx);
  const int nzoff = symbolic.nzoff;
  int poff = 0;
  double largest_l = 0.0;
  // The reciprocal pivot growth, as klu_rgrowth computes it: over the
  // columns of the blocks larger than one, the least ratio of the largest
  // scaled entry of A in the block to the largest of U (with its diagonal),
  // and at most 1.
  double growth = 1.0;
  const auto grow = [&growth](double largest_a, double largest_u) {
    if (largest_u != 0.0) growth = std::min(growth, largest_a / largest_u);
  };
  const auto scaled = [rs](double v, int row) { return rs == nullptr ? v : v / rs[row]; };

  // Singletons: the diagonal and the entries off the diagonal blocks.
  std::size_t panel = 0;
  const std::size_t panels = panel_block_.size();
  for (int block = 0; block < symbolic.nblocks; ++block) {
    const int k1 = symbolic.R[block];
    const int nk = symbolic.R[block + 1] - k1;
    if (nk == 1) {
      double s = 0.0;
      const int col = q_of[k1];
      for (int p = ap[col]; p < ap[col + 1]; ++p) {
        const int row = ai[p];
        if (pinv[row] - k1 < 0 && poff < nzoff) {
          offx[poff++] = scaled(ax[p], row);
        } else {
          s = scaled(ax[p], row);
        }
      }
      if (s == 0.0 || !std::isfinite(s)) return false;
      udiag[k1] = s;
      continue;
    }
    Unit* lu = static_cast<Unit*>(numeric.LUbx[block]);
    const int* lip = numeric.Lip + k1;
    const int* llen = numeric.Llen + k1;
    const int* uip = numeric.Uip + k1;
    const int* ulen = numeric.Ulen + k1;
    double* x1 = x_.data();                                   // one column: nk values
    double* xw = x_.data() + static_cast<std::size_t>(nk);    // a panel: W per row
    for (; panel < panels && panel_block_[panel] == block; ++panel) {
      const int start = first_[panel] - k1;
      const int end = first_[panel + 1] - k1 < nk ? first_[panel + 1] - k1 : nk;
      const int width = end - start;
      if (width == 1) {
        // As KLU does: scatter, update in U's order, gather.
        const int k = start;
        const int col = q_of[k + k1];
        double largest_a = 0.0;
        double largest_u = 0.0;
        for (int p = ap[col]; p < ap[col + 1]; ++p) {
          const int row = ai[p];
          const int r = pinv[row] - k1;
          if (r < 0 && poff < nzoff) {
            offx[poff++] = scaled(ax[p], row);
          } else {
            x1[r] = scaled(ax[p], row);
            largest_a = std::max(largest_a, std::fabs(x1[r]));
          }
        }
        const Column u = column_of(lu, uip, ulen, k);
        for (int q = 0; q < u.length; ++q) {
          const int j = u.rows[q];
          const double ujk = x1[j];
          x1[j] = 0.0;
          u.values[q] = ujk;
          largest_u = std::max(largest_u, std::fabs(ujk));
          const Column l = column_of(lu, lip, llen, j);
          for (int p = 0; p < l.length; ++p) x1[l.rows[p]] -= l.values[p] * ujk;
        }
        const double ukk = x1[k];
        x1[k] = 0.0;
        if (ukk == 0.0 || !std::isfinite(ukk)) {
          const Column l = column_of(lu, lip, llen, k);
          for (int p = 0; p < l.length; ++p) x1[l.rows[p]] = 0.0;
          return false;
        }
        udiag[k + k1] = ukk;
        grow(largest_a, std::max(largest_u, std::fabs(ukk)));
        const Column l = column_of(lu, lip, llen, k);
        for (int p = 0; p < l.length; ++p) {
          const int i = l.rows[p];
          const double v = x1[i] / ukk;
          l.values[p] = v;
          if (!(std::fabs(v) <= largest_l)) largest_l = std::fabs(v);  // NaN too
          x1[i] = 0.0;
        }
        continue;
      }
      // Scatter the panel's columns, W values per row.
      double largest_a[W] = {};
      for (int c = 0; c < width; ++c) {
        const int col = q_of[start + c + k1];
        for (int p = ap[col]; p < ap[col + 1]; ++p) {
          const int row = ai[p];
          const int r = pinv[row] - k1;
          if (r < 0 && poff < nzoff) {
            offx[poff++] = scaled(ax[p], row);
          } else {
            const double v = scaled(ax[p], row);
            xw[static_cast<std::size_t>(r) * W + c] = v;
            largest_a[c] = std::max(largest_a[c], std::fabs(v));
          }
        }
      }
      // The updates from the columns above the panel, rising: each L(:, j)
      // once for all its columns (zero for those that do not use it).
      for (std::int32_t t = row_starts_[panel]; t < row_starts_[panel + 1]; ++t) {
        const int j = rows_[t];
        double u[W];
        double* xj = xw + static_cast<std::size_t>(j) * W;
        for (int c = 0; c < W; ++c) u[c] = xj[c];
        const Column l = column_of(lu, lip, llen, j);
        for (int p = 0; p < l.length; ++p) {
          double* xr = xw + static_cast<std::size_t>(l.rows[p]) * W;
          const double lv = l.values[p];
          for (int c = 0; c < W; ++c) xr[c] -= lv * u[c];
        }
      }
      // Then each column in turn: the updates from the panel's own columns
      // before it, and its U and L.
      bool regular = true;
      for (int c = 0; c < width && regular; ++c) {
        const int k = start + c;
        const Column u = column_of(lu, uip, ulen, k);
        for (int q = 0; q < u.length; ++q) {
          const int j = u.rows[q];
          if (j < start) continue;
          const double ujk = xw[static_cast<std::size_t>(j) * W + c];
          const Column l = column_of(lu, lip, llen, j);
          for (int p = 0; p < l.length; ++p) {
            xw[static_cast<std::size_t>(l.rows[p]) * W + c] -= l.values[p] * ujk;
          }
        }
        double largest_u = 0.0;
        for (int q = 0; q < u.length; ++q) {
          const double v = xw[static_cast<std::size_t>(u.rows[q]) * W + c];
          u.values[q] = v;
          largest_u = std::max(largest_u, std::fabs(v));
        }
        const double ukk = xw[static_cast<std::size_t>(k) * W + c];
        if (ukk == 0.0 || !std::isfinite(ukk)) {
          regular = false;
          break;
        }
        udiag[k + k1] = ukk;
        grow(largest_a[c], std::max(largest_u, std::fabs(ukk)));
        const Column l = column_of(lu, lip, llen, k);
        for (int p = 0; p < l.length; ++p) {
          const double v = xw[static_cast<std::size_t>(l.rows[p]) * W + c] / ukk;
          l.values[p] = v;
          if (!(std::fabs(v) <= largest_l)) largest_l = std::fabs(v);  // NaN too
        }
      }
      // Every row the panel touched is in the pattern of one of its
      // columns: clear those, all W values.
      for (int c = 0; c < width; ++c) {
        const int k = start + c;
        const Column u = column_of(lu, uip, ulen, k);
        for (int q = 0; q < u.length; ++q) {
          std::fill_n(xw + static_cast<std::size_t>(u.rows[q]) * W, W, 0.0);
        }
        std::fill_n(xw + static_cast<std::size_t>(k) * W, W, 0.0);
        const Column l = column_of(lu, lip, llen, k);
        for (int p = 0; p < l.length; ++p) {
          std::fill_n(xw + static_cast<std::size_t>(l.rows[p]) * W, W, 0.0);
        }
      }
      if (!regular) return false;
    }
  }
  // The solve takes the scale factors in pivot order, as KLU leaves them.
  if (rs != nullptr) {
    const int n = symbolic.n;
    for (int k = 0; k < n; ++k) row_scale_[k] = rs[numeric.Pnum[k]];
    std::copy_n(row_scale_.data(), n, rs);
  }
  common.rgrowth = growth;
  // An overflow or a NaN in L: the old pivots no longer serve.
  return largest_l <= std::numeric_limits<double>::max();
}

}  // namespace dae::detail
