// Cost of dae_integrate on the method-of-lines heat equation u_t = u_xx on
// (0, 1), u = 0 at both ends, from u = sin(pi x), to TOUT = 0.01 with
// RTOL = ATOL = 1e-6:
//   - banded iteration matrix by differences (ML = MU = 1) for N = 100,
//     1000 and 10000: the cost per step is linear in N, and so should the
//     whole run be, give or take the number of steps;
//   - dense iteration matrix by differences for N = 80 (N residual
//     evaluations and an N^3 factorisation per matrix).
// Counters: steps, counted residual evaluations and matrix evaluations of
// one integration (IWORK step_count, residual_count, jacobian_count).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "dae/dae.h"

namespace {

void heat_residual(const double*, const double* y, const double* yprime, double* delta,
                   int32_t*, double* user_reals, int32_t* user_ints) {
  const int32_t n = user_ints[0];
  const double dx = user_reals[0];
  for (int32_t i = 0; i < n; ++i) {
    const double left = i > 0 ? y[i - 1] : 0.0;
    const double right = i < n - 1 ? y[i + 1] : 0.0;
    delta[i] = yprime[i] - (left - 2.0 * y[i] + right) / (dx * dx);
  }
}

void no_jacobian(const double*, const double*, const double*, double*, const double*, double*,
                 int32_t*) {}

struct HeatRun {
  HeatRun(int32_t points, bool banded) : n(points) {
    info[DAE_INFO_BANDED - 1] = banded ? 1 : 0;
    const int32_t ml = banded ? 1 : 0;
    lrw = static_cast<int32_t>(dae_required_lrw(n, 5, info[DAE_INFO_BANDED - 1], 0, ml, ml));
    liw = static_cast<int32_t>(dae_required_liw(n));
    rwork.resize(static_cast<std::size_t>(lrw));
    iwork.resize(static_cast<std::size_t>(liw));
    y.resize(static_cast<std::size_t>(n));
    yprime.resize(static_cast<std::size_t>(n));
    user_reals[0] = 1.0 / (n + 1);
    user_ints[0] = n;
  }

  // One integration from the start to TOUT; returns IDID.
  int32_t integrate(double tout) {
    const double dx = user_reals[0];
    for (int32_t i = 0; i < n; ++i) y[static_cast<std::size_t>(i)] = std::sin(std::numbers::pi * (i + 1) * dx);
    int32_t ires = 0;
    std::fill(yprime.begin(), yprime.end(), 0.0);
    heat_residual(&t, y.data(), yprime.data(), rwork.data(), &ires, user_reals, user_ints);
    for (int32_t i = 0; i < n; ++i) yprime[static_cast<std::size_t>(i)] = -rwork[static_cast<std::size_t>(i)];
    t = 0.0;
    info[DAE_INFO_START - 1] = 0;
    iwork[DAE_IWORK_ML - 1] = 1;
    iwork[DAE_IWORK_MU - 1] = 1;
    double rtol = 1.0e-6, atol = 1.0e-6;
    dae_integrate(heat_residual, &n, &t, y.data(), yprime.data(), &tout, info, &rtol, &atol,
                  &idid, rwork.data(), &lrw, iwork.data(), &liw, user_reals, user_ints,
                  no_jacobian);
    return idid;
  }

  int32_t n;
  double t = 0.0;
  int32_t info[15] = {};
  int32_t idid = 0;
  int32_t lrw, liw;
  std::vector<double> rwork, y, yprime;
  std::vector<int32_t> iwork;
  double user_reals[1];
  int32_t user_ints[1];
};

void run(benchmark::State& state, bool banded) {
  HeatRun heat(static_cast<int32_t>(state.range(0)), banded);
  for (auto _ : state) {
    const int32_t idid = heat.integrate(0.01);
    if (idid != DAE_IDID_TOUT_REACHED) {
      state.SkipWithError("integration failed");
      break;
    }
    benchmark::DoNotOptimize(heat.y.data());
    benchmark::ClobberMemory();
  }
  state.counters["steps"] = heat.iwork[DAE_IWORK_STEP_COUNT - 1];
  state.counters["residuals"] = heat.iwork[DAE_IWORK_RESIDUAL_COUNT - 1];
  state.counters["matrices"] = heat.iwork[DAE_IWORK_JACOBIAN_COUNT - 1];
  state.SetComplexityN(state.range(0));
}

void BM_HeatBandDifferences(benchmark::State& state) { run(state, true); }
void BM_HeatDenseDifferences(benchmark::State& state) { run(state, false); }

BENCHMARK(BM_HeatBandDifferences)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HeatDenseDifferences)->Arg(80)->Unit(benchmark::kMicrosecond);

}  // namespace
