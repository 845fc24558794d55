// The four level-1 routines the kernels are built on, all with increment 1:
// the first largest magnitude, scaling, y := a x + y and the inner product.
//
// By default they are the library's own, written here inline so that a
// vector of one or two elements (the common case in a narrow band) costs no
// call.  Each does exactly the arithmetic of the reference BLAS, element by
// element and in the same order, so that the results are the same bits:
//   - the first largest |x(i)| wins, and |x(1)| is the start, so a NaN in
//     x(1) is chosen and a later one never is;
//   - dscal returns at once when a = 1, daxpy when a = 0 (either sign);
//   - ddot adds the products one by one from 0.0 in increasing i (the
//     reference unrolls its loop by 5 after a clean-up loop of n mod 5
//     elements, but every addition is still to the running sum, left to
//     right, so the order is plain increasing i).
// With DAE_EXTERNAL_BLAS defined (the build option DAE_BLAS=reference or
// any) they call an external BLAS at its Fortran entry points instead.
#pragma once

#include <cmath>
#include <cstdint>

#ifdef DAE_EXTERNAL_BLAS
// Fortran conventions: every argument by reference, INTEGER is a 32-bit int
// (the library is built with the default integer size), and no hidden
// arguments since none is a character string.
extern "C" {
std::int32_t idamax_(const std::int32_t* n, const double* x, const std::int32_t* incx);
void dscal_(const std::int32_t* n, const double* alpha, double* x, const std::int32_t* incx);
void daxpy_(const std::int32_t* n, const double* alpha, const double* x,
            const std::int32_t* incx, double* y, const std::int32_t* incy);
double ddot_(const std::int32_t* n, const double* x, const std::int32_t* incx, const double* y,
             const std::int32_t* incy);
}  // extern "C"
#endif

namespace dae::blas {

#ifdef DAE_EXTERNAL_BLAS

inline constexpr std::int32_t unit_stride = 1;

inline std::int32_t first_largest_offset(std::int32_t n, const double* x) {
  return idamax_(&n, x, &unit_stride) - 1;
}
inline void scale(std::int32_t n, double alpha, double* x) { dscal_(&n, &alpha, x, &unit_stride); }
inline void add_scaled(std::int32_t n, double alpha, const double* x, double* y) {
  daxpy_(&n, &alpha, x, &unit_stride, y, &unit_stride);
}
inline double dot(std::int32_t n, const double* x, const double* y) {
  return ddot_(&n, x, &unit_stride, y, &unit_stride);
}

#else

// first_largest_offset for longer vectors, four lanes at a time: each lane
// keeps the first largest magnitude it has seen (NaNs never compare
// larger), the lanes are then merged by value and, among equals, by the
// smaller offset, and the rest goes on element by element.  A NaN in x(1)
// is chosen at once, as the element-by-element loop, which starts from
// |x(1)|, would keep it.
inline std::int32_t first_largest_offset_by_lanes(std::int32_t n, const double* x) {
  typedef double Values __attribute__((vector_size(4 * sizeof(double))));
  typedef long long Offsets __attribute__((vector_size(4 * sizeof(double))));
  if (std::isnan(x[0])) return 0;
  const Offsets magnitude_bits = {0x7fffffffffffffffLL, 0x7fffffffffffffffLL,
                                  0x7fffffffffffffffLL, 0x7fffffffffffffffLL};
  const Offsets step = {4, 4, 4, 4};
  Values best = {-1.0, -1.0, -1.0, -1.0};  // below every magnitude
  Offsets where = {0, 0, 0, 0};
  Offsets offset = {0, 1, 2, 3};
  std::int32_t i = 0;
  for (; i + 4 <= n; i += 4, offset += step) {
    Values v;
    __builtin_memcpy(&v, x + i, sizeof v);
    v = (Values)((Offsets)v & magnitude_bits);
    const Offsets larger = v > best;
    best = larger ? v : best;
    where = larger ? offset : where;
  }
  double largest = best[0];
  long long at = where[0];
  for (int lane = 1; lane < 4; ++lane) {
    if (best[lane] > largest || (best[lane] == largest && where[lane] < at)) {
      largest = best[lane];
      at = where[lane];
    }
  }
  for (; i < n; ++i) {
    const double magnitude = std::fabs(x[i]);
    if (magnitude > largest) {
      at = i;
      largest = magnitude;
    }
  }
  return static_cast<std::int32_t>(at);
}

// The offset from x of the first largest |x(i)|, i = 1 .. n: 0 for x(1).
// The kernels never pass n < 1.
inline std::int32_t first_largest_offset(std::int32_t n, const double* x) {
  if (n >= 16) return first_largest_offset_by_lanes(n, x);
  std::int32_t best = 0;
  double largest = std::fabs(x[0]);
  for (std::int32_t i = 1; i < n; ++i) {
    const double magnitude = std::fabs(x[i]);
    if (magnitude > largest) {
      best = i;
      largest = magnitude;
    }
  }
  return best;
}

// x := alpha x; nothing at all for alpha = 1.
inline void scale(std::int32_t n, double alpha, double* x) {
  if (alpha == 1.0) return;
  for (std::int32_t i = 0; i < n; ++i) x[i] = alpha * x[i];
}

// y := alpha x + y, with x and y apart; nothing at all for alpha = 0.
inline void add_scaled(std::int32_t n, double alpha, const double* __restrict x,
                       double* __restrict y) {
  if (alpha == 0.0) return;
#pragma GCC unroll 2
  for (std::int32_t i = 0; i < n; ++i) y[i] = y[i] + alpha * x[i];
}

// The sum of x(i) y(i) from 0.0 in increasing i (0 when n < 1).
inline double dot(std::int32_t n, const double* x, const double* y) {
  double sum = 0.0;
  for (std::int32_t i = 0; i < n; ++i) sum = sum + x[i] * y[i];
  return sum;
}

#endif

}  // namespace dae::blas
