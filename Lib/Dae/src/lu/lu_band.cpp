// LU factorisation with partial pivoting of a band matrix in band storage,
// and the matching solves of A x = b and A^T x = b.  The arithmetic is the
// dense elimination restricted to the band; rows 1 .. ML of each column hold
// the extra upper-triangle elements that row interchanges create.
//
// The general path works over the level-1 routines (lu/blas_level1.h).  The
// tridiagonal path (ML = MU = 1, N >= 3) does the same operations on the
// same operands in the same order, but carries the values that one
// elimination step hands to the next in registers instead of storing and
// reloading them, and knows the lengths (1 or 2) of its vector operations.
// The fixed-width paths (ML = MU = 2 .. 5, and ML = 2 with MU = 3) do the
// same for their widths: see factor_fixed.

#include "dae/lu.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "common/one_based.h"
#include "lu/band_paths.h"
#include "lu/blas_level1.h"
#include "lu/cpu_dispatch.h"

namespace {

using dae::lu::BandShape;

DAE_ALWAYS_INLINE void factor_general(double* band, BandShape shape, int32_t* pivots,
                                      int32_t* factor_status) {
  const int32_t order = shape.n;
  const int32_t lower = shape.ml;
  const int32_t upper = shape.mu;
  // Row r of column j of the band array.
  const dae::Matrix1<double> abd(band, shape.band_rows);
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

DAE_ALWAYS_INLINE void solve_general(const double* band, BandShape shape, const int32_t* pivots,
                                     double* rhs, bool transposed) {
  const int32_t order = shape.n;
  const int32_t lower = shape.ml;
  const int32_t upper = shape.mu;
  const dae::Matrix1<const double> abd(band, shape.band_rows);
  const dae::Vector1<const int32_t> pivot(pivots);
  const dae::Vector1<double> b(rhs);
  const int32_t m = lower + upper + 1;  // band row of the diagonal

  if (!transposed) {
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

#if DAE_HAVE_AVX2_FORM
DAE_AVX2_FORM void factor_general_avx2(double* band, BandShape shape, int32_t* pivots,
                                       int32_t* factor_status) {
  factor_general(band, shape, pivots, factor_status);
}
DAE_AVX2_FORM void solve_general_avx2(const double* band, BandShape shape,
                                      const int32_t* pivots, double* rhs, bool transposed) {
  solve_general(band, shape, pivots, rhs, transposed);
}
#endif

// The general path for fixed widths ML = L, MU = U.  Where the band is whole
// (N - k >= L in the factorisation, N - k >= L forward and k > L + U
// backward in the solve) the vector operations have their full, known
// lengths, and the values one step hands to the next stay in registers: the
// factorisation carries the pivot column of step k + 1 as step k's update
// of column k + 1 left it, and the multipliers of step k through all its
// column updates; the solve carries the window of b that the next steps
// update.  Each operation is the general path's, on the same operands in the
// same order; the steps near the end of the band run the general code.
template <int L, int U>
DAE_ALWAYS_INLINE void factor_fixed(double* band, BandShape shape, int32_t* pivots,
                                    int32_t* factor_status) {
  constexpr int32_t m = L + U + 1;  // band row of the diagonal
  constexpr int32_t d = m - 1;      // its offset in a column
  const int32_t order = shape.n;
  const std::int64_t ld = shape.band_rows;
  const auto column = [band, ld](int32_t j) { return band + (j - 1) * ld; };
  *factor_status = 0;

  for (int32_t j = U + 2; j <= std::min(order, m) - 1; ++j) {
    for (int32_t r = m + 1 - j; r <= L; ++r) column(j)[r - 1] = 0.0;
  }
  int32_t jz = std::min(order, m) - 1;
  int32_t ju = 0;

  double carry[L + 1];     // rows m .. m + L of column k, when carried
  bool carried = false;
  int32_t k = 1;
  for (; k <= order - 1 && order - k >= L; ++k) {
    jz = jz + 1;
    if (jz <= order) {
      double* const cz = column(jz);
      for (int32_t r = 0; r < L; ++r) cz[r] = 0.0;
    }
    double* const ck = column(k);
    double c[L + 1];
    for (int i = 0; i <= L; ++i) c[i] = carried ? carry[i] : ck[d + i];
    carried = false;

    int32_t p = 0;
    double largest = std::fabs(c[0]);
    for (int i = 1; i <= L; ++i) {
      const double magnitude = std::fabs(c[i]);
      if (magnitude > largest) {
        p = i;
        largest = magnitude;
      }
    }
    pivots[k - 1] = k + p;
    double pivot_value = c[0];
    for (int i = 1; i <= L; ++i) {
      if (i == p) pivot_value = c[i];
    }
    if (pivot_value == 0.0) {
      *factor_status = k;
      continue;
    }
    if (p != 0) {
      ck[d + p] = c[0];
      for (int i = 1; i <= L; ++i) {
        if (i == p) c[i] = c[0];
      }
      c[0] = pivot_value;
      ck[d] = pivot_value;
    }
    const double t = -1.0 / pivot_value;
    if (t != 1.0) {
      for (int i = 1; i <= L; ++i) c[i] = t * c[i];
    }
    for (int i = 1; i <= L; ++i) ck[d + i] = c[i];

    ju = std::min(std::max(ju, U + k + p), order);
    int32_t l = d + p;  // offsets of band rows l and mm of the general path
    int32_t mm = d;
    for (int32_t j = k + 1; j <= ju; ++j) {
      l = l - 1;
      mm = mm - 1;
      double* const cj = column(j);
      const double pivot_row_value = cj[l];
      if (l != mm) {
        cj[l] = cj[mm];
        cj[mm] = pivot_row_value;
      }
      if (j == k + 1) {
        // Rows m .. m + L of column k + 1 are the next step's pivot column.
        double w[L + 1];
        for (int i = 0; i <= L; ++i) w[i] = cj[d + i];
        if (pivot_row_value != 0.0) {
          for (int i = 0; i < L; ++i) w[i] = w[i] + pivot_row_value * c[i + 1];
          for (int i = 0; i < L; ++i) cj[d + i] = w[i];
        }
        for (int i = 0; i <= L; ++i) carry[i] = w[i];
        carried = true;
        continue;
      }
      if (pivot_row_value == 0.0) continue;
      double* const y = cj + mm + 1;
      for (int i = 0; i < L; ++i) y[i] = y[i] + pivot_row_value * c[i + 1];
    }
  }

  // The last steps, where fewer than L rows lie below the diagonal.
  const dae::Matrix1<double> abd(band, shape.band_rows);
  for (; k <= order - 1; ++k) {
    jz = jz + 1;
    if (jz <= order) {
      for (int32_t r = 1; r <= L; ++r) abd(r, jz) = 0.0;
    }
    const int32_t lm = std::min(L, order - k);
    int32_t l = m + dae::blas::first_largest_offset(lm + 1, abd.at(m, k));
    pivots[k - 1] = l + k - m;
    if (abd(l, k) == 0.0) {
      *factor_status = k;
      continue;
    }
    if (l != m) {
      const double t = abd(l, k);
      abd(l, k) = abd(m, k);
      abd(m, k) = t;
    }
    const double t = -1.0 / abd(m, k);
    dae::blas::scale(lm, t, abd.at(m + 1, k));
    ju = std::min(std::max(ju, U + pivots[k - 1]), order);
    int32_t mm = m;
    for (int32_t j = k + 1; j <= ju; ++j) {
      l = l - 1;
      mm = mm - 1;
      const double pivot_row_value = abd(l, j);
      if (l != mm) {
        abd(l, j) = abd(mm, j);
        abd(mm, j) = pivot_row_value;
      }
      if (pivot_row_value == 0.0) continue;
      dae::blas::add_scaled(lm, pivot_row_value, abd.at(m + 1, k), abd.at(mm + 1, j));
    }
  }
  pivots[order - 1] = order;
  if (abd(m, order) == 0.0) *factor_status = order;
}

// A x = b for fixed widths (the transposed solve takes the general path).
template <int L, int U>
DAE_ALWAYS_INLINE void solve_fixed(const double* band, BandShape shape, const int32_t* pivots,
                                   double* rhs) {
  constexpr int32_t m = L + U + 1;
  constexpr int32_t d = m - 1;
  constexpr int32_t w_len = L + U;  // elements of U above the diagonal
  const int32_t order = shape.n;
  const std::int64_t ld = shape.band_rows;
  const auto column = [band, ld](int32_t j) { return band + (j - 1) * ld; };
  double* const b = rhs - 1;  // b[k] = b(k)

  // Forward: w[i] = b(k + i) while the band below the diagonal is whole.
  int32_t k = 1;
  if (order - 1 >= L) {
    double w[L + 1];
    for (int i = 0; i <= L; ++i) w[i] = b[1 + i];
    for (; k <= order - L; ++k) {
      const double* const ck = column(k);
      const int32_t q = pivots[k - 1] - k;
      double t = w[0];
      for (int i = 1; i <= L; ++i) {
        if (i == q) t = w[i];
      }
      if (q != 0) {
        for (int i = 1; i <= L; ++i) {
          if (i == q) w[i] = w[0];
        }
      }
      b[k] = t;
      if (t != 0.0) {
        for (int i = 1; i <= L; ++i) w[i] = w[i] + t * ck[d + i];
      }
      for (int i = 0; i < L; ++i) w[i] = w[i + 1];
      if (k + 1 + L <= order) w[L] = b[k + 1 + L];
    }
    for (int i = 0; i < L; ++i) b[k + i] = w[i];
  }
  for (; k <= order - 1; ++k) {
    const int32_t lm = std::min(L, order - k);
    const int32_t l = pivots[k - 1];
    const double t = b[l];
    if (l != k) {
      b[l] = b[k];
      b[k] = t;
    }
    dae::blas::add_scaled(lm, t, column(k) + d + 1, b + k + 1);
  }

  // Backward: w[i] = b(k - w_len + i) for i < w_len, w[w_len] = b(k), while
  // column k holds w_len elements of U above the diagonal (k >= m).
  k = order;
  if (order >= m) {
    double w[w_len + 1];
    for (int i = 0; i <= w_len; ++i) w[i] = b[order - w_len + i];
    for (; k >= m; --k) {
      const double* const ck = column(k);
      const double x = w[w_len] / ck[d];
      b[k] = x;
      const double t = -x;
      if (t != 0.0) {
        for (int i = 0; i < w_len; ++i) w[i] = w[i] + t * ck[i];
      }
      for (int i = w_len; i > 0; --i) w[i] = w[i - 1];
      if (k - w_len - 1 >= 1) w[0] = b[k - w_len - 1];
    }
    for (int i = 1; i <= w_len; ++i) b[k - w_len + i] = w[i];
  }
  for (; k >= 1; --k) {
    b[k] = b[k] / column(k)[d];
    const int32_t lm = std::min(k, m) - 1;
    const double t = -b[k];
    dae::blas::add_scaled(lm, t, column(k) + (m - lm) - 1, b + (k - lm));
  }
}

#define DAE_FIXED_WIDTHS(X) X(2, 2) X(3, 3) X(4, 4) X(5, 5) X(2, 3)

#define DAE_FIXED_FORMS(L, U)                                                              \
  void factor_fixed_##L##_##U(double* band, BandShape shape, int32_t* pivots,              \
                              int32_t* factor_status) {                                    \
    factor_fixed<L, U>(band, shape, pivots, factor_status);                                \
  }                                                                                        \
  void solve_fixed_##L##_##U(const double* band, BandShape shape, const int32_t* pivots,   \
                             double* rhs) {                                                \
    solve_fixed<L, U>(band, shape, pivots, rhs);                                           \
  }
DAE_FIXED_WIDTHS(DAE_FIXED_FORMS)
#undef DAE_FIXED_FORMS

#if DAE_HAVE_AVX2_FORM
#define DAE_FIXED_FORMS(L, U)                                                              \
  DAE_AVX2_FORM void factor_fixed_avx2_##L##_##U(double* band, BandShape shape,            \
                                                 int32_t* pivots, int32_t* factor_status) { \
    factor_fixed<L, U>(band, shape, pivots, factor_status);                                \
  }                                                                                        \
  DAE_AVX2_FORM void solve_fixed_avx2_##L##_##U(const double* band, BandShape shape,       \
                                                const int32_t* pivots, double* rhs) {      \
    solve_fixed<L, U>(band, shape, pivots, rhs);                                           \
  }
DAE_FIXED_WIDTHS(DAE_FIXED_FORMS)
#undef DAE_FIXED_FORMS
#endif

using FactorPath = void (*)(double*, BandShape, int32_t*, int32_t*);
using SolvePath = void (*)(const double*, BandShape, const int32_t*, double*);

// The fixed-width forms for shape, or nulls when its widths have none.
struct FixedPaths {
  FactorPath factor = nullptr;
  SolvePath solve = nullptr;
};

FixedPaths fixed_paths(BandShape shape) {
#if DAE_HAVE_AVX2_FORM
  const bool avx2 = dae::simd::use_avx2();
#define DAE_FIXED_CHOICE(L, U)                                                         \
  if (shape.ml == L && shape.mu == U) {                                                \
    return avx2 ? FixedPaths{factor_fixed_avx2_##L##_##U, solve_fixed_avx2_##L##_##U} \
                : FixedPaths{factor_fixed_##L##_##U, solve_fixed_##L##_##U};           \
  }
#else
#define DAE_FIXED_CHOICE(L, U)                                   \
  if (shape.ml == L && shape.mu == U) {                          \
    return FixedPaths{factor_fixed_##L##_##U, solve_fixed_##L##_##U}; \
  }
#endif
  DAE_FIXED_WIDTHS(DAE_FIXED_CHOICE)
#undef DAE_FIXED_CHOICE
  return {};
}

// The tridiagonal path applies when ML = MU = 1 and N >= 3 (for N = 2 the
// general path clears the fill-in of column 2, which it never reaches
// otherwise).
bool tridiagonal(BandShape shape) { return shape.ml == 1 && shape.mu == 1 && shape.n >= 3; }

}  // namespace

namespace dae::lu {

void band_factor_general(double* band, BandShape shape, int32_t* pivots,
                         int32_t* factor_status) {
  factor_general(band, shape, pivots, factor_status);
}

void band_solve_general(const double* band, BandShape shape, const int32_t* pivots,
                        double* rhs, bool transposed) {
  solve_general(band, shape, pivots, rhs, transposed);
}

// The general path with ML = MU = 1 (the diagonal in band row 3): step k
// clears the fill-in row of column k + 2, chooses row k or k + 1 as pivot
// row, scales the one multiplier, updates column k + 1 (band rows 2 and 3)
// and, after an interchange, column k + 2 (rows 1 and 2).  Column k's
// diagonal and column k + 1's row 2 are the values a step receives from the
// one before; only they are carried.
void band_factor_tridiagonal(double* band, BandShape shape, int32_t* pivots,
                             int32_t* factor_status) {
  const int32_t n = shape.n;
  const std::int64_t ld = shape.band_rows;
  // Band rows 1 .. 4 of column j (counted from 1), as column(j)[0 .. 3].
  const auto column = [band, ld](int32_t j) { return band + (j - 1) * ld; };
  *factor_status = 0;

  double diagonal = column(1)[2];  // band row 3 of column k
  double super = column(2)[1];     // band row 2 of column k + 1
  for (int32_t k = 1; k <= n - 1; ++k) {
    double* const ck = column(k);
    double* const c1 = column(k + 1);
    double* const c2 = k + 2 <= n ? column(k + 2) : nullptr;
    if (c2 != nullptr) c2[0] = 0.0;

    const double below = ck[3];
    const bool interchange = std::fabs(below) > std::fabs(diagonal);
    pivots[k - 1] = interchange ? k + 1 : k;
    const double pivot_value = interchange ? below : diagonal;
    const double next_diagonal = c1[2];
    if (pivot_value == 0.0) {
      *factor_status = k;
      diagonal = next_diagonal;
      if (c2 != nullptr) super = c2[1];
      continue;
    }
    double multiplier = interchange ? diagonal : below;
    ck[2] = pivot_value;
    const double t = -1.0 / pivot_value;
    if (t != 1.0) multiplier = t * multiplier;
    ck[3] = multiplier;

    // Column k + 1: band rows 2 and 3 hold rows k and k + 1 of A.
    double pivot_row_value;
    double updated;
    if (interchange) {
      pivot_row_value = next_diagonal;
      updated = super;
      c1[1] = next_diagonal;
    } else {
      pivot_row_value = super;
      updated = next_diagonal;
    }
    if (pivot_row_value != 0.0) updated = updated + pivot_row_value * multiplier;
    c1[2] = updated;
    diagonal = updated;

    // Column k + 2: only an interchange brings row k + 1's element into it.
    if (c2 != nullptr) {
      if (interchange) {
        const double moved = c2[1];
        double filled = 0.0;  // the fill-in row, cleared above
        c2[0] = moved;
        if (moved != 0.0) filled = filled + moved * multiplier;
        c2[1] = filled;
        super = filled;
      } else {
        super = c2[1];
      }
    }
  }
  pivots[n - 1] = n;
  if (diagonal == 0.0) *factor_status = n;
}

// A x = b with the factors of band_factor for ML = MU = 1: the forward
// pass carries b(k), the backward pass b(k - 1) and b(k - 2).
void band_solve_tridiagonal(const double* band, BandShape shape, const int32_t* pivots,
                            double* rhs) {
  const int32_t n = shape.n;
  const std::int64_t ld = shape.band_rows;
  const auto column = [band, ld](int32_t j) { return band + (j - 1) * ld; };
  double* const b = rhs - 1;  // b[k] = b(k)

  double current = b[1];
  for (int32_t k = 1; k <= n - 1; ++k) {
    double next = b[k + 1];
    double t;
    if (pivots[k - 1] != k) {
      t = next;
      next = current;
    } else {
      t = current;
    }
    b[k] = t;
    if (t != 0.0) next = next + t * column(k)[3];
    current = next;
  }

  double c1 = b[n - 1];
  for (int32_t k = n; k >= 3; --k) {
    const double* const ck = column(k);
    const double x = current / ck[2];
    b[k] = x;
    const double t = -x;
    double c2 = b[k - 2];
    if (t != 0.0) {
      c2 = c2 + t * ck[0];
      c1 = c1 + t * ck[1];
    }
    current = c1;
    c1 = c2;
  }
  const double x2 = current / column(2)[2];
  b[2] = x2;
  const double t = -x2;
  if (t != 0.0) c1 = c1 + t * column(2)[1];
  b[1] = c1 / column(1)[2];
}

}  // namespace dae::lu

extern "C" void band_factor(double* band, const int32_t* band_rows,
                            const int32_t* n, const int32_t* ml,
                            const int32_t* mu, int32_t* pivots,
                            int32_t* factor_status) {
  const BandShape shape{*band_rows, *n, *ml, *mu};
  if (tridiagonal(shape)) {
    dae::lu::band_factor_tridiagonal(band, shape, pivots, factor_status);
    return;
  }
  if (const FactorPath fixed = fixed_paths(shape).factor) {
    fixed(band, shape, pivots, factor_status);
    return;
  }
#if DAE_HAVE_AVX2_FORM
  if (dae::simd::use_avx2()) {
    factor_general_avx2(band, shape, pivots, factor_status);
    return;
  }
#endif
  factor_general(band, shape, pivots, factor_status);
}

extern "C" void band_solve(const double* band, const int32_t* band_rows,
                           const int32_t* n, const int32_t* ml,
                           const int32_t* mu, const int32_t* pivots,
                           double* rhs, const int32_t* transposed) {
  const BandShape shape{*band_rows, *n, *ml, *mu};
  if (*transposed == 0 && tridiagonal(shape)) {
    dae::lu::band_solve_tridiagonal(band, shape, pivots, rhs);
    return;
  }
  if (*transposed == 0) {
    if (const SolvePath fixed = fixed_paths(shape).solve) {
      fixed(band, shape, pivots, rhs);
      return;
    }
  }
#if DAE_HAVE_AVX2_FORM
  if (dae::simd::use_avx2()) {
    solve_general_avx2(band, shape, pivots, rhs, *transposed != 0);
    return;
  }
#endif
  solve_general(band, shape, pivots, rhs, *transposed != 0);
}
