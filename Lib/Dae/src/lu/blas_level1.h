// The four level-1 BLAS routines the kernels are built on, called directly
// at their Fortran entry points rather than through the C wrapper layer,
// whose extra call per operation costs as much as a short vector's work.
//
// Fortran conventions: every argument by reference, INTEGER is a 32-bit int
// (the library is built with the default integer size), and no hidden
// arguments since none is a character string.  idamax_ counts from 1; it
// returns 0 only when n < 1, which the kernels never pass.
#pragma once

#include <cstdint>

extern "C" {

// The first index (from 1) of the largest |x(i)|, i = 1 .. n.
std::int32_t idamax_(const std::int32_t* n, const double* x, const std::int32_t* incx);

// x := alpha x.
void dscal_(const std::int32_t* n, const double* alpha, double* x, const std::int32_t* incx);

// y := alpha x + y.  Returns at once, writing nothing, when alpha is 0.
void daxpy_(const std::int32_t* n, const double* alpha, const double* x,
            const std::int32_t* incx, double* y, const std::int32_t* incy);

// The sum of x(i) y(i), i = 1 .. n, in increasing i (0 when n < 1).
double ddot_(const std::int32_t* n, const double* x, const std::int32_t* incx, const double* y,
             const std::int32_t* incy);

}  // extern "C"

namespace dae::blas {

// Unit-stride forms with the arguments by value, as the kernels use them.
inline constexpr std::int32_t unit_stride = 1;

// The offset from x of the first largest |x(i)|: 0 for x(1).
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

}  // namespace dae::blas
