// The whole pipeheat integration in-process, without any output: the
// schedule with a sink that drops every point.  Reports the time per run and
// the integrator's work counters of the last run.
#include <benchmark/benchmark.h>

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
  const auto iwork = [&run](int position) { return static_cast<double>(run->iwork[position - 1]); };
  state.counters["steps"] = iwork(DAE_IWORK_STEP_COUNT);
  state.counters["residuals"] = iwork(DAE_IWORK_RESIDUAL_COUNT);
  state.counters["matrices"] = iwork(DAE_IWORK_JACOBIAN_COUNT);
}

BENCHMARK(BM_PipeheatSchedule)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

}  // namespace
