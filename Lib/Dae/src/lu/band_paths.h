// The band kernels' paths, callable one by one so that the tests can hold
// each special path to the general one bit for bit.  band_factor and
// band_solve (dae/lu.h) choose among them: the tridiagonal path when
// ML = MU = 1, a fixed-width one for the widths lu_band.cpp lists (its
// A x = b only; the tests reach it through band_factor and band_solve), the
// general one otherwise, each in the baseline or the AVX2
// form (lu/cpu_dispatch.h).
#pragma once

#include <cstdint>

namespace dae::lu {

// Arguments as those of band_factor and band_solve, by value.
struct BandShape {
  std::int32_t band_rows;
  std::int32_t n;
  std::int32_t ml;
  std::int32_t mu;
};

void band_factor_general(double* band, BandShape shape, std::int32_t* pivots,
                         std::int32_t* factor_status);
void band_solve_general(const double* band, BandShape shape, const std::int32_t* pivots,
                        double* rhs, bool transposed);

// ML = MU = 1 only.
void band_factor_tridiagonal(double* band, BandShape shape, std::int32_t* pivots,
                             std::int32_t* factor_status);
void band_solve_tridiagonal(const double* band, BandShape shape, const std::int32_t* pivots,
                            double* rhs);

}  // namespace dae::lu
