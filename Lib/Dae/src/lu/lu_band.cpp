// LU factorisation with partial pivoting of a band matrix in band storage,
// and the matching solves of A x = b and A^T x = b.  The arithmetic is the
// dense elimination restricted to the band; rows 1 .. ML of each column hold
// the extra upper-triangle elements that row interchanges create.  Vector
// work goes through the BLAS level-1 routines, all with increment 1.

#include "dae/lu.h"

#include <cblas.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

// The elimination is written with band rows, columns and pivot indices
// counted from 1; these accessors are the only place that turns such a
// position into a C++ offset.  Row r of column j of a band array with
// band_rows rows per column is at (j - 1) * band_rows + (r - 1).
template <typename Real>
Real& element(Real* band, int32_t band_rows, int32_t r, int32_t j) {
  return band[static_cast<std::ptrdiff_t>(j - 1) * band_rows + (r - 1)];
}

// Position k of a vector counted from 1.
template <typename Value>
Value& entry(Value* vector, int32_t k) {
  return vector[k - 1];
}

}  // namespace

extern "C" void band_factor(double* band, const int32_t* band_rows,
                            const int32_t* n, const int32_t* ml,
                            const int32_t* mu, int32_t* pivots,
                            int32_t* factor_status) {
  const int32_t rows = *band_rows;
  const int32_t order = *n;
  const int32_t lower = *ml;
  const int32_t upper = *mu;
  auto abd = [band, rows](int32_t r, int32_t j) -> double& {
    return element(band, rows, r, j);
  };
  const int32_t m = lower + upper + 1;  // band row of the diagonal

  *factor_status = 0;

  // The fill-in rows of the first columns start as zeros.  Column j's rows
  // above m + 1 - j lie above row 1 of A and are left alone.
  for (int32_t j = upper + 2; j <= std::min(order, m) - 1; ++j) {
    for (int32_t r = m + 1 - j; r <= lower; ++r) abd(r, j) = 0.0;
  }

  int32_t jz = std::min(order, m) - 1;  // last column whose fill-in is cleared
  int32_t ju = 0;  // last column reached by any pivot row so far

  for (int32_t k = 1; k <= order - 1; ++k) {
    // The pivot row of this step reaches at most column k + m - 1: clear
    // that column's fill-in rows before any elimination writes to them.
    jz = jz + 1;
    if (jz <= order) {
      for (int32_t r = 1; r <= lower; ++r) abd(r, jz) = 0.0;
    }

    const int32_t lm = std::min(lower, order - k);  // elements below diagonal

    // First band row of the largest magnitude among rows m .. m + lm
    // (idamax counts from 0, so row m is offset 0).
    int32_t l = m + static_cast<int32_t>(cblas_idamax(lm + 1, &abd(m, k), 1));
    entry(pivots, k) = l + k - m;

    if (abd(l, k) == 0.0) {
      *factor_status = k;
      continue;
    }

    if (l != m) {
      const double t = abd(l, k);
      abd(l, k) = abd(m, k);
      abd(m, k) = t;
    }

    // Multipliers with their sign reversed, kept below the diagonal.
    const double t = -1.0 / abd(m, k);
    cblas_dscal(lm, t, &abd(m + 1, k), 1);

    // Columns right of k up to the reach of the pivot rows chosen so far.
    ju = std::min(std::max(ju, upper + entry(pivots, k)), order);

    // In column j, band rows l and mm hold A's rows pivots(k) and k.
    int32_t mm = m;
    for (int32_t j = k + 1; j <= ju; ++j) {
      l = l - 1;
      mm = mm - 1;
      const double pivot_row_value = abd(l, j);
      if (l != mm) {
        abd(l, j) = abd(mm, j);
        abd(mm, j) = pivot_row_value;
      }
      cblas_daxpy(lm, pivot_row_value, &abd(m + 1, k), 1, &abd(mm + 1, j), 1);
    }
  }
  entry(pivots, order) = order;
  if (abd(m, order) == 0.0) *factor_status = order;
}

extern "C" void band_solve(const double* band, const int32_t* band_rows,
                           const int32_t* n, const int32_t* ml,
                           const int32_t* mu, const int32_t* pivots,
                           double* rhs, const int32_t* transposed) {
  const int32_t rows = *band_rows;
  const int32_t order = *n;
  const int32_t lower = *ml;
  const int32_t upper = *mu;
  auto abd = [band, rows](int32_t r, int32_t j) -> const double& {
    return element(band, rows, r, j);
  };
  auto b = [rhs](int32_t k) -> double& { return entry(rhs, k); };
  const int32_t m = lower + upper + 1;  // band row of the diagonal

  if (*transposed == 0) {
    // A x = b.  Forward: interchanges and L^-1; nothing to do without a
    // lower band.
    if (lower != 0) {
      for (int32_t k = 1; k <= order - 1; ++k) {
        const int32_t lm = std::min(lower, order - k);
        const int32_t l = entry(pivots, k);
        const double t = b(l);
        if (l != k) {
          b(l) = b(k);
          b(k) = t;
        }
        cblas_daxpy(lm, t, &abd(m + 1, k), 1, &b(k + 1), 1);
      }
    }
    // Backward: U x = y over the lm elements of U above the diagonal of
    // column k.
    for (int32_t k = order; k >= 1; --k) {
      b(k) = b(k) / abd(m, k);
      const int32_t lm = std::min(k, m) - 1;
      const int32_t la = m - lm;
      const int32_t lb = k - lm;
      const double t = -b(k);
      cblas_daxpy(lm, t, &abd(la, k), 1, &b(lb), 1);
    }
    return;
  }

  // A^T x = b.  First U^T y = b, one inner product per column.
  for (int32_t k = 1; k <= order; ++k) {
    const int32_t lm = std::min(k, m) - 1;
    const int32_t la = m - lm;
    const int32_t lb = k - lm;
    const double t = cblas_ddot(lm, &abd(la, k), 1, &b(lb), 1);
    b(k) = (b(k) - t) / abd(m, k);
  }
  // Then the transposed multipliers and the interchanges in reverse order.
  if (lower != 0) {
    for (int32_t k = order - 1; k >= 1; --k) {
      const int32_t lm = std::min(lower, order - k);
      b(k) = b(k) + cblas_ddot(lm, &abd(m + 1, k), 1, &b(k + 1), 1);
      const int32_t l = entry(pivots, k);
      if (l != k) {
        const double t = b(l);
        b(l) = b(k);
        b(k) = t;
      }
    }
  }
}
