#include "tube_model.h"

#include <type_traits>

static_assert(std::is_same_v<decltype(&tube_residual), dae_residual_fn>);
static_assert(std::is_same_v<decltype(&tube_jacobian), dae_jacobian_fn>);

extern "C" void tube_residual(const double* /*t*/, const double* y,
                              const double* yprime, double* delta,
                              int32_t* /*ires*/, double* user_reals,
                              int32_t* user_ints) {
  const int32_t n = user_ints[0];
  const double dx = user_reals[0];
  const double dx2 = dx * dx;

  // Node i of the grid, counted from 1 as the equations are written.
  auto Y = [y](int32_t i) { return y[i - 1]; };
  auto YPRIME = [yprime](int32_t i) { return yprime[i - 1]; };

  // Axis: the symmetric Laplacian at r = 0, where 1 - r^2 = 1.
  delta[0] = YPRIME(1) - ((Y(2) - Y(1)) * 4.0) / dx2;

  // Interior nodes.  r is formed from the node number each time, not by
  // repeated addition, so that it carries a single rounding.
  for (int32_t i = 2; i <= n - 1; ++i) {
    const double r = static_cast<double>(i - 1) * dx;
    const double a = ((Y(i + 1) - 2.0 * Y(i)) + Y(i - 1)) / dx2;
    const double b = (((Y(i + 1) - Y(i - 1)) / 2.0) / dx) / r;
    delta[i - 1] = ((1.0 - r * r) * YPRIME(i) - a) - b;
  }

  // Last node: the wall value 1 takes the place of node N + 1.
  const double r = static_cast<double>(n - 1) * dx;
  const double a = ((1.0 - 2.0 * Y(n)) + Y(n - 1)) / dx2;
  const double b = (((1.0 - Y(n - 1)) / 2.0) / dx) / r;
  delta[n - 1] = ((1.0 - r * r) * YPRIME(n) - a) - b;
}

extern "C" void tube_jacobian(const double* /*t*/, const double* /*y*/,
                              const double* /*yprime*/,
                              double* /*iter_matrix*/,
                              const double* /*jac_coef*/,
                              double* /*user_reals*/,
                              int32_t* /*user_ints*/) {}
