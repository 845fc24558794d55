// LU factorisation with partial pivoting of a general square matrix, and the
// matching solves of A x = b and A^T x = b, as column-oriented elimination
// over the level-1 routines (lu/blas_level1.h, all with increment 1).  Each
// kernel is compiled in a baseline and an AVX2 form (lu/cpu_dispatch.h): the
// same operations in the same order, the column updates four elements to an
// instruction instead of two.

#include "dae/lu.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "common/one_based.h"
#include "lu/blas_level1.h"
#include "lu/cpu_dispatch.h"

namespace {

// True when the arithmetic rounds to nearest and neither flushes subnormal
// results to zero nor reads subnormal operands as zero: only then is
// y + (a zero) y itself for every y but -0 and a signalling NaN.
inline bool rounds_to_nearest_without_flushing() {
#if defined(__x86_64__)
  // MXCSR: rounding control in bits 13-14, flush-to-zero bit 15,
  // denormals-are-zero bit 6.
  return (_mm_getcsr() & 0xE040u) == 0;
#else
  return false;
#endif
}

// True when v(1 .. n) holds no -0 and no NaN.
inline bool free_of_negative_zero_and_nan(int32_t n, const double* v) {
  bool found = false;
  for (int32_t i = 0; i < n; ++i) {
    std::uint64_t bits;
    std::memcpy(&bits, v + i, sizeof bits);
    found |= (bits == 0x8000000000000000ULL) | (v[i] != v[i]);
  }
  return !found;
}

// y := alpha x + y as daxpy does it, except that a block of sixteen
// elements of x that are all zeros (of either sign) is passed over.  For a
// finite alpha each product there is a zero, and y(i) + a zero is y(i)
// whenever y(i) is neither -0 nor a signalling NaN (rounding to nearest):
// the bits of daxpy under those conditions, which the caller establishes.
// The factors of a narrow-banded matrix held in dense storage (pipeheat's)
// are mostly such blocks.  The n mod 16 elements outside the blocks are
// updated one by one, at the start of x (leading_rest, for a column of L,
// whose non-zeros stand at its top) or at its end (a column of U, whose
// non-zeros stand next to the diagonal), so that the blocks fall on the
// zeros.
inline void add_scaled_nonzero_blocks(int32_t n, double alpha, const double* __restrict x,
                                      double* __restrict y, bool leading_rest) {
  typedef double Values __attribute__((vector_size(4 * sizeof(double))));
  typedef unsigned long long Bits __attribute__((vector_size(4 * sizeof(double))));
  typedef unsigned long long Pair __attribute__((vector_size(2 * sizeof(double))));
  constexpr int32_t block = 16;
  if (alpha == 0.0) return;
  const int32_t rest = n % block;
  int32_t i = 0;
  if (leading_rest) {
    for (; i < rest; ++i) y[i] = y[i] + alpha * x[i];
  }
  const int32_t blocks_end = i + (n - rest);
  for (; i < blocks_end; i += block) {
    // The bits of the sixteen elements or-ed together: zeros all when, the
    // sign bit shifted out, nothing is left.
    Bits v0, v1, v2, v3;
    std::memcpy(&v0, x + i, sizeof v0);
    std::memcpy(&v1, x + i + 4, sizeof v1);
    std::memcpy(&v2, x + i + 8, sizeof v2);
    std::memcpy(&v3, x + i + 12, sizeof v3);
    const Bits four = (v0 | v1) | (v2 | v3);
    const Pair two = __builtin_shufflevector(four, four, 0, 1) |
                     __builtin_shufflevector(four, four, 2, 3);
    if (((two[0] | two[1]) << 1) == 0) continue;
    for (int32_t part = 0; part < block; part += 4) {
      Values xv, yv;
      std::memcpy(&xv, x + i + part, sizeof xv);
      std::memcpy(&yv, y + i + part, sizeof yv);
      yv = yv + alpha * xv;
      std::memcpy(y + i + part, &yv, sizeof yv);
    }
  }
  for (; i < n; ++i) y[i] = y[i] + alpha * x[i];
}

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
    if (order < 1) return;
    // Column updates may pass over blocks of zeros in the factors (see
    // add_scaled_nonzero_blocks) when that gives daxpy's bits: rounding to
    // nearest without flushing, and no -0 and no NaN in b.  No update
    // makes a new -0 then (a sum is -0 only when both terms are), nor a
    // signalling NaN, and a final x(k) is never updated again; a column
    // whose scalar is infinite or a NaN, whose products with zeros are
    // NaNs, is updated in full.
    const bool zeros_passed_over = rounds_to_nearest_without_flushing() &&
                                   free_of_negative_zero_and_nan(order, rhs);
    const auto update = [zeros_passed_over](int32_t length, double t, const double* x,
                                            double* y, bool leading_rest) {
      if (zeros_passed_over && std::isfinite(t)) {
        add_scaled_nonzero_blocks(length, t, x, y, leading_rest);
      } else {
        dae::blas::add_scaled(length, t, x, y);
      }
    };

    // A x = b.  Forward: apply the interchanges and L^-1 step by step.
    // Element k of b is carried from one step to the next as element k - 1
    // is in the backward pass below; the operations are those of daxpy.
    double carried = b(1);
    for (int32_t k = 1; k <= order - 1; ++k) {
      const int32_t l = pivot(k);
      double t = carried;
      if (l != k) {
        t = b(l);
        b(l) = carried;
      }
      b(k) = t;
      carried = b(k + 1);
      if (t == 0.0) continue;  // daxpy returns at once for a zero scalar
      carried = carried + t * a(k + 1, k);
      update(order - k - 1, t, a.at(k + 2, k), b.at(k + 2), true);
    }
    b(order) = carried;

    // Backward: U x = y, column by column.  Element k - 1 of each column
    // update is done first and carried to the next division, so that the
    // chain from one division to the next does not wait for the rest of
    // the update nor go through memory; the operations are those of daxpy.
    carried = b(order);
    for (int32_t k = order; k >= 2; --k) {
      const double x = carried / a(k, k);
      b(k) = x;
      const double t = -x;
      carried = b(k - 1);
      if (t == 0.0) continue;  // daxpy returns at once for a zero scalar
      carried = carried + t * a(k - 1, k);
      update(k - 2, t, a.at(1, k), b.at(1), false);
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
