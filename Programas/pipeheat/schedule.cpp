#include "schedule.h"

#include "results.h"
#include "tube_model.h"

namespace pipeheat {
namespace {

constexpr double tolerance = 1e-5;  // RTOL and ATOL

struct Phase {
  double output_step;  // DT
  double phase_span;
};

// Phase 2 continues from where phase 1 ended, so it ends at 0.51.
constexpr Phase phases[] = {{1e-4, 0.01}, {0.01, 0.5}};

void output_state(const TubeRun& run, OutputSink& sink) {
  double bulk_value = 0.0;
  double wall_gradient_ratio = 0.0;
  derive_results(run.neq, run.grid_spacing, run.y, bulk_value, wall_gradient_ratio);
  sink.output({run.t, wall_gradient_ratio, run.y[0], bulk_value, run.y[run.neq - 1]});
}

void set_up(TubeRun& run) {
  run.liw = 20 + node_count;
  run.lrw = 40 + 9 * node_count + node_count * node_count;
  run.neq = node_count;
  run.grid_spacing = 1.0 / run.neq;
  run.user_reals[0] = run.grid_spacing;
  run.user_ints[0] = run.neq;
  // All options 0: scalar tolerances, output only at TOUT, a dense matrix by
  // differences, maximum order 5, and the initial YPRIME taken as consistent.
  for (int32_t& option : run.info) option = 0;
  for (int32_t i = 0; i < run.neq; ++i) {
    run.y[i] = 0.0;
    run.yprime[i] = 0.0;
  }
  run.t = 0.0;
  run.idid = 0;
}

// The schedule; every point goes to sink unless it is null.
int32_t integrate_schedule(TubeRun& run, dae_residual_fn residual, OutputSink* sink) {
  set_up(run);
  if (sink != nullptr) output_state(run, *sink);

  run.rtol = tolerance;
  run.atol = tolerance;
  run.t = 0.0;

  for (const Phase& phase : phases) {
    // Truncated toward zero; in double precision the quotients are exactly
    // 100 and 50.
    const int32_t output_count = static_cast<int32_t>(phase.phase_span / phase.output_step);
    for (int32_t step = 0; step < output_count; ++step) {
      run.tout = phase.output_step + run.t;
      dae_integrate(residual, &run.neq, &run.t, run.y, run.yprime, &run.tout, run.info,
                    &run.rtol, &run.atol, &run.idid, run.rwork, &run.lrw, run.iwork,
                    &run.liw, run.user_reals, run.user_ints, tube_jacobian);
      // The point of a failed call is output too, before the failure is acted on.
      if (sink != nullptr) output_state(run, *sink);
      if (!integration_succeeded(run.idid)) return run.idid;
    }
  }
  return run.idid;
}

}  // namespace

int32_t run_schedule(TubeRun& run, dae_residual_fn residual, OutputSink& sink) {
  return integrate_schedule(run, residual, &sink);
}

int32_t run_schedule(TubeRun& run, dae_residual_fn residual) {
  return integrate_schedule(run, residual, nullptr);
}

}  // namespace pipeheat
