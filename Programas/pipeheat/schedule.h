// The integration schedule of pipeheat: the state at the tube inlet, then two
// phases of fixed output steps along the axis, a fine one near the inlet and
// a coarse one further down.  Every output point is handed to a sink; what
// the sink does with it (records, statistics, nothing) is the caller's
// business, so the same schedule serves the program and the benchmark.
#pragma once

#include <cstdint>

#include "dae/dae.h"

namespace pipeheat {

inline constexpr int32_t node_count = 80;

// The storage is dimensioned for up to max_nodes nodes; a run uses the first
// N, LRW and LIW elements.
inline constexpr int32_t max_nodes = 320;
inline constexpr int32_t rwork_capacity = 40 + 9 * max_nodes + max_nodes * max_nodes;
inline constexpr int32_t iwork_capacity = 20 + max_nodes;
inline constexpr int32_t info_length = 15;

// Everything that lives for the whole run.  The program owns it and lends it
// to the integrator on every call.
struct TubeRun {
  int32_t neq = 0;
  double grid_spacing = 0.0;
  double user_reals[1] = {};
  int32_t user_ints[1] = {};
  double y[max_nodes] = {};
  double yprime[max_nodes] = {};
  int32_t info[info_length] = {};
  double rtol = 0.0;
  double atol = 0.0;
  double t = 0.0;
  double tout = 0.0;
  int32_t idid = 0;
  double rwork[rwork_capacity] = {};
  int32_t lrw = 0;
  int32_t iwork[iwork_capacity] = {};
  int32_t liw = 0;
};

// One output point: the five values of a record, in record order.
struct OutputPoint {
  double t;
  double wall_gradient_ratio;
  double axis_value;       // Y(1)
  double bulk_value;       // S
  double wall_node_value;  // Y(N), the node next to the wall
};

class OutputSink {
 public:
  virtual void output(const OutputPoint& point) = 0;

 protected:
  ~OutputSink() = default;
};

// IDID values after which the schedule goes on.
inline bool integration_succeeded(int32_t idid) {
  return idid == DAE_IDID_TOUT_REACHED || idid == DAE_IDID_STEP_TAKEN;
}

// Sets up run, outputs the inlet state and integrates both phases with
// residual (tube_residual in the program), outputting every point reached.
// Stops after the first call whose IDID is neither 1 nor 3, that call's point
// already output.  Returns the IDID of the last call.
int32_t run_schedule(TubeRun& run, dae_residual_fn residual, OutputSink& sink);
// The same calls with no sink: no point is output and no derived result
// computed (the integration alone, for the benchmark).
int32_t run_schedule(TubeRun& run, dae_residual_fn residual);

}  // namespace pipeheat
