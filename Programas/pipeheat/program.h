// The pipeheat program: runs the schedule and writes one record per output
// point to the console and to the results file.
#pragma once

#include "dae/dae.h"

namespace pipeheat {

inline constexpr int exit_normal = 0;
// An integrator call failed; the records up to and including that call's
// were written.
inline constexpr int exit_integration_failed = 1;
// The results file could not be created, written or put in place; an earlier
// file at the results path is then left as it was.
inline constexpr int exit_results_file = 2;
// Standard output was closed at the start (nothing was run and the results
// file was not touched), or a console record could not be written.
inline constexpr int exit_console = 2;
// The run could not be set up (not enough memory; the results file was not
// touched) or ended by an exception.
inline constexpr int exit_cannot_run = 2;

// What a test may replace: the model (to make a run fail at a chosen point)
// and the results file.
struct ProgramSeams {
  dae_residual_fn residual;
  const char* results_path;
};

// The seams of the real program: tube_residual and "pipeheat.dat" in the
// working directory.
ProgramSeams default_seams();

// The whole program; returns its exit status.  It refuses to run with
// standard output closed, and acquires everything the run needs before the
// results file is created: without enough memory it says so and leaves an
// earlier pipeheat.dat as it was.  The records go to a new file beside the
// results path, which replaces an earlier file only when the run ends (see
// results_file.h).
int run_pipeheat(const ProgramSeams& seams);

}  // namespace pipeheat
