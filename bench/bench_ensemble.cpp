// Robertson's kinetics to t = 4e10 as examples/robertson.cpp integrates it
// (user Jacobian, rtol 1e-8, output at every decade), alone and as an
// ensemble of 1000 members with rate constants perturbed by up to +-10 %
// on 1, 2, 4 and 8 threads (dae::solve_ensemble).  bench/python/
// bench_ensemble.py compares the Python package with these figures.
#include <benchmark/benchmark.h>

#include <span>
#include <vector>

#include "../examples/robertson_member.h"
#include "dae/ensemble.hpp"
#include "dae/integrator.hpp"

namespace {

using robertson_member::Rates;

// advance_to every decade: the integrator's own calls of many steps.
double robertson(const Rates& k) {
  dae::Integrator integrator = robertson_member::integrator(k);
  for (double tout = 0.4; tout <= 4.0e10 * 1.000001; tout *= 10.0) {
    if (!integrator.advance_to(tout).ok()) break;
  }
  return integrator.y()[0];
}

// One step_toward(4e10) call per step, the decades interpolated in the step
// that covers them: the loop dae.solve runs with t_eval, in C++.
double robertson_step_by_step(const Rates& k) {
  dae::Integrator integrator = robertson_member::integrator(k);
  std::vector<double> y(3), yp(3);
  double next = 0.4;
  double sum = 0.0;
  for (;;) {
    const dae::Result r = integrator.step_toward(4.0e10);
    if (!r.ok()) break;
    while (next <= integrator.t() && next <= 4.0e10 * 1.000001) {
      integrator.value_at(next, y, yp);
      sum += y[0];
      next *= 10.0;
    }
    if (r.status != dae::Status::step_taken) break;
  }
  return sum;
}

// The same steps and points by one steps_toward(4e10) call, which dae.solve
// makes now: the points interpolated after each step, without a return.
double robertson_steps_toward(const Rates& k) {
  dae::Integrator integrator = robertson_member::integrator(k);
  std::vector<double> y(3), yp(3);
  double next = 0.4;
  double sum = 0.0;
  const auto points = [&](const dae::Integrator& in) {
    while (next <= in.t() && next <= 4.0e10 * 1.000001) {
      in.value_at(next, y, yp);
      sum += y[0];
      next *= 10.0;
    }
    return true;
  };
  if (integrator.steps_toward(4.0e10, points).ok()) points(integrator);
  return sum;
}

void BM_RobertsonToFourE10(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(robertson(Rates{}));
}
BENCHMARK(BM_RobertsonToFourE10)->Unit(benchmark::kMicrosecond);

void BM_RobertsonStepByStep(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(robertson_step_by_step(Rates{}));
}
BENCHMARK(BM_RobertsonStepByStep)->Unit(benchmark::kMicrosecond);

void BM_RobertsonStepsToward(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(robertson_steps_toward(Rates{}));
}
BENCHMARK(BM_RobertsonStepsToward)->Unit(benchmark::kMicrosecond);

void BM_RobertsonEnsemble1000(benchmark::State& state) {
  const std::vector<Rates> rates = robertson_member::perturbed_rates(1000);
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
