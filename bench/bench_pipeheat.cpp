// pipeheat in-process, without any output.
//   - BM_PipeheatSchedule: the whole schedule with a sink that drops every
//     point; the derived results (bulk temperature and wall-gradient ratio,
//     whose pow calls are program code) are still computed for each point.
//   - BM_PipeheatIntegration: the integrator's part alone, the 150
//     dae_integrate calls of the schedule and nothing else.  The loop mirrors
//     run_schedule; before timing, its final workspace is checked bit for
//     bit against that of run_schedule, so the two cannot drift apart.
// Both report the time per run and the integrator's work counters of the
// last run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "dae/dae.h"
#include "schedule.h"
#include "tube_model.h"

namespace {

class Discard final : public pipeheat::OutputSink {
 public:
  void output(const pipeheat::OutputPoint& point) override {
    benchmark::DoNotOptimize(point.bulk_value);
  }
};

void report_counters(benchmark::State& state, const pipeheat::TubeRun& run) {
  const auto iwork = [&run](int position) { return static_cast<double>(run.iwork[position - 1]); };
  state.counters["steps"] = iwork(DAE_IWORK_STEP_COUNT);
  state.counters["residuals"] = iwork(DAE_IWORK_RESIDUAL_COUNT);
  state.counters["matrices"] = iwork(DAE_IWORK_JACOBIAN_COUNT);
}

// The integration of run_schedule (Programas/pipeheat/schedule.cpp) call for
// call: the same set-up, tolerances and output points, without the derived
// results.  Returns the IDID of the last call; counts the calls.
int32_t integrate_schedule(pipeheat::TubeRun& run, int32_t& calls) {
  run.liw = 20 + pipeheat::node_count;
  run.lrw = 40 + 9 * pipeheat::node_count + pipeheat::node_count * pipeheat::node_count;
  run.neq = pipeheat::node_count;
  run.grid_spacing = 1.0 / run.neq;
  run.user_reals[0] = run.grid_spacing;
  run.user_ints[0] = run.neq;
  for (int32_t& option : run.info) option = 0;
  for (int32_t i = 0; i < run.neq; ++i) {
    run.y[i] = 0.0;
    run.yprime[i] = 0.0;
  }
  run.idid = 0;
  run.rtol = 1e-5;
  run.atol = 1e-5;
  run.t = 0.0;

  struct Phase {
    double output_step;
    int32_t output_count;
  };
  constexpr Phase phases[] = {{1e-4, 100}, {0.01, 50}};
  calls = 0;
  for (const Phase& phase : phases) {
    for (int32_t step = 0; step < phase.output_count; ++step) {
      run.tout = phase.output_step + run.t;
      dae_integrate(tube_residual, &run.neq, &run.t, run.y, run.yprime, &run.tout, run.info,
                    &run.rtol, &run.atol, &run.idid, run.rwork, &run.lrw, run.iwork,
                    &run.liw, run.user_reals, run.user_ints, tube_jacobian);
      ++calls;
      if (!pipeheat::integration_succeeded(run.idid)) return run.idid;
    }
  }
  return run.idid;
}

// True when both runs left the same bits in every array the integrator
// owns or writes.
bool same_state(const pipeheat::TubeRun& a, const pipeheat::TubeRun& b) {
  const auto same = [](const void* x, const void* y, std::size_t bytes) {
    return std::memcmp(x, y, bytes) == 0;
  };
  return a.neq == b.neq && a.lrw == b.lrw && a.liw == b.liw && a.idid == b.idid &&
         same(&a.t, &b.t, sizeof a.t) && same(a.y, b.y, sizeof a.y) &&
         same(a.yprime, b.yprime, sizeof a.yprime) && same(a.info, b.info, sizeof a.info) &&
         same(a.rwork, b.rwork, sizeof a.rwork) && same(a.iwork, b.iwork, sizeof a.iwork);
}

void BM_PipeheatSchedule(benchmark::State& state) {
  auto run = std::make_unique<pipeheat::TubeRun>();
  Discard sink;
  int32_t idid = 0;
  for (auto _ : state) {
    idid = pipeheat::run_schedule(*run, tube_residual, sink);
    benchmark::ClobberMemory();
  }
  if (!pipeheat::integration_succeeded(idid)) {
    state.SkipWithError("the integration failed");
    return;
  }
  report_counters(state, *run);
}

void BM_PipeheatIntegration(benchmark::State& state) {
  auto reference = std::make_unique<pipeheat::TubeRun>();
  Discard sink;
  pipeheat::run_schedule(*reference, tube_residual, sink);

  auto run = std::make_unique<pipeheat::TubeRun>();
  int32_t calls = 0;
  integrate_schedule(*run, calls);
  if (!same_state(*run, *reference)) {
    state.SkipWithError("the benchmark's loop no longer makes the calls of run_schedule");
    return;
  }

  int32_t idid = 0;
  for (auto _ : state) {
    idid = integrate_schedule(*run, calls);
    benchmark::ClobberMemory();
  }
  if (!pipeheat::integration_succeeded(idid)) {
    state.SkipWithError("the integration failed");
    return;
  }
  report_counters(state, *run);
  state.counters["calls"] = calls;
}

BENCHMARK(BM_PipeheatSchedule)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

BENCHMARK(BM_PipeheatIntegration)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

}  // namespace
