// pipeheat in-process, without any output.
//   - BM_PipeheatSchedule: the whole schedule with a sink that drops every
//     point; the derived results (bulk temperature and wall-gradient ratio,
//     whose pow calls are program code) are still computed for each point.
//   - BM_PipeheatIntegration: the integrator's part alone, the 150
//     dae_integrate calls of the schedule and nothing else (run_schedule
//     without a sink).
// Both report the time per run and the integrator's work counters of the
// last run.
#include <benchmark/benchmark.h>

#include <cstdint>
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
  auto run = std::make_unique<pipeheat::TubeRun>();
  int32_t idid = 0;
  for (auto _ : state) {
    idid = pipeheat::run_schedule(*run, tube_residual);
    benchmark::ClobberMemory();
  }
  if (!pipeheat::integration_succeeded(idid)) {
    state.SkipWithError("the integration failed");
    return;
  }
  report_counters(state, *run);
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
