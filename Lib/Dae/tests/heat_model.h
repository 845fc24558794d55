// The method-of-lines heat equation, the banded model problem of the
// integrator's tests and of its benchmark: u_t = u_xx on (0, 1), u = 0 at
// both ends, N interior points x_i = i dx, dx = 1/(N + 1):
// G_i = u_i' - (u_{i-1} - 2 u_i + u_{i+1})/dx^2.
// N in user_ints[0], dx in user_reals[0].
#pragma once

#include <cstdint>

namespace dae_test {

void heat_residual(const double* t, const double* y, const double* yprime,
                   double* delta, int32_t* ires, double* user_reals,
                   int32_t* user_ints);
// Its iteration matrix in band storage, ML = MU = 1.
void heat_band_jacobian(const double* t, const double* y, const double* yprime,
                        double* pd, const double* cj, double* user_reals,
                        int32_t* user_ints);
// Its iteration matrix in dense storage.
void heat_dense_jacobian(const double* t, const double* y, const double* yprime,
                         double* pd, const double* cj, double* user_reals,
                         int32_t* user_ints);

}  // namespace dae_test
