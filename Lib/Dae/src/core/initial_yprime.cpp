// dae_initial_yprime: consistent initial values by one backward Euler step.
//
// Given Y at T and a guess for YPRIME, solve G(T + h, Y', (Y' - Y)/h) = 0
// for Y' by a damped modified Newton iteration that starts from
// Y' = Y + h YPRIME.  The step is accepted when the change ||Y' - Y|| is at
// most 1.  On trouble T, Y and YPRIME are restored from the copies kept in
// the first two columns of the history table, h is reduced and the step is
// tried again, until the limits end the computation with IDID = -12.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "dae/dae.h"
#include "core/constraints.h"
#include "core/failure_record.h"
#include "core/linear_solver.h"
#include "core/routines.h"
#include "core/newton_iteration.h"
#include "core/newton_limits.h"
#include "core/workspace.h"

namespace {

using dae::convergence_threshold;
using dae::max_convergence_rate;
using dae::max_corrector_failures;
using dae::max_singular_failures;

constexpr double init_damping = 0.75;
constexpr int init_max_iterations = 10;
constexpr int init_matrix_refresh = 5;
constexpr double init_rate_factor_reset = 1000000.0;
constexpr int max_error_test_failures = 10;

enum class Outcome { converged, failed };

struct InitialYprime {
  // The problem's workspace and callbacks, and the arguments of the call.
  const dae::Workspace& ws;
  const dae::Callbacks& cb;
  double& t;
  double* y;
  double* yprime;
  double& h;
  double hmin;
  std::int32_t& idid;

  // Named parts of the workspace.
  std::int32_t neq = ws.neq();
  const double* wt = ws.wt();
  double* diff_table = ws.diff_table();
  double* delta = ws.delta();
  double* error_acc = ws.error_acc();
  double u = ws.unit_roundoff();
  bool nonnegative = ws.flags.nonnegative;

  std::int32_t ires = 0;
  double error_norm = 0.0;
  int sing_fail_count = 0;

  double norm(const double* v) const {
    return dae_norm(&neq, v, wt, cb.user_reals, cb.user_ints);
  }
  // The status of the latest formation of the iteration matrix here; like the
  // step's own, it lives in the problem's workspace and outlives attempts and
  // calls.
  std::int32_t& factor_status() const { return ws.initial_factor_status(); }
  // A reduced step size worth another attempt: at least HMIN, and never 0.
  bool usable(double size) const { return std::fabs(size) >= hmin && size != 0.0; }
  double* saved_y() const { return diff_table; }
  double* saved_yprime() const { return diff_table + neq; }

  // The failed attempt, written into the caller's record when there is one.
  void note(dae::FailureKind kind, double attempt_h,
            dae::FailureVector meaning = dae::FailureVector::none,
            const double* v = nullptr) const {
    dae::note_failure(ws.record, neq, kind, meaning, v, t, attempt_h, true);
  }
  void note_residual_failure(double attempt_h) const {
    note(ires <= -2 ? dae::FailureKind::residual_stopped : dae::FailureKind::residual_refused,
         attempt_h);
  }

  void run();
  Outcome newton(double attempt_h, double y_norm);
  bool evaluate_residual();
};

bool InitialYprime::evaluate_residual() {
  ws.residual_count() += 1;
  ires = 0;
  cb.residual(&t, y, yprime, delta, &ires, cb.user_reals, cb.user_ints);
  return ires >= 0;
}

// The damped Newton iteration of one attempt, followed by the
// nonnegativity correction when it is asked for.
Outcome InitialYprime::newton(double attempt_h, double y_norm) {
  const double init_jac_coef = 1.0 / attempt_h;
  int init_matrix_state = -1;
  double init_rate_factor = init_rate_factor_reset;
  dae::NewtonProgress progress;

  for (;;) {
    if (!evaluate_residual()) {
      note_residual_failure(attempt_h);
      return Outcome::failed;
    }

    if (init_matrix_state == -1) {
      ws.jacobian_count() += 1;
      init_matrix_state = 0;
      dae::note_matrix(ws.record, neq, t, y, yprime, h, init_jac_coef);
      dae::set_up_iteration_matrix(ws, cb, t, y, yprime, init_jac_coef, h, factor_status(), ires);
      init_rate_factor = init_rate_factor_reset;
      if (ires < 0) {
        note_residual_failure(attempt_h);
        return Outcome::failed;
      }
      if (factor_status() != 0) {
        note(dae::FailureKind::singular_matrix, attempt_h);
        if (ws.record != nullptr) ws.record->zero_pivot = factor_status();
        return Outcome::failed;
      }
      sing_fail_count = 0;
    }

    const dae::NewtonVerdict verdict =
        dae::newton_pass(ws, cb, init_damping, init_jac_coef, y, yprime, nullptr, y_norm,
                         init_rate_factor, init_max_iterations, progress, t, ires);
    if (verdict == dae::NewtonVerdict::converged) break;
    if (verdict == dae::NewtonVerdict::diverged) {
      note(dae::FailureKind::corrector_diverged, attempt_h, dae::FailureVector::newton_update,
           delta);
      return Outcome::failed;
    }
    if (progress.iterations % init_matrix_refresh == 0) init_matrix_state = -1;
  }

  if (nonnegative) {
    // Negative components become 0, and YPRIME follows them.
    for (std::int32_t i = 0; i < neq; ++i) delta[i] = std::min(y[i], 0.0);
    if (!(norm(delta) <= convergence_threshold)) {
      note(dae::FailureKind::negative_solution, attempt_h, dae::FailureVector::negative_part,
           delta);
      return Outcome::failed;
    }
    for (std::int32_t i = 0; i < neq; ++i) {
      y[i] = y[i] - delta[i];
      yprime[i] = yprime[i] - init_jac_coef * delta[i];
    }
  }
  if (dae::any_constraint(ws.extensions.constraints, neq, nonnegative)) {
    // The sign constraints (an extension), as the nonnegativity above.
    const bool strict =
        dae::constraint_parts(ws.extensions.constraints, neq, y, nonnegative, delta);
    if (strict || !(norm(delta) <= convergence_threshold)) {
      note(dae::FailureKind::constraint_violated, attempt_h, dae::FailureVector::constraint_part,
           delta);
      return Outcome::failed;
    }
    for (std::int32_t i = 0; i < neq; ++i) {
      y[i] = y[i] - delta[i];
      yprime[i] = yprime[i] - init_jac_coef * delta[i];
    }
  }
  return Outcome::converged;
}

void InitialYprime::run() {
  idid = 1;
  int err_fail_count = 0;
  int corr_fail_count = 0;
  sing_fail_count = 0;
  const double saved_t = t;
  const double y_norm = norm(y);
  for (std::int32_t i = 0; i < neq; ++i) {
    saved_y()[i] = y[i];
    saved_yprime()[i] = yprime[i];
  }

  for (;;) {
    const double attempt_h = h;
    t = t + attempt_h;
    for (std::int32_t i = 0; i < neq; ++i) y[i] = y[i] + attempt_h * yprime[i];

    const Outcome outcome = newton(attempt_h, y_norm);
    if (outcome == Outcome::converged) {
      for (std::int32_t i = 0; i < neq; ++i) error_acc[i] = y[i] - saved_y()[i];
      error_norm = norm(error_acc);
      if (error_norm <= 1.0) return;
      note(dae::FailureKind::error_test, attempt_h, dae::FailureVector::change_of_y, error_acc);
    }

    t = saved_t;
    for (std::int32_t i = 0; i < neq; ++i) {
      y[i] = saved_y()[i];
      yprime[i] = saved_yprime()[i];
    }

    if (outcome == Outcome::converged) {
      // The error test failed.
      err_fail_count += 1;
      const double r = std::max(0.1, std::min(0.5, 0.9 / (2.0 * error_norm + 0.0001)));
      h = r * attempt_h;
      if (usable(h) && err_fail_count < max_error_test_failures) continue;
    } else if (ires <= -2) {
      // A request to stop, obeyed whatever the state of the matrix; H is
      // left as it was.
    } else if (factor_status() != 0) {
      sing_fail_count += 1;
      h = 0.25 * attempt_h;
      if (sing_fail_count < max_singular_failures && usable(h)) continue;
    } else {
      corr_fail_count += 1;
      h = 0.25 * attempt_h;
      if (corr_fail_count < max_corrector_failures && usable(h)) continue;
    }
    idid = DAE_IDID_INITIAL_YPRIME_FAILED;
    return;
  }
}

}  // namespace

void dae::dae_initial_yprime(const dae::Workspace& ws, const dae::Callbacks& cb, double& t,
                        double* y, double* yprime, double& h, double hmin, std::int32_t& idid) {
  InitialYprime computation{ws, cb, t, y, yprime, h, hmin, idid};
  computation.run();
}
