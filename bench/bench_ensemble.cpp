// Robertson's kinetics to t = 4e10 as examples/robertson.cpp integrates it
// (user Jacobian, rtol 1e-8, output at every decade), alone and as an
// ensemble of 1000 members with rate constants perturbed by up to +-10 %
// on 1, 2, 4 and 8 threads (dae::solve_ensemble).  bench/python/
// bench_ensemble.py compares the Python package with these figures.
#include <benchmark/benchmark.h>

#include <span>
#include <vector>

#include "dae/ensemble.hpp"
#include "dae/integrator.hpp"

namespace {

struct Rates {
  double k1 = 0.04, k2 = 1.0e4, k3 = 3.0e7;
};

double robertson(const Rates& k) {
  auto residual = [k](double, std::span<const double> y, std::span<const double> yp,
                      std::span<double> g) {
    g[0] = yp[0] + k.k1 * y[0] - k.k2 * y[1] * y[2];
    g[1] = yp[1] - k.k1 * y[0] + k.k2 * y[1] * y[2] + k.k3 * y[1] * y[1];
    g[2] = y[0] + y[1] + y[2] - 1.0;
  };
  auto jacobian = [k](double, std::span<const double> y, std::span<const double>, double cj,
                      dae::MatrixView pd) {
    pd(0, 0) = k.k1 + cj;
    pd(0, 1) = -k.k2 * y[2];
    pd(0, 2) = -k.k2 * y[1];
    pd(1, 0) = -k.k1;
    pd(1, 1) = k.k2 * y[2] + 2.0 * k.k3 * y[1] + cj;
    pd(1, 2) = k.k2 * y[1];
    pd(2, 0) = 1.0;
    pd(2, 1) = 1.0;
    pd(2, 2) = 1.0;
  };
  dae::Integrator integrator({residual, jacobian}, 0.0, {1.0, 0.0, 0.0}, {-k.k1, k.k1, 0.0},
                             {.rtol = 1.0e-8, .atol = {1.0e-14, 1.0e-20, 1.0e-14}});
  for (double tout = 0.4; tout <= 4.0e10 * 1.000001; tout *= 10.0) {
    if (!integrator.advance_to(tout).ok()) break;
  }
  return integrator.y()[0];
}

// The same perturbations as bench_ensemble.py: a fixed sequence.
std::vector<Rates> perturbed(std::size_t count) {
  std::vector<Rates> rates(count);
  for (std::size_t m = 0; m < count; ++m) {
    const double f1 = 1.0 + 0.1 * (static_cast<double>(m * 37 % 101) / 50.0 - 1.0);
    const double f2 = 1.0 + 0.1 * (static_cast<double>(m * 59 % 103) / 51.0 - 1.0);
    const double f3 = 1.0 + 0.1 * (static_cast<double>(m * 71 % 107) / 53.0 - 1.0);
    rates[m] = {0.04 * f1, 1.0e4 * f2, 3.0e7 * f3};
  }
  return rates;
}

void BM_RobertsonToFourE10(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(robertson(Rates{}));
}
BENCHMARK(BM_RobertsonToFourE10)->Unit(benchmark::kMicrosecond);

void BM_RobertsonEnsemble1000(benchmark::State& state) {
  const std::vector<Rates> rates = perturbed(1000);
  const auto threads = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(dae::solve_ensemble(rates, robertson, {.threads = threads}));
  }
}
BENCHMARK(BM_RobertsonEnsemble1000)
    ->Arg(1)->Arg(2)->Arg(4)->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
