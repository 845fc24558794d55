/*
 * Supplies the heat problem's callbacks: a residual, and two builders of the same matrix dG/dy +
 * cj dG/dy' that differ only in where an entry is stored. They keep no state of their own; size
 * and spacing come through the user arrays, which must be filled first.
 */
#include "heat_model.h"

namespace dae_test {

void heat_residual(const double*, const double* y, const double* yprime,
                   double* delta, int32_t*, double* user_reals, int32_t* user_ints) {
  const int32_t n = user_ints[0];
  const double dx = user_reals[0];
  for (int32_t i = 0; i < n; ++i) {
    const double left = i > 0 ? y[i - 1] : 0.0;
    const double right = i < n - 1 ? y[i + 1] : 0.0;
    delta[i] = yprime[i] - (left - 2.0 * y[i] + right) / (dx * dx);
  }
}

void heat_band_jacobian(const double*, const double*, const double*, double* pd,
                        const double* cj, double* user_reals, int32_t* user_ints) {
  const int32_t n = user_ints[0];
  const double dx = user_reals[0];
  // With ld = 4, PD(1, 1) is pd[2], PD(2, 1) is pd[3] and PD(1, 2) is pd[5]; the first slot of
  // each column is not written.
  const int32_t ml = 1, mu = 1, ld = 2 * ml + mu + 1;
  // PD(i, j), 1-based, sits at (j - 1) * ld + i - j + ML + MU + 1.
  auto at = [&](int32_t i, int32_t j) -> double& { return pd[(j - 1) * ld + i - j + ml + mu]; };
  for (int32_t j = 1; j <= n; ++j) {
    at(j, j) = 2.0 / (dx * dx) + *cj;
    if (j > 1) at(j - 1, j) = -1.0 / (dx * dx);
    if (j < n) at(j + 1, j) = -1.0 / (dx * dx);
  }
}

void heat_dense_jacobian(const double*, const double*, const double*, double* pd,
                         const double* cj, double* user_reals, int32_t* user_ints) {
  const int32_t n = user_ints[0];
  const double dx = user_reals[0];
  auto at = [&](int32_t i, int32_t j) -> double& { return pd[(j - 1) * n + (i - 1)]; };
  for (int32_t j = 1; j <= n; ++j) {
    // Only the three diagonals are written, so the other entries must already be zero.
    at(j, j) = 2.0 / (dx * dx) + *cj;
    if (j > 1) at(j - 1, j) = -1.0 / (dx * dx);
    if (j < n) at(j + 1, j) = -1.0 / (dx * dx);
  }
}

}  // namespace dae_test
