// Cost of dae_integrate on the method-of-lines heat equation u_t = u_xx on
// (0, 1), u = 0 at both ends, from u = sin(pi x), to TOUT = 0.01 with
// RTOL = ATOL = 1e-6:
//   - banded iteration matrix (ML = MU = 1) by differences for N = 100 up
//     to 1e6, and from the user's Jacobian for N = 1e4 up to 1e6: the cost
//     per step is linear in N, and so should the whole run be, give or take
//     the number of steps;
//   - dense iteration matrix by differences for N = 80 (N residual
//     evaluations and an N^3 factorisation per matrix).
// Counters: steps, counted residual evaluations and matrix evaluations of
// one integration (IWORK step_count, residual_count, jacobian_count), and
// per_step, the time of a run divided by its steps (in seconds).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "dae/dae.h"
#include "heat_model.h"

namespace {

using dae_test::heat_band_jacobian;
using dae_test::heat_residual;

void no_jacobian(const double*, const double*, const double*, double*, const double*, double*,
                 int32_t*) {}

enum class Matrix { dense_differences, band_differences, band_user };

struct HeatRun {
  HeatRun(int32_t points, Matrix matrix) : n(points) {
    info[DAE_INFO_BANDED - 1] = matrix == Matrix::dense_differences ? 0 : 1;
    info[DAE_INFO_USER_JACOBIAN - 1] = matrix == Matrix::band_user ? 1 : 0;
    const int32_t ml = info[DAE_INFO_BANDED - 1];
    lrw = static_cast<int32_t>(dae_required_lrw(n, 5, info[DAE_INFO_BANDED - 1],
                                                info[DAE_INFO_USER_JACOBIAN - 1], ml, ml));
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
                  info[DAE_INFO_USER_JACOBIAN - 1] != 0 ? heat_band_jacobian : no_jacobian);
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

void run(benchmark::State& state, Matrix matrix) {
  HeatRun heat(static_cast<int32_t>(state.range(0)), matrix);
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
  // steps x iterations / time, inverted: the time of one step.
  state.counters["per_step"] =
      benchmark::Counter(heat.iwork[DAE_IWORK_STEP_COUNT - 1],
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetComplexityN(state.range(0));
}

void BM_HeatBandDifferences(benchmark::State& state) { run(state, Matrix::band_differences); }
void BM_HeatBandJacobian(benchmark::State& state) { run(state, Matrix::band_user); }
void BM_HeatDenseDifferences(benchmark::State& state) { run(state, Matrix::dense_differences); }

BENCHMARK(BM_HeatBandDifferences)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HeatBandJacobian)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HeatDenseDifferences)->Arg(80)->Unit(benchmark::kMicrosecond);

}  // namespace
