// LU factorisation with partial pivoting of a general square matrix, and the
// matching solves of A x = b and A^T x = b, as column-oriented elimination
// over the BLAS level-1 routines (all with increment 1).

#include "dae/lu.h"

#include <cblas.h>

#include <cstddef>
#include <cstdint>

namespace {

// The elimination is written with rows, columns and pivot indices counted
// from 1; these accessors are the only place that turns such a position into
// a C++ offset.  Element (i, j) of a column-major matrix with leading
// dimension ld is at (j - 1) * ld + (i - 1).
template <typename Real>
Real& element(Real* matrix, int32_t ld, int32_t i, int32_t j) {
  return matrix[static_cast<std::ptrdiff_t>(j - 1) * ld + (i - 1)];
}

// Position k of a vector counted from 1.
template <typename Value>
Value& entry(Value* vector, int32_t k) {
  return vector[k - 1];
}

}  // namespace

extern "C" void dense_factor(double* matrix, const int32_t* leading_dim,
                             const int32_t* n, int32_t* pivots,
                             int32_t* factor_status) {
  const int32_t ld = *leading_dim;
  const int32_t order = *n;
  auto a = [matrix, ld](int32_t i, int32_t j) -> double& {
    return element(matrix, ld, i, j);
  };

  *factor_status = 0;
  for (int32_t k = 1; k <= order - 1; ++k) {
    // First row of the largest magnitude in column k, rows k .. n (idamax
    // counts from 0, so row k is offset 0).
    const int32_t rows_below = order - k;
    const int32_t l =
        k + static_cast<int32_t>(cblas_idamax(rows_below + 1, &a(k, k), 1));
    entry(pivots, k) = l;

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
    cblas_dscal(rows_below, t, &a(k + 1, k), 1);

    // Row elimination, column by column.
    for (int32_t j = k + 1; j <= order; ++j) {
      const double pivot_row_value = a(l, j);
      if (l != k) {
        a(l, j) = a(k, j);
        a(k, j) = pivot_row_value;
      }
      cblas_daxpy(rows_below, pivot_row_value, &a(k + 1, k), 1, &a(k + 1, j),
                  1);
    }
  }
  entry(pivots, order) = order;
  if (a(order, order) == 0.0) *factor_status = order;
}

extern "C" void dense_solve(const double* matrix, const int32_t* leading_dim,
                            const int32_t* n, const int32_t* pivots,
                            double* rhs, const int32_t* transposed) {
  const int32_t ld = *leading_dim;
  const int32_t order = *n;
  auto a = [matrix, ld](int32_t i, int32_t j) -> const double& {
    return element(matrix, ld, i, j);
  };
  auto b = [rhs](int32_t k) -> double& { return entry(rhs, k); };

  if (*transposed == 0) {
    // A x = b.  Forward: apply the interchanges and L^-1 step by step.
    for (int32_t k = 1; k <= order - 1; ++k) {
      const int32_t l = entry(pivots, k);
      const double t = b(l);
      if (l != k) {
        b(l) = b(k);
        b(k) = t;
      }
      cblas_daxpy(order - k, t, &a(k + 1, k), 1, &b(k + 1), 1);
    }
    // Backward: U x = y, column by column.
    for (int32_t k = order; k >= 1; --k) {
      b(k) = b(k) / a(k, k);
      const double t = -b(k);
      cblas_daxpy(k - 1, t, &a(1, k), 1, &b(1), 1);
    }
    return;
  }

  // A^T x = b.  First U^T y = b, one inner product per column.
  for (int32_t k = 1; k <= order; ++k) {
    const double t = cblas_ddot(k - 1, &a(1, k), 1, &b(1), 1);
    b(k) = (b(k) - t) / a(k, k);
  }
  // Then the transposed multipliers and the interchanges in reverse order.
  for (int32_t k = order - 1; k >= 1; --k) {
    b(k) = b(k) + cblas_ddot(order - k, &a(k + 1, k), 1, &b(k + 1), 1);
    const int32_t l = entry(pivots, k);
    if (l != k) {
      const double t = b(l);
      b(l) = b(k);
      b(k) = t;
    }
  }
}
