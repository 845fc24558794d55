// LU factorisation with partial pivoting of a band matrix in band storage,
// and the matching solves of A x = b and A^T x = b.  The arithmetic is the
// dense elimination restricted to the band; rows 1 .. ML of each column hold
// the extra upper-triangle elements that row interchanges create.  Vector
// work goes through the BLAS level-1 routines, all with increment 1.

#include "dae/lu.h"

#include <algorithm>
#include <cstdint>

#include "common/one_based.h"
#include "lu/blas_level1.h"

extern "C" void band_factor(double* band, const int32_t* band_rows,
                            const int32_t* n, const int32_t* ml,
                            const int32_t* mu, int32_t* pivots,
                            int32_t* factor_status) {
  const int32_t order = *n;
  const int32_t lower = *ml;
  const int32_t upper = *mu;
  // Row r of column j of the band array.
  const dae::Matrix1<double> abd(band, *band_rows);
  const dae::Vector1<int32_t> pivot(pivots);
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

    // First band row of the largest magnitude among rows m .. m + lm.
    int32_t l = m + dae::blas::first_largest_offset(lm + 1, abd.at(m, k));
    pivot(k) = l + k - m;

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
    dae::blas::scale(lm, t, abd.at(m + 1, k));

    // Columns right of k up to the reach of the pivot rows chosen so far.
    ju = std::min(std::max(ju, upper + pivot(k)), order);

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
      // A zero in the pivot row leaves column j as it is: daxpy itself
      // returns at once for a zero scalar, so skipping the call changes no
      // bit.
      if (pivot_row_value == 0.0) continue;
      dae::blas::add_scaled(lm, pivot_row_value, abd.at(m + 1, k), abd.at(mm + 1, j));
    }
  }
  pivot(order) = order;
  if (abd(m, order) == 0.0) *factor_status = order;
}

extern "C" void band_solve(const double* band, const int32_t* band_rows,
                           const int32_t* n, const int32_t* ml,
                           const int32_t* mu, const int32_t* pivots,
                           double* rhs, const int32_t* transposed) {
  const int32_t order = *n;
  const int32_t lower = *ml;
  const int32_t upper = *mu;
  const dae::Matrix1<const double> abd(band, *band_rows);
  const dae::Vector1<const int32_t> pivot(pivots);
  const dae::Vector1<double> b(rhs);
  const int32_t m = lower + upper + 1;  // band row of the diagonal

  if (*transposed == 0) {
    // A x = b.  Forward: interchanges and L^-1; nothing to do without a
    // lower band.
    if (lower != 0) {
      for (int32_t k = 1; k <= order - 1; ++k) {
        const int32_t lm = std::min(lower, order - k);
        const int32_t l = pivot(k);
        const double t = b(l);
        if (l != k) {
          b(l) = b(k);
          b(k) = t;
        }
        dae::blas::add_scaled(lm, t, abd.at(m + 1, k), b.at(k + 1));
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
      dae::blas::add_scaled(lm, t, abd.at(la, k), b.at(lb));
    }
    return;
  }

  // A^T x = b.  First U^T y = b, one inner product per column.
  for (int32_t k = 1; k <= order; ++k) {
    const int32_t lm = std::min(k, m) - 1;
    const int32_t la = m - lm;
    const int32_t lb = k - lm;
    const double t = dae::blas::dot(lm, abd.at(la, k), b.at(lb));
    b(k) = (b(k) - t) / abd(m, k);
  }
  // Then the transposed multipliers and the interchanges in reverse order.
  if (lower != 0) {
    for (int32_t k = order - 1; k >= 1; --k) {
      const int32_t lm = std::min(lower, order - k);
      b(k) = b(k) + dae::blas::dot(lm, abd.at(m + 1, k), b.at(k + 1));
      const int32_t l = pivot(k);
      if (l != k) {
        const double t = b(l);
        b(l) = b(k);
        b(k) = t;
      }
    }
  }
}
