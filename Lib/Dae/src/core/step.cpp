// dae_step: one step of the backward differentiation formulas of variable
// order k and step size h, in modified-divided-difference form.
//
// A step is a loop of attempts.  Each attempt sets up the method
// coefficients for the current k and h, predicts Y and YPRIME from the
// history, solves the corrector equation by a modified Newton iteration,
// and tests the local error.  A success chooses the next order and step size
// and updates the history; a failure restores the history, reduces h (and
// possibly k) and tries again, or gives up with a negative IDID.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "dae/dae.h"
#include "core/constraints.h"
#include "core/extension_state.h"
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

constexpr double jac_change_margin = 0.25;
constexpr int max_corrector_iterations = 4;
constexpr double rate_factor_reset = 100.0;
constexpr int error_failures_for_order_one = 3;

enum class Pass { converged, failed };

struct Step {
  // The problem's workspace and callbacks, and the arguments of the call.
  const dae::Workspace& ws;
  const dae::Callbacks& cb;
  double& t;
  double* y;
  double* yprime;
  double& h_next;  // H: the step size to try, then the one proposed
  double hmin;
  std::int32_t& idid;

  // Named parts of the workspace.
  std::int32_t neq = ws.neq();
  const double* wt = ws.wt();
  std::int32_t& start = ws.start();
  double* diff_table = ws.diff_table();
  double* delta = ws.delta();
  double* error_acc = ws.error_acc();
  dae::Vector1<double> alpha = ws.alpha();
  dae::Vector1<double> beta = ws.beta();
  dae::Vector1<double> gamma = ws.gamma();
  dae::Vector1<double> psi = ws.psi();
  dae::Vector1<double> sigma = ws.sigma();
  double& jac_coef = ws.jac_coef();
  double& jac_coef_old = ws.jac_coef_old();
  double& h_old = ws.h_old();
  double& rate_factor = ws.rate_factor();
  double u = ws.unit_roundoff();
  std::int32_t& phase = ws.phase();
  std::int32_t& matrix_state = ws.matrix_state();
  std::int32_t& order = ws.order();
  std::int32_t& last_order = ws.last_order();
  std::int32_t& const_steps = ws.const_steps();
  bool nonnegative = ws.flags.nonnegative;

  // Working values of the call.
  std::int32_t maxord = 0;
  int err_fail_count = 0;
  int corr_fail_count = 0;
  int sing_fail_count = 0;
  std::int32_t ires = 0;

  // Working values of one attempt.
  std::int32_t k = 0;
  double h = 0.0;
  double saved_t = 0.0;
  double err_const = 0.0;
  double error_norm = 0.0;
  double est_k = 0.0;
  double est_km1 = 0.0;
  double est_km2 = 0.0;
  double est_kp1 = 0.0;
  double scaled_est_k = 0.0;
  double scaled_est_km1 = 0.0;
  double scaled_est_km2 = 0.0;
  double scaled_est_kp1 = 0.0;
  std::int32_t proposed_order = 0;
  double selected_est = 0.0;

  // Column j of the history, counted from 1.
  double* phi(std::int32_t j) const { return ws.phi(j); }

  double norm(const double* v) const {
    return dae_norm(&neq, v, wt, cb.user_reals, cb.user_ints);
  }
  // The norm of the local error estimates: without the algebraic
  // components when the extension asks for it.
  double error_norm_of(const double* v) const {
    if (ws.extensions.exclude_algebraic_from_error_test == 1) {
      return dae::norm_without_algebraic(neq, v, wt, ws.extensions.algebraic);
    }
    return norm(v);
  }
  // The status of the latest formation of the iteration matrix.  It lives in
  // the problem's workspace and outlives attempts and calls: an attempt whose
  // residual fails before it forms a matrix still sees the status of the
  // last formation.
  std::int32_t& factor_status() const { return ws.step_factor_status(); }
  // A reduced step size worth another attempt: at least HMIN, and never 0
  // (a tiny interval can make HMIN 0, and a step of 0 goes nowhere).
  bool usable(double size) const { return std::fabs(size) >= hmin && size != 0.0; }
  bool all_finite(const double* v) const {
    for (std::int32_t i = 0; i < neq; ++i) {
      if (!std::isfinite(v[i])) return false;
    }
    return true;
  }

  // The failed attempt, written into the caller's record when there is one.
  void note(dae::FailureKind kind, dae::FailureVector meaning = dae::FailureVector::none,
            const double* v = nullptr) const {
    dae::note_failure(ws.record, neq, kind, meaning, v, t, h, false);
  }
  void note_residual_failure() const {
    note(ires > -2                         ? dae::FailureKind::residual_refused
         : dae::preconditioner_stopped(ws) ? dae::FailureKind::preconditioner_stopped
                                           : dae::FailureKind::residual_stopped);
  }

  void run();
  void start_problem();
  void set_up_attempt();
  void compute_coefficients();
  Pass correct();
  void predict();
  bool evaluate_residual(double* out);
  Pass corrector_iteration(double y_norm);
  void estimate_errors();
  double propagated_norm();
  void accept();
  void select_order();
  void choose_step_size();
  void hold_after_order_one_failure();
  void update_history();
  void restore_history();
  bool retry_after_corrector_failure();
  bool retry_after_error_test_failure();
  void give_up();
};

void Step::run() {
  idid = 1;
  corr_fail_count = 0;
  sing_fail_count = 0;
  err_fail_count = 0;
  maxord = ws.maxord();
  if (start == 0) start_problem();

  for (;;) {
    // A step that does not move T goes nowhere, however often it succeeds:
    // the step size has fallen below the resolution of T.
    if (t + h_next == t) {
      dae::note_failure(ws.record, neq, dae::FailureKind::step_below_resolution,
                        dae::FailureVector::none, nullptr, t, h_next, false);
      idid = DAE_IDID_STEP_BELOW_RESOLUTION;
      break;
    }
    set_up_attempt();
    if (correct() == Pass::converged) {
      estimate_errors();
      // The error test; a value of exactly 1 passes, a NaN fails.
      if (err_const * error_norm <= 1.0) {
        accept();
        return;
      }
      note(dae::FailureKind::error_test, dae::FailureVector::local_error, error_acc);
      restore_history();
      if (!retry_after_error_test_failure()) break;
    } else {
      restore_history();
      if (!retry_after_corrector_failure()) break;
    }
  }
  give_up();
}

// The first step of a problem: order 1, a fresh matrix, start-up phase.
void Step::start_problem() {
  ws.error_test_failures() = 0;
  ws.convergence_failures() = 0;
  order = 1;
  last_order = 0;
  h_old = 0.0;
  start = 1;
  psi(1) = h_next;
  jac_coef_old = 1.0 / h_next;
  jac_coef = jac_coef_old;
  rate_factor = rate_factor_reset;
  matrix_state = -1;
  phase = 0;
  const_steps = 0;
}

void Step::set_up_attempt() {
  k = order;
  h = h_next;
  saved_t = t;

  // Until the first step of a problem has succeeded, its history stands for
  // a past step of the size now tried: psi_1 = h and phi_2 = h * YPRIME.  A
  // retry with a smaller h, or a call that continues after the first step
  // failed, rescales it to that size.  A history of the larger size would
  // shrink alpha_2 = h / (h + psi_1), and the error constant with it, in
  // proportion to the reduction, and let a step far outside the tolerance
  // pass.
  if (last_order == 0 && psi(1) != h) {
    const double ratio = h / psi(1);
    psi(1) = h;
    double* phi2 = phi(2);
    for (std::int32_t i = 0; i < neq; ++i) phi2[i] = ratio * phi2[i];
  }

  if (h != h_old || k != last_order) const_steps = 0;
  const_steps = std::min(last_order + 2, const_steps + 1);

  if (const_steps <= k + 1) compute_coefficients();

  double s_k = 0.0;
  double a_k = 0.0;
  for (std::int32_t j = 1; j <= k; ++j) {
    s_k = s_k + 1.0 / j;
    a_k = a_k + alpha(j);
  }
  const double c_prev = jac_coef;
  jac_coef = s_k / h;
  err_const = std::max(std::fabs(alpha(k + 1) - s_k + a_k), alpha(k + 1));

  // A matrix formed for a very different coefficient is formed again.
  const double lower = (1.0 - jac_change_margin) / (1.0 + jac_change_margin);
  const double upper = 1.0 / lower;
  const double ratio = jac_coef / jac_coef_old;
  // A ratio that is no number (both coefficients infinite, for a step size
  // too small for 1/h) forces a new matrix too.
  if (!(ratio >= lower && ratio <= upper)) matrix_state = -1;

  if (jac_coef != c_prev) rate_factor = rate_factor_reset;

  for (std::int32_t j = const_steps + 1; j <= k + 1; ++j) {
    double* column = phi(j);
    const double b = beta(j);
    for (std::int32_t i = 0; i < neq; ++i) column[i] = b * column[i];
  }

  t = t + h;
}

// The coefficients of the formula for the step sizes of the history ending
// with the present h.
void Step::compute_coefficients() {
  beta(1) = 1.0;
  alpha(1) = 1.0;
  gamma(1) = 0.0;
  sigma(1) = 1.0;
  double sum = h;
  for (std::int32_t i = 2; i <= k + 1; ++i) {
    const double p = psi(i - 1);
    psi(i - 1) = sum;
    beta(i) = (beta(i - 1) * psi(i - 1)) / p;
    sum = h + p;
    alpha(i) = h / sum;
    sigma(i) = (sigma(i - 1) * alpha(i)) * (i - 1);
    gamma(i) = gamma(i - 1) + alpha(i - 1) / h;
  }
  psi(k + 1) = sum;
}

namespace {

// The prediction from the difference table in one pass over the
// components: Y(i) = phi(i, 1) + phi(i, 2) + ... + phi(i, K + 1) and
// YPRIME(i) = 0.0 + gamma(2) phi(i, 2) + ... , the sums formed left to right
// (from 0.0, which turns a first product of -0 into +0), so each component
// gets the operations of the column-by-column sweeps in their order.
template <int K>
void predict_from_columns(std::int32_t neq, const double* table, const double* gamma,
                          double* __restrict y, double* __restrict yprime) {
  for (std::int32_t i = 0; i < neq; ++i) {
    double sum = table[i];
    double slope = 0.0;
    for (int j = 1; j <= K; ++j) {
      const double value = table[std::int64_t{j} * neq + i];
      sum = sum + value;
      slope = slope + gamma[j] * value;
    }
    y[i] = sum;
    yprime[i] = slope;
  }
}

}  // namespace

void Step::predict() {
  // The columns phi(1) .. phi(k + 1) stand one behind the other, neq apart;
  // gamma(j) is at offset j - 1.
  const double* table = phi(1);
  const double* g = &gamma(1);
  switch (k) {
    case 1: predict_from_columns<1>(neq, table, g, y, yprime); return;
    case 2: predict_from_columns<2>(neq, table, g, y, yprime); return;
    case 3: predict_from_columns<3>(neq, table, g, y, yprime); return;
    case 4: predict_from_columns<4>(neq, table, g, y, yprime); return;
    case 5: predict_from_columns<5>(neq, table, g, y, yprime); return;
    default: break;
  }
  for (std::int32_t i = 0; i < neq; ++i) {
    y[i] = table[i];
    yprime[i] = 0.0;
  }
  for (std::int32_t j = 2; j <= k + 1; ++j) {
    const double* column = phi(j);
    const double gj = gamma(j);
    for (std::int32_t i = 0; i < neq; ++i) {
      y[i] = y[i] + column[i];
      yprime[i] = yprime[i] + gj * column[i];
    }
  }
}

// One counted residual evaluation at the current T, Y, YPRIME; false when
// the residual reports that it failed.
bool Step::evaluate_residual(double* out) {
  ws.residual_count() += 1;
  ires = 0;
  cb.residual(&t, y, yprime, out, &ires, cb.user_reals, cb.user_ints);
  return ires >= 0;
}

// Prediction and corrector pass, with one more pass on a fresh matrix when
// an older matrix does not converge.  Leaves matrix_state at 1, or at -1
// when the matrix could not be formed.
Pass Step::correct() {
  Pass pass = Pass::failed;
  // A formation that the residual refused, or whose factors are singular,
  // leaves no matrix to use: the next attempt, or a call that continues
  // after this step failed, must form one.  So does a residual that fails
  // before a matrix that was due has been formed.
  bool matrix_unusable = false;
  for (;;) {
    predict();
    const double y_norm = norm(y);

    if (!evaluate_residual(delta)) {
      note_residual_failure();
      break;
    }

    if (matrix_state == -1) {
      ws.jacobian_count() += 1;
      matrix_state = 0;
      dae::note_matrix(ws.record, neq, t, y, yprime, h, jac_coef);
      dae::set_up_iteration_matrix(ws, cb, t, y, yprime, jac_coef, h, factor_status(), ires);
      jac_coef_old = jac_coef;
      rate_factor = rate_factor_reset;
      if (ires < 0 || factor_status() != 0) {
        if (ires < 0) {
          note_residual_failure();
        } else {
          note(dae::preconditioner_failed(ws) ? dae::FailureKind::preconditioner_failed
                                              : dae::FailureKind::singular_matrix);
          if (ws.record != nullptr) ws.record->zero_pivot = factor_status();
        }
        matrix_unusable = true;
        break;
      }
      sing_fail_count = 0;
    }

    pass = corrector_iteration(y_norm);  // starts error_acc afresh
    if (pass == Pass::converged) break;
    if (ires < 0) {                   // the residual failed inside the iteration
      note_residual_failure();
      break;
    }
    note(dae::linear_solve_not_converged(ws) ? dae::FailureKind::linear_not_converged
         : dae::preconditioner_failed(ws)    ? dae::FailureKind::preconditioner_failed
                                             : dae::FailureKind::corrector_diverged,
         dae::FailureVector::newton_update, delta);
    if (matrix_state == 0) break;     // the matrix was fresh: a real failure
    matrix_state = -1;                // try again with a fresh matrix
    pass = Pass::failed;
  }

  if (pass == Pass::converged && nonnegative) {
    // Project the solution onto Y >= 0.  The projection reaches the history
    // through error_acc; Y and YPRIME themselves keep their values.
    for (std::int32_t i = 0; i < neq; ++i) delta[i] = std::min(y[i], 0.0);
    if (!(norm(delta) <= convergence_threshold)) {
      note(dae::FailureKind::negative_solution, dae::FailureVector::negative_part, delta);
      pass = Pass::failed;
    } else {
      for (std::int32_t i = 0; i < neq; ++i) error_acc[i] = error_acc[i] - delta[i];
    }
  }

  if (pass == Pass::converged &&
      dae::any_constraint(ws.extensions.constraints, neq, nonnegative)) {
    // The sign constraints (an extension), projected as Y >= 0 is above;
    // a strict one is not projected but fails the attempt.
    const bool strict =
        dae::constraint_parts(ws.extensions.constraints, neq, y, nonnegative, delta);
    if (strict || !(norm(delta) <= convergence_threshold)) {
      note(dae::FailureKind::constraint_violated, dae::FailureVector::constraint_part, delta);
      pass = Pass::failed;
    } else {
      for (std::int32_t i = 0; i < neq; ++i) error_acc[i] = error_acc[i] - delta[i];
    }
  }

  // A corrector solution beyond the range of the arithmetic is no solution:
  // the attempt fails, and a smaller step size is tried.
  if (pass == Pass::converged && (!all_finite(y) || !all_finite(yprime))) {
    note(dae::FailureKind::solution_not_finite);
    pass = Pass::failed;
  }

  // Current from now on, unless no usable matrix exists: one that still had
  // to be formed when the residual failed, or whose formation failed.
  matrix_state = (matrix_state == -1 || matrix_unusable) ? -1 : 1;
  return pass;
}

// The modified Newton iteration on the corrector equation.  Returns failed
// both when it does not converge and when the residual fails (ires < 0).
Pass Step::corrector_iteration(double y_norm) {
  dae::NewtonProgress progress;
  progress.correction_unset = true;  // the first pass starts error_acc
  for (;;) {
    // An older matrix serves for a changed jac_coef when the residual is
    // scaled to match; the matrix-free route always works at jac_coef.
    const double f = dae::matrix_free(ws) ? 1.0 : 2.0 / (jac_coef / jac_coef_old + 1.0);
    const dae::NewtonVerdict verdict =
        dae::newton_pass(ws, cb, f, jac_coef, y, yprime, error_acc, y_norm, rate_factor,
                         max_corrector_iterations, progress, t, ires,
                         ws.extensions.strict_first_correction == 1);
    if (verdict == dae::NewtonVerdict::converged) return Pass::converged;
    if (verdict == dae::NewtonVerdict::diverged) return Pass::failed;

    if (!evaluate_residual(delta)) return Pass::failed;
  }
}

// Local error estimates at orders k and, for k >= 2, k - 1 and k - 2; they
// propose order k - 1 when the lower orders look no worse.
void Step::estimate_errors() {
  error_norm = error_norm_of(error_acc);
  if (ws.extensions.propagated_error == 1) error_norm = std::max(error_norm, propagated_norm());
  est_k = sigma(k + 1) * error_norm;
  scaled_est_k = (k + 1) * est_k;
  selected_est = est_k;
  proposed_order = k;

  if (k < 2) return;
  const double* phi_kp1 = phi(k + 1);
  for (std::int32_t i = 0; i < neq; ++i) delta[i] = phi_kp1[i] + error_acc[i];
  est_km1 = sigma(k) * error_norm_of(delta);
  scaled_est_km1 = k * est_km1;

  bool lower = false;
  if (k == 2) {
    lower = scaled_est_km1 <= 0.5 * scaled_est_k;
  } else {
    const double* phi_k = phi(k);
    for (std::int32_t i = 0; i < neq; ++i) delta[i] = phi_k[i] + delta[i];
    est_km2 = sigma(k - 1) * error_norm_of(delta);
    scaled_est_km2 = (k - 1) * est_km2;
    lower = std::max(scaled_est_km1, scaled_est_km2) <= scaled_est_k;
  }
  if (lower) {
    proposed_order = k - 1;
    selected_est = est_km1;
  }
}

// An extension: the local error estimate v = error_acc measured as the
// corrector's response to it, ||PD^-1 c M v|| with M = dG/dYPRIME.  An
// error v in Y comes with c v in YPRIME, and the corrector answers that
// change of the residual, G(Y, YPRIME + c v) - G(Y, YPRIME) ~ c M v, with
// PD^-1 of it; in an algebraic equation that combines many components this
// response can be far larger than v itself.  One residual evaluation
// (exact for a residual linear in YPRIME, up to the residual left at the
// corrector's solution, which the convergence test keeps small) and one
// solve with the matrix in use.  0 when the residual refuses the point.
double Step::propagated_norm() {
  const dae::ExtensionState state(ws.extensions, neq);
  double* saved = state.scratch();
  for (std::int32_t i = 0; i < neq; ++i) {
    saved[i] = yprime[i];
    yprime[i] = yprime[i] + jac_coef * error_acc[i];
  }
  const bool evaluated = evaluate_residual(delta);
  for (std::int32_t i = 0; i < neq; ++i) yprime[i] = saved[i];
  if (!evaluated) {
    ires = 0;
    return 0.0;
  }
  if (dae::matrix_free(ws)) {
    // The Krylov route solves at the current coefficient; a solve that
    // fails gives no estimate.
    if (!dae::solve_matrix_free(ws, cb, t, y, yprime, jac_coef, delta, ires)) {
      ires = 0;
      return 0.0;
    }
    return error_norm_of(delta);
  }
  const double f = 2.0 / (jac_coef / jac_coef_old + 1.0);
  for (std::int32_t i = 0; i < neq; ++i) delta[i] = f * delta[i];
  dae::solve_iteration_matrix(ws, delta);
  return error_norm_of(delta);
}

void Step::accept() {
  ws.step_count() += 1;
  last_order = k;
  h_old = h;

  if (proposed_order == k - 1 || k == maxord) phase = 1;

  if (phase == 0) {
    // Start-up: raise the order and double the step after every success.
    order = k + 1;
    h_next = 2.0 * h;
  } else {
    select_order();
    choose_step_size();
  }
  hold_after_order_one_failure();
  update_history();
}

// An extension: after an error-test failure at order 1 the step size is
// not raised for k + 1 steps, so that k + 2 steps of one size are taken and
// the order may rise.  Otherwise a step size that doubles after every
// success and fails at the double keeps the step at order 1 for good.
void Step::hold_after_order_one_failure() {
  if (ws.extensions.order_one_hold != 1) return;
  double& hold = dae::ExtensionState(ws.extensions, neq).hold_steps();
  if (hold <= 0.0) return;
  hold -= 1.0;
  if (std::fabs(h_next) > std::fabs(h)) h_next = h;
}

void Step::select_order() {
  if (proposed_order == k - 1) {
    order = k - 1;
    selected_est = est_km1;
    return;
  }
  if (k == maxord) return;
  if (const_steps <= k + 1) return;

  // Estimate the error at order k + 1 from the change of the last two
  // corrections.
  const double* phi_kp2 = phi(k + 2);
  for (std::int32_t i = 0; i < neq; ++i) delta[i] = error_acc[i] - phi_kp2[i];
  est_kp1 = error_norm_of(delta) / (k + 2);
  scaled_est_kp1 = (k + 2) * est_kp1;

  bool raise = false;
  if (k == 1) {
    raise = scaled_est_kp1 < 0.5 * scaled_est_k;
  } else if (scaled_est_km1 <= std::min(scaled_est_k, scaled_est_kp1)) {
    order = k - 1;
    selected_est = est_km1;
  } else if (scaled_est_kp1 >= scaled_est_k) {
    // the order stays k
  } else {
    raise = true;
  }
  if (raise) {
    order = k + 1;
    selected_est = est_kp1;
  }
}

void Step::choose_step_size() {
  double r = std::pow(2.0 * selected_est + 0.0001, -1.0 / (order + 1));
  if (r >= 2.0) {
    h_next = 2.0 * h;
  } else if (r > 1.0) {
    h_next = h;
  } else {
    r = std::max(0.5, std::min(0.9, r));
    h_next = r * h;
  }
}

// The history now ends at the new T, with k still the order of the step.
void Step::update_history() {
  if (k != maxord) {
    double* phi_kp2 = phi(k + 2);
    for (std::int32_t i = 0; i < neq; ++i) phi_kp2[i] = error_acc[i];
  }
  double* phi_kp1 = phi(k + 1);
  for (std::int32_t i = 0; i < neq; ++i) phi_kp1[i] = phi_kp1[i] + error_acc[i];
  for (std::int32_t j = k; j >= 1; --j) {
    double* column = phi(j);
    const double* next = phi(j + 1);
    for (std::int32_t i = 0; i < neq; ++i) column[i] = column[i] + next[i];
  }
}

// Undo the attempt's changes to T, the history and psi_sums.
void Step::restore_history() {
  phase = 1;
  t = saved_t;
  for (std::int32_t j = const_steps + 1; j <= k + 1; ++j) {
    double* column = phi(j);
    const double b = 1.0 / beta(j);
    for (std::int32_t i = 0; i < neq; ++i) column[i] = b * column[i];
  }
  for (std::int32_t i = 2; i <= k + 1; ++i) psi(i - 1) = psi(i) - h;
}

// True when a new attempt is to be made; otherwise IDID holds the code.
bool Step::retry_after_corrector_failure() {
  ws.convergence_failures() += 1;

  // A request to stop is obeyed whatever the state of the matrix.
  if (ires <= -2) {
    idid = DAE_IDID_IRES_MINUS_TWO;  // H is left as it was
    return false;
  }
  if (factor_status() != 0) {
    sing_fail_count += 1;
    h_next = 0.25 * h;
    if (sing_fail_count < max_singular_failures && usable(h_next)) return true;
    idid = DAE_IDID_SINGULAR_MATRIX;
    return false;
  }
  corr_fail_count += 1;
  h_next = 0.25 * h;
  if (corr_fail_count < max_corrector_failures && usable(h_next)) return true;
  idid = DAE_IDID_CORRECTOR_FAILED;
  if (ires < 0) idid = DAE_IDID_IRES_MINUS_ONE;
  if (err_fail_count >= error_failures_for_order_one) idid = DAE_IDID_CORRECTOR_AND_ERROR_TEST;
  return false;
}

bool Step::retry_after_error_test_failure() {
  err_fail_count += 1;
  ws.error_test_failures() += 1;
  if (ws.extensions.order_one_hold == 1 && k == 1) {
    dae::ExtensionState(ws.extensions, neq).hold_steps() = k + 1;
  }

  if (err_fail_count == 1) {
    order = proposed_order;
    double r = 0.9 * std::pow(2.0 * selected_est + 0.0001, -1.0 / (order + 1));
    r = std::max(0.25, std::min(0.9, r));
    h_next = r * h;
  } else if (err_fail_count == 2) {
    order = proposed_order;
    h_next = 0.25 * h;
  } else {
    order = 1;
    h_next = 0.25 * h;
  }
  if (usable(h_next)) return true;
  idid = DAE_IDID_ERROR_TEST_FAILED;
  return false;
}

// Y and YPRIME consistent with the restored history at T.
void Step::give_up() {
  dae_interpolate(&t, &t, y, yprime, &neq, &order, diff_table, ws.psi_sums());
}

}  // namespace

void dae::dae_step(const dae::Workspace& ws, const dae::Callbacks& cb, double& t, double* y,
              double* yprime, double& h, double hmin, std::int32_t& idid) {
  Step step{ws, cb, t, y, yprime, h, hmin, idid};
  step.run();
}
