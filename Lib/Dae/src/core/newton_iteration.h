// One pass of the modified Newton iteration that both the step's corrector
// and the initial-derivative computation run: the scaled residual solved
// with the iteration matrix, Y and YPRIME (and the step's accumulated
// correction) updated, and the tests of convergence and of the rate.  The
// callers differ in what comes between passes (a new residual; for the
// initial derivative also the matrix), not in a pass.
#pragma once

#include <cmath>
#include <cstdint>

#include "core/linear_solver.h"
#include "core/newton_limits.h"
#include "core/routines.h"
#include "core/workspace.h"

namespace dae {

enum class NewtonVerdict { converged, diverged, go_on };

// What the passes of one iteration carry from one to the next.
struct NewtonProgress {
  int iterations = 0;                 // passes that did not converge
  double first_correction_norm = 0.0;
  // The accumulated correction has not been started: the first pass writes
  // 0.0 - delta into it (the bits of zeroing it and subtracting, -0.0
  // becoming +0.0 included) instead of a separate zeroing pass.
  bool correction_unset = false;
};

// delta holds the residual at (t, y, yprime) on entry and the solved
// update on return.  rate_factor is the caller's estimate of
// rate / (1 - rate), updated from the second pass on.  error_acc may be
// null.  ires is set below 0 only by the matrix-free route, when a
// callback inside the linear solve ends the computation (the pass then
// reports diverged).  strict_first (an extension): a first correction
// larger than 1 is not taken as converged on the rate estimate the caller
// brought from earlier steps.
inline NewtonVerdict newton_pass(const Workspace& ws, const Callbacks& cb, double scale,
                                 double jac_coef, double* y, double* yprime, double* error_acc,
                                 double y_norm, double& rate_factor, int max_iterations,
                                 NewtonProgress& progress, double t, std::int32_t& ires,
                                 bool strict_first = false) {
  const std::int32_t neq = ws.neq();
  double* delta = ws.delta();
  if (matrix_free(ws)) {
    // The residual itself is the base of the products J v: it is scaled
    // after the solve (J^-1 is linear), not before.
    if (!solve_matrix_free(ws, cb, t, y, yprime, jac_coef, delta, ires)) {
      if (error_acc != nullptr && progress.correction_unset) {
        for (std::int32_t i = 0; i < neq; ++i) error_acc[i] = 0.0;
        progress.correction_unset = false;
      }
      return NewtonVerdict::diverged;
    }
    for (std::int32_t i = 0; i < neq; ++i) delta[i] = scale * delta[i];
  } else {
    for (std::int32_t i = 0; i < neq; ++i) delta[i] = scale * delta[i];
    solve_iteration_matrix(ws, delta);
  }

  if (error_acc != nullptr && progress.correction_unset) {
    for (std::int32_t i = 0; i < neq; ++i) {
      y[i] = y[i] - delta[i];
      error_acc[i] = 0.0 - delta[i];
      yprime[i] = yprime[i] - jac_coef * delta[i];
    }
    progress.correction_unset = false;
  } else if (error_acc != nullptr) {
    for (std::int32_t i = 0; i < neq; ++i) {
      y[i] = y[i] - delta[i];
      error_acc[i] = error_acc[i] - delta[i];
      yprime[i] = yprime[i] - jac_coef * delta[i];
    }
  } else {
    for (std::int32_t i = 0; i < neq; ++i) {
      y[i] = y[i] - delta[i];
      yprime[i] = yprime[i] - jac_coef * delta[i];
    }
  }

  const double corr_norm = dae_norm(&neq, delta, ws.wt(), cb.user_reals, cb.user_ints);
  const double roundoff_level = 100.0 * ws.unit_roundoff() * y_norm;
  if (corr_norm <= roundoff_level) {
    // A later correction at the roundoff level says the iteration converges
    // at least this fast; by default the rate estimate is left as it was
    // (after a new matrix, its reset value), and with the extension it is
    // measured from the roundoff level, so that the next steps need not
    // take an iteration more only to measure it.
    if (ws.extensions.roundoff_rate == 1 && progress.iterations > 0 &&
        progress.first_correction_norm > 0.0) {
      const double conv_rate = std::pow(roundoff_level / progress.first_correction_norm,
                                        1.0 / progress.iterations);
      if (conv_rate < max_convergence_rate) rate_factor = conv_rate / (1.0 - conv_rate);
    }
    return NewtonVerdict::converged;
  }

  if (progress.iterations == 0) {
    progress.first_correction_norm = corr_norm;
  } else {
    const double conv_rate =
        std::pow(corr_norm / progress.first_correction_norm, 1.0 / progress.iterations);
    if (conv_rate > max_convergence_rate) return NewtonVerdict::diverged;
    rate_factor = conv_rate / (1.0 - conv_rate);
  }

  const bool unmeasured_large_first = strict_first && progress.iterations == 0 && corr_norm > 1.0;
  if (!unmeasured_large_first && rate_factor * corr_norm <= convergence_threshold) {
    return NewtonVerdict::converged;
  }

  progress.iterations += 1;
  if (progress.iterations >= max_iterations) return NewtonVerdict::diverged;
  return NewtonVerdict::go_on;
}

}  // namespace dae
