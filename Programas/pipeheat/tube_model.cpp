#include "tube_model.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>

static_assert(std::is_same_v<decltype(&tube_residual), dae_residual_fn>);
static_assert(std::is_same_v<decltype(&tube_jacobian), dae_jacobian_fn>);

namespace {

// The residual's body, compiled twice: for the baseline x86-64 and for
// processors with AVX2 (without FMA, and contraction is off everywhere).
// The interior loop is mostly divisions, which AVX2 does four to an
// instruction instead of two; each element still gets exactly the
// operations written here, in this order, so both forms give the same bits.
inline __attribute__((always_inline)) void residual(const double* y, const double* yprime,
                                                    double* delta, int32_t n, double dx) {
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

#if defined(__x86_64__) && defined(__GNUC__)
#define TUBE_HAVE_AVX2_FORM 1

__attribute__((target("avx2"), noinline)) void residual_avx2(const double* y, const double* yprime,
                                                             double* delta, int32_t n, double dx) {
  residual(y, yprime, delta, n, dx);
}

// The AVX2 form runs where the processor has AVX2, unless DAE_CPU is
// "baseline" (the library's switch, honoured here too so that one setting
// forces the baseline form everywhere).
bool use_avx2() {
  static const bool avx2 = [] {
    const char* forced = std::getenv("DAE_CPU");
    if (forced != nullptr && std::strcmp(forced, "baseline") == 0) return false;
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return avx2;
}
#else
#define TUBE_HAVE_AVX2_FORM 0
#endif

}  // namespace

extern "C" void tube_residual(const double* /*t*/, const double* y,
                              const double* yprime, double* delta,
                              int32_t* /*ires*/, double* user_reals,
                              int32_t* user_ints) {
#if TUBE_HAVE_AVX2_FORM
  if (use_avx2()) {
    residual_avx2(y, yprime, delta, user_ints[0], user_reals[0]);
    return;
  }
#endif
  residual(y, yprime, delta, user_ints[0], user_reals[0]);
}

extern "C" void tube_jacobian(const double* /*t*/, const double* /*y*/,
                              const double* /*yprime*/,
                              double* /*iter_matrix*/,
                              const double* /*jac_coef*/,
                              double* /*user_reals*/,
                              int32_t* /*user_ints*/) {}
