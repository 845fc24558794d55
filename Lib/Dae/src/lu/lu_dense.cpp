// LU factorisation with partial pivoting of a general square matrix, and the
// matching solves of A x = b and A^T x = b, as column-oriented elimination
// over the level-1 routines (lu/blas_level1.h, all with increment 1).  Each
// kernel is compiled in a baseline and an AVX2 form (lu/cpu_dispatch.h): the
// same operations in the same order, the column updates four elements to an
// instruction instead of two.

#include "dae/lu.h"

#include <cstdint>

#include "common/one_based.h"
#include "lu/blas_level1.h"
#include "lu/cpu_dispatch.h"

namespace {

DAE_ALWAYS_INLINE void factor(double* matrix, int32_t leading_dim, int32_t order,
                              int32_t* pivots, int32_t* factor_status) {
  const dae::Matrix1<double> a(matrix, leading_dim);
  const dae::Vector1<int32_t> pivot(pivots);

  *factor_status = 0;
  for (int32_t k = 1; k <= order - 1; ++k) {
    // First row of the largest magnitude in column k, rows k .. n.
    const int32_t rows_below = order - k;
    const int32_t l = k + dae::blas::first_largest_offset(rows_below + 1, a.at(k, k));
    pivot(k) = l;

    // An exactly zero pivot: the whole column is zero from row k down, so
    // there is nothing to eliminate; remember the step and go on.
    if (a(l, k) == 0.0) {
      *factor_status = k;
      continue;
    }

    if (l != k) {
      const double t = a(l, k);
      a(l, k) = a(k, k);
      a(k, k) = t;
    }

    // Multipliers with their sign reversed, kept below the diagonal.
    const double t = -1.0 / a(k, k);
    dae::blas::scale(rows_below, t, a.at(k + 1, k));

    // Row elimination, column by column.
    for (int32_t j = k + 1; j <= order; ++j) {
      const double pivot_row_value = a(l, j);
      if (l != k) {
        a(l, j) = a(k, j);
        a(k, j) = pivot_row_value;
      }
      // A zero in the pivot row leaves column j as it is: daxpy itself
      // returns at once for a zero scalar, so skipping the call changes no
      // bit, and sparse matrices (pipeheat's is tridiagonal) have mostly
      // such columns.
      if (pivot_row_value == 0.0) continue;
      dae::blas::add_scaled(rows_below, pivot_row_value, a.at(k + 1, k), a.at(k + 1, j));
    }
  }
  pivot(order) = order;
  if (a(order, order) == 0.0) *factor_status = order;
}

DAE_ALWAYS_INLINE void solve(const double* matrix, int32_t leading_dim, int32_t order,
                             const int32_t* pivots, double* rhs, bool transposed) {
  const dae::Matrix1<const double> a(matrix, leading_dim);
  const dae::Vector1<const int32_t> pivot(pivots);
  const dae::Vector1<double> b(rhs);

  if (!transposed) {
    // A x = b.  Forward: apply the interchanges and L^-1 step by step.
    for (int32_t k = 1; k <= order - 1; ++k) {
      const int32_t l = pivot(k);
      const double t = b(l);
      if (l != k) {
        b(l) = b(k);
        b(k) = t;
      }
      dae::blas::add_scaled(order - k, t, a.at(k + 1, k), b.at(k + 1));
    }
    // Backward: U x = y, column by column.  Element k - 1 of each column
    // update is done first and carried to the next division, so that the
    // chain from one division to the next does not wait for the rest of
    // the update nor go through memory; the operations are those of daxpy.
    if (order < 1) return;
    double carried = b(order);
    for (int32_t k = order; k >= 2; --k) {
      const double x = carried / a(k, k);
      b(k) = x;
      const double t = -x;
      carried = b(k - 1);
      if (t == 0.0) continue;  // daxpy returns at once for a zero scalar
      carried = carried + t * a(k - 1, k);
      dae::blas::add_scaled(k - 2, t, a.at(1, k), b.at(1));
    }
    b(1) = carried / a(1, 1);
    return;
  }

  // A^T x = b.  First U^T y = b, one inner product per column.
  for (int32_t k = 1; k <= order; ++k) {
    const double t = dae::blas::dot(k - 1, a.at(1, k), b.at(1));
    b(k) = (b(k) - t) / a(k, k);
  }
  // Then the transposed multipliers and the interchanges in reverse order.
  for (int32_t k = order - 1; k >= 1; --k) {
    b(k) = b(k) + dae::blas::dot(order - k, a.at(k + 1, k), b.at(k + 1));
    const int32_t l = pivot(k);
    if (l != k) {
      const double t = b(l);
      b(l) = b(k);
      b(k) = t;
    }
  }
}

#if DAE_HAVE_AVX2_FORM
DAE_AVX2_FORM void factor_avx2(double* matrix, int32_t leading_dim, int32_t order,
                               int32_t* pivots, int32_t* factor_status) {
  factor(matrix, leading_dim, order, pivots, factor_status);
}
DAE_AVX2_FORM void solve_avx2(const double* matrix, int32_t leading_dim, int32_t order,
                              const int32_t* pivots, double* rhs, bool transposed) {
  solve(matrix, leading_dim, order, pivots, rhs, transposed);
}
#endif

}  // namespace

extern "C" void dense_factor(double* matrix, const int32_t* leading_dim,
                             const int32_t* n, int32_t* pivots,
                             int32_t* factor_status) {
#if DAE_HAVE_AVX2_FORM
  if (dae::simd::use_avx2()) {
    factor_avx2(matrix, *leading_dim, *n, pivots, factor_status);
    return;
  }
#endif
  factor(matrix, *leading_dim, *n, pivots, factor_status);
}

extern "C" void dense_solve(const double* matrix, const int32_t* leading_dim,
                            const int32_t* n, const int32_t* pivots,
                            double* rhs, const int32_t* transposed) {
#if DAE_HAVE_AVX2_FORM
  if (dae::simd::use_avx2()) {
    solve_avx2(matrix, *leading_dim, *n, pivots, rhs, *transposed != 0);
    return;
  }
#endif
  solve(matrix, *leading_dim, *n, pivots, rhs, *transposed != 0);
}
