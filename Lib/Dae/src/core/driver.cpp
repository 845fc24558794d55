// dae_integrate: checks the input, starts a new problem or resumes the last
// one, drives dae_step until the output condition is met, and turns every
// failure into an IDID code with its messages.  All state that outlives the
// call is in the caller's INFO, RWORK and IWORK.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "dae/dae.h"
#include "core/extension_state.h"
#include "core/interface.h"
#include "core/lengths.h"
#include "core/routines.h"
#include "messages/message_catalogue.h"
#include "krylov/integrator_route.h"
#include "sparse/integrator_solver.h"
#include "core/workspace.h"

namespace {

using dae::info_at;

constexpr std::int32_t default_max_steps_per_call = 500;

// The sign of a * b, -1, 0 or 1, as if the product were exact.  The tests of
// direction below ask on which side of a point another lies; a product of
// two tiny differences would underflow to 0 and answer wrongly, its sign
// never does.
int product_sign(double a, double b) {
  const int sa = (a > 0.0) - (a < 0.0);
  const int sb = (b > 0.0) - (b < 0.0);
  return sa * sb;
}

// H limited to |H| <= HMAX by H / (|H| / HMAX).  When that ratio overflows
// (a tiny HMAX) the quotient would be 0: |H| becomes HMAX itself.
double limited_by_hmax(double h, double hmax) {
  const double r = std::fabs(h) / hmax;
  if (!(r > 1.0)) return h;
  const double limited = h / r;
  return std::isfinite(r) && limited != 0.0 ? limited : std::copysign(hmax, h);
}

// A 64-bit length as the 32-bit value a message can show.
std::int32_t saturate(std::int64_t value) {
  return static_cast<std::int32_t>(
      std::min<std::int64_t>(value, std::numeric_limits<std::int32_t>::max()));
}

class Driver {
 public:
  Driver(dae_residual_fn residual, const std::int32_t* neq, double* t, double* y,
         double* yprime, const double* tout, std::int32_t* info, double* rtol,
         double* atol, std::int32_t* idid, double* rwork, const std::int32_t* lrw,
         std::int32_t* iwork, const std::int32_t* liw, double* user_reals,
         std::int32_t* user_ints, dae_jacobian_fn jacobian, const dae_extensions& extensions,
         dae::FailureRecord* record,
         const dae::core::StepContinuation* continuation = nullptr)
      : continuation_(continuation), neq_(*neq), t_(*t), y_(y), yprime_(yprime), tout_(*tout), info_(info), rtol_(rtol),
        atol_(atol), idid_(*idid), lrw_(*lrw), liw_(*liw),
        cb_{residual, jacobian, user_reals, user_ints}, ws_(*neq, info, rwork, iwork) {
    ws_.extensions = extensions;
    ws_.record = record;
    if (record != nullptr) dae::clear_attempts(*record);
  }

  void run();

 private:
  std::int32_t& info(int position) { return info_at(info_, position); }

  bool check_new_problem();
  bool check_resumed_problem();
  bool check_tolerances();
  bool check_extensions();
  double minimum_step(double from) const;
  bool start_new_problem();
  bool answer_from_history();
  void step_loop();
  bool resume_after_step();
  void reject(std::int32_t number, std::int32_t i1 = 0, std::int32_t i2 = 0,
              double r1 = 0.0, double r2 = 0.0);
  void error_exit();
  void normal_return();
  void interpolate_at(double point);
  bool answer_at(double point);
  void output_not_finite(double point);
  bool weights_finite() const;
  bool all_finite(const double* v) const;
  bool weights_positive() const;

  // Who may continue the call after a step it would return (null: nobody).
  const dae::core::StepContinuation* continuation_;

  // Arguments.
  std::int32_t neq_;
  double& t_;
  double* y_;
  double* yprime_;
  double tout_;
  std::int32_t* info_;
  double* rtol_;
  double* atol_;
  std::int32_t& idid_;
  std::int32_t lrw_;
  std::int32_t liw_;
  dae::Callbacks cb_;
  // RWORK and IWORK, and INFO(1), through their typed view.
  dae::Workspace ws_;

  // Working values of the call.
  double u_ = 0.0;
  double current_t_ = 0.0;
  double h_ = 0.0;
  double h0_ = 0.0;
  double hmin_ = 0.0;
  double tstop_ = 0.0;
  // The output point whose interpolated values were not finite.
  double output_point_ = 0.0;
  // INFO(2) as dae_weights takes it: 0 or 1.
  std::int32_t vector_tolerances_ = 0;

  double* wt() const { return ws_.wt(); }
};

void Driver::run() {
  const std::int32_t start = ws_.start();
  if (start == -1) {
    // The caller did not act on an error return: say so, change nothing.
    dae::write_message(201);
    dae::write_message(202, idid_);
    dae::write_message(203);
    return;
  }
  if (start != 0 && start != 1) {
    reject(1);
    return;
  }
  if (!check_extensions()) return;
  ws_.flags = dae::read_flags(info_);
  vector_tolerances_ = ws_.flags.vector_tolerances ? 1 : 0;
  if (start == 0) {
    if (!check_new_problem()) return;
  } else {
    if (!check_resumed_problem()) return;
    ws_.steps_at_entry() = ws_.step_count();
  }
  if (!check_tolerances()) return;

  ws_.place_vectors();

  if (start == 0) {
    if (!start_new_problem()) return;
  } else if (answer_from_history()) {
    return;
  }
  step_loop();
}

// The checks of a new problem, in order; false when the input was rejected.
bool Driver::check_new_problem() {
  for (int i = 2; i <= DAE_INFO_READ; ++i) {
    if (info(i) != 0 && info(i) != 1) {
      reject(1);
      return false;
    }
  }
  if (neq_ <= 0) {
    reject(2, neq_);
    return false;
  }
  const std::int64_t leniw = dae_required_liw(neq_);
  // An IWORK too short for its fixed head cannot even hold the inputs that
  // the next checks read: report its length before touching it.
  if (liw_ < DAE_IWORK_HEAD) {
    reject(5, saturate(leniw), liw_);
    return false;
  }
  // From here on the checks write this problem's values into IWORK: the
  // history of any earlier problem there can no longer be continued, even
  // if one of the checks below rejects this one.
  ws_.step_state() = 0;

  std::int32_t maxord = 5;
  if (ws_.flags.use_maxord) {
    maxord = ws_.maxord();
    if (maxord < 1 || maxord > 5) {
      reject(3, maxord);
      return false;
    }
  }
  ws_.maxord() = maxord;

  const bool banded = ws_.flags.banded;
  const bool user_jacobian = ws_.flags.user_jacobian;
  std::int32_t ml = 0;
  std::int32_t mu = 0;
  std::int64_t matrix_size = 0;
  std::int32_t matrix_type = 0;
  std::int64_t lenrw = 0;
  dae_sparse_solver* sparse = ws_.extensions.sparse_solver;
  dae_krylov_solver* krylov = ws_.extensions.krylov_solver;
  if (krylov != nullptr) {
    // GMRES forms no matrix: no band, no sparse solver besides, and a
    // solver set up for this problem's size.
    if (banded || sparse != nullptr || !dae::detail::krylov_solver_fits(*krylov, neq_)) {
      reject(27);
      return false;
    }
    matrix_type = DAE_MATRIX_KRYLOV;
    lenrw = dae_required_lrw_sparse(neq_, maxord);
  } else if (sparse != nullptr) {
    // The sparse solver holds the matrix: no band, and its pattern is this
    // problem's size.
    if (banded || dae::detail::sparse_solver_size(*sparse) != neq_) {
      reject(27);
      return false;
    }
    matrix_type = user_jacobian ? DAE_MATRIX_SPARSE_USER : DAE_MATRIX_SPARSE_DIFFERENCES;
    lenrw = dae_required_lrw_sparse(neq_, maxord);
  } else if (!banded) {
    matrix_size = dae::matrix_area(neq_, false, 0, 0);
    matrix_type = user_jacobian ? DAE_MATRIX_DENSE_USER : DAE_MATRIX_DENSE_DIFFERENCES;
  } else {
    ml = ws_.ml();
    if (ml < 0 || ml >= neq_) {
      reject(17, ml);
      return false;
    }
    mu = ws_.mu();
    if (mu < 0 || mu >= neq_) {
      reject(18, mu);
      return false;
    }
    matrix_size = dae::matrix_area(neq_, true, ml, mu);
    matrix_type = user_jacobian ? DAE_MATRIX_BAND_USER : DAE_MATRIX_BAND_DIFFERENCES;
  }
  if (sparse == nullptr && krylov == nullptr) {
    lenrw = dae_required_lrw(neq_, maxord, banded ? 1 : 0, user_jacobian ? 1 : 0, ml, mu);
  }
  // A size beyond 32 bits is stored saturated: such a problem is rejected
  // just below, since no 32-bit LRW can reach its length.
  ws_.matrix_size() = saturate(matrix_size);
  ws_.matrix_type() = matrix_type;

  if (lrw_ < lenrw) {
    reject(4, saturate(lenrw), lrw_);
    return false;
  }
  if (liw_ < leniw) {
    reject(5, saturate(leniw), liw_);
    return false;
  }
  if (!std::isfinite(t_) || !std::isfinite(tout_)) {
    reject(21, 0, 0, t_, tout_);
    return false;
  }
  if (tout_ == t_) {
    reject(19, 0, 0, tout_, t_);
    return false;
  }
  if (ws_.flags.use_hmax && !(ws_.hmax() > 0.0)) {
    reject(10, 0, 0, ws_.hmax());
    return false;
  }
  if (ws_.flags.use_hmax && !std::isfinite(ws_.hmax())) {
    reject(23, 0, 0, ws_.hmax());
    return false;
  }
  ws_.steps_at_entry() = 0;
  ws_.step_count() = 0;
  ws_.residual_count() = 0;
  ws_.jacobian_count() = 0;
  // No step history yet, and no factorisation of this problem's matrix.
  ws_.step_state() = 0;
  ws_.step_factor_status() = 0;
  ws_.initial_factor_status() = 0;
  idid_ = 1;
  return true;
}

// A call that continues a problem: the workspace must still be long enough
// for it, and the step must have set up its history in an earlier call
// (a first call can fail before that, with IDID = -2, -3, -12 or -33).
bool Driver::check_resumed_problem() {
  if (neq_ <= 0) {
    reject(2, neq_);
    return false;
  }
  const std::int64_t leniw = dae_required_liw(neq_);
  if (liw_ < leniw) {
    reject(5, saturate(leniw), liw_);
    return false;
  }
  if (ws_.step_state() != 1) {
    reject(26);
    return false;
  }
  const std::int32_t matrix_type = ws_.matrix_type();
  const bool banded =
      matrix_type == DAE_MATRIX_BAND_USER || matrix_type == DAE_MATRIX_BAND_DIFFERENCES;
  const bool user_jacobian =
      matrix_type == DAE_MATRIX_DENSE_USER || matrix_type == DAE_MATRIX_BAND_USER;
  // A problem begun with a sparse solver continues with one of its size,
  // and one begun without continues without.
  const bool sparse_type =
      matrix_type == DAE_MATRIX_SPARSE_USER || matrix_type == DAE_MATRIX_SPARSE_DIFFERENCES;
  dae_sparse_solver* sparse = ws_.extensions.sparse_solver;
  if (sparse_type != (sparse != nullptr) ||
      (sparse != nullptr && dae::detail::sparse_solver_size(*sparse) != neq_)) {
    reject(27);
    return false;
  }
  // Likewise with a Krylov solver.
  const bool krylov_type = matrix_type == DAE_MATRIX_KRYLOV;
  dae_krylov_solver* krylov = ws_.extensions.krylov_solver;
  if (krylov_type != (krylov != nullptr) ||
      (krylov != nullptr && !dae::detail::krylov_solver_fits(*krylov, neq_))) {
    reject(27);
    return false;
  }
  const std::int64_t lenrw =
      sparse_type || krylov_type ? dae_required_lrw_sparse(neq_, ws_.maxord())
                  : dae_required_lrw(neq_, ws_.maxord(), banded ? 1 : 0, user_jacobian ? 1 : 0,
                                     ws_.ml(), ws_.mu());
  if (lenrw < 0 || lrw_ < lenrw) {
    reject(4, saturate(lenrw), lrw_);
    return false;
  }
  // Y and YPRIME come back from the caller; a failed call may have left
  // them without a number, and nothing sound can continue from there.
  if (!all_finite(y_) || !all_finite(yprime_)) {
    reject(29);
    return false;
  }
  return true;
}

bool Driver::all_finite(const double* v) const {
  for (std::int32_t i = 0; i < neq_; ++i) {
    if (!std::isfinite(v[i])) return false;
  }
  return true;
}

// The extensions, on every call that passes the entry.
bool Driver::check_extensions() {
  const dae_extensions& e = ws_.extensions;
  const bool rule_known = e.hmin_rule == DAE_HMIN_SPECIFIED ||
                          e.hmin_rule == DAE_HMIN_CURRENT_T || e.hmin_rule == DAE_HMIN_GIVEN;
  const bool hmin_valid =
      e.hmin_rule != DAE_HMIN_GIVEN || (e.hmin > 0.0 && std::isfinite(e.hmin));
  auto flag = [](std::int32_t v) { return v == 0 || v == 1; };
  const bool flags_valid = flag(e.increment_floor) &&
                           flag(e.exclude_algebraic_from_error_test) && flag(e.order_one_hold) &&
                           flag(e.strict_first_correction) && flag(e.roundoff_rate) &&
                           flag(e.adaptive_increments) && flag(e.propagated_error);
  // The state of the rules that keep it lies in the caller's `work`.
  const bool work_valid = !dae::needs_extension_state(e) ||
                          (e.work != nullptr && neq_ > 0 &&
                           e.work_length >= dae_extensions_work_length(neq_));
  if (e.size <= 0 || !flags_valid || !rule_known || !hmin_valid || e.max_steps_per_call < 0 ||
      (e.exclude_algebraic_from_error_test == 1 && e.algebraic == nullptr) || !work_valid) {
    reject(27);
    return false;
  }
  if (e.constraints != nullptr) {
    for (std::int32_t i = 0; i < neq_; ++i) {
      if (e.constraints[i] < -2 || e.constraints[i] > 2) {
        reject(27);
        return false;
      }
    }
  }
  return true;
}

// HMIN before a step from `from` (T on the first call, current_t later).
double Driver::minimum_step(double from) const {
  switch (ws_.extensions.hmin_rule) {
    case DAE_HMIN_CURRENT_T:
      return 4.0 * u_ * std::fabs(from);
    case DAE_HMIN_GIVEN:
      return ws_.extensions.hmin;
    default:
      return 4.0 * u_ * std::max(std::fabs(from), std::fabs(tout_));
  }
}

// Every call that gets this far: tolerances finite, not negative, and not
// all zero.
bool Driver::check_tolerances() {
  const bool vector = ws_.flags.vector_tolerances;
  bool some_positive = false;
  for (std::int32_t i = 0; i < neq_; ++i) {
    const double r = vector ? rtol_[i] : rtol_[0];
    const double a = vector ? atol_[i] : atol_[0];
    if (r < 0.0) {
      reject(6);
      return false;
    }
    if (a < 0.0) {
      reject(7);
      return false;
    }
    if (!std::isfinite(r) || !std::isfinite(a)) {
      reject(20);
      return false;
    }
    if (r > 0.0 || a > 0.0) some_positive = true;
  }
  if (!some_positive) {
    reject(8);
    return false;
  }
  return true;
}

bool Driver::weights_finite() const {
  const double* w = wt();
  for (std::int32_t i = 0; i < neq_; ++i) {
    if (!std::isfinite(w[i])) return false;
  }
  return true;
}

// A NaN weight is not positive either.
bool Driver::weights_positive() const {
  const double* w = wt();
  for (std::int32_t i = 0; i < neq_; ++i) {
    if (!(w[i] > 0.0)) return false;
  }
  return true;
}

// Weights, unit roundoff, initial step size, optional consistent initial
// values, and the first two columns of the history.  False when the input
// was rejected.
bool Driver::start_new_problem() {
  current_t_ = t_;
  idid_ = 1;
  if (dae::needs_extension_state(ws_.extensions)) {
    dae::ExtensionState(ws_.extensions, neq_).reset();
  }

  // Y itself is judged by its weights below.
  if (!all_finite(yprime_)) {
    reject(29);
    return false;
  }
  dae_weights(&neq_, &vector_tolerances_, rtol_, atol_, y_, wt(), cb_.user_reals, cb_.user_ints);
  if (!weights_finite()) {
    reject(25);
    return false;
  }
  if (!weights_positive()) {
    reject(13);
    return false;
  }

  u_ = dae_unit_roundoff();
  ws_.unit_roundoff() = u_;

  hmin_ = minimum_step(t_);
  if (std::fabs(tout_ - t_) < hmin_) {
    reject(14, 0, 0, tout_, t_);
    return false;
  }

  if (ws_.flags.use_h0) {
    h0_ = ws_.h();
    if (!std::isfinite(h0_)) {
      reject(22, 0, 0, h0_);
      return false;
    }
    if (product_sign(tout_ - t_, h0_) < 0) {
      reject(11, 0, 0, tout_, t_);
      return false;
    }
    if (h0_ == 0.0) {
      reject(12);
      return false;
    }
  } else {
    h0_ = 0.001 * std::fabs(tout_ - t_);
    const double p = dae_norm(&neq_, yprime_, wt(), cb_.user_reals, cb_.user_ints);
    if (0.5 / h0_ < p) h0_ = 0.5 / p;
    h0_ = (tout_ - t_ >= 0.0) ? std::fabs(h0_) : -std::fabs(h0_);
    // 0.001 |TOUT - T| underflows to 0 only for an interval far below any
    // step the arithmetic can take.
    if (h0_ == 0.0) {
      reject(14, 0, 0, tout_, t_);
      return false;
    }
    // A large YPRIME far from T = 0 can ask for a first step that T cannot
    // resolve (T + H0 == T); such a step would end the call at once.  The
    // smallest step the integrator allows, HMIN, moves T and is no longer
    // than |TOUT - T| (checked above); the error test then judges it.
    if (t_ + h0_ == t_) h0_ = (tout_ - t_ >= 0.0) ? hmin_ : -hmin_;
  }

  if (ws_.flags.use_hmax) {
    h0_ = limited_by_hmax(h0_, ws_.hmax());
  }

  if (ws_.flags.use_tstop) {
    tstop_ = ws_.tstop();
    if (!std::isfinite(tstop_)) {
      reject(24, 0, 0, tstop_);
      return false;
    }
    if (product_sign(tstop_ - t_, h0_) < 0) {
      reject(15, 0, 0, tstop_, t_);
      return false;
    }
    // The direction of integration, taken before H0 is shortened to reach
    // TSTOP: with TSTOP = T the shortened H0 is 0 and has no direction.
    const double direction = h0_;
    if (product_sign(t_ + h0_ - tstop_, h0_) > 0) h0_ = tstop_ - t_;
    if (product_sign(tstop_ - tout_, direction) < 0) {
      reject(9, 0, 0, tstop_, tout_);
      return false;
    }
  }

  if (ws_.flags.compute_yprime) {
    dae_initial_yprime(ws_, cb_, current_t_, y_, yprime_, h0_, hmin_, idid_);
    if (idid_ < 0) return true;  // the step loop takes the error exit
  }

  h_ = h0_;
  ws_.h() = h_;
  double* phi1 = ws_.phi(1);
  double* phi2 = phi1 + neq_;
  for (std::int32_t i = 0; i < neq_; ++i) {
    phi1[i] = y_[i];
    phi2[i] = h_ * yprime_[i];
  }
  return true;
}

void Driver::interpolate_at(double point) {
  dae_interpolate(&current_t_, &point, y_, yprime_, &neq_, &ws_.last_order(),
                  ws_.diff_table(), ws_.psi_sums());
}

// Y and YPRIME interpolated at an output point, when every value there is
// finite; otherwise false, and Y and YPRIME keep what they hold.  The step
// checks its own values, but the interpolant inside a step can overflow
// where they do not (a step size near the smallest normal numbers, a
// derivative near the largest), and no positive IDID may leave a value
// without a number.
bool Driver::answer_at(double point) {
  if (dae_interpolation_finite(&current_t_, &point, &neq_, &ws_.last_order(), ws_.diff_table(),
                               ws_.psi_sums()) == 0) {
    return false;
  }
  interpolate_at(point);
  return true;
}

// The error return for an output point without finite values: T is the end
// of the last step, Y and YPRIME are its values.
void Driver::output_not_finite(double point) {
  output_point_ = point;
  idid_ = DAE_IDID_OUTPUT_NOT_FINITE;
  error_exit();
}

// A resumed call: the checks that concern TOUT and TSTOP, then the answer
// from the stored history when it already reaches TOUT (or, returning after
// every step, when a step is still unreported).  True when the call is over.
bool Driver::answer_from_history() {
  u_ = ws_.unit_roundoff();
  current_t_ = ws_.current_t();
  h_ = ws_.h();
  if (h_ == 0.0 || !std::isfinite(h_)) {
    reject(28, 0, 0, h_);
    return true;
  }
  // There is no initial step on a resumed call; h0_ keeps the step size as
  // read, which an error exit with IDID = -12 passed in reports and stores.
  h0_ = h_;
  if (ws_.flags.use_hmax) {
    // HMAX may have changed since the first call: it is checked whenever it
    // is read.
    const double hmax = ws_.hmax();
    if (!(hmax > 0.0)) {
      reject(10, 0, 0, hmax);
      return true;
    }
    if (!std::isfinite(hmax)) {
      reject(23, 0, 0, hmax);
      return true;
    }
    h_ = limited_by_hmax(h_, hmax);
  }

  if (!std::isfinite(t_) || !std::isfinite(tout_)) {
    reject(21, 0, 0, t_, tout_);
    return true;
  }
  if (tout_ == t_) {
    reject(19, 0, 0, tout_, t_);
    return true;
  }
  if (product_sign(t_ - tout_, h_) > 0) {
    reject(11, 0, 0, tout_, t_);
    return true;
  }
  if (ws_.flags.use_tstop) {
    tstop_ = ws_.tstop();
    if (!std::isfinite(tstop_)) {
      reject(24, 0, 0, tstop_);
      return true;
    }
    if (product_sign(current_t_ - tstop_, h_) > 0) {
      reject(15, 0, 0, tstop_, t_);
      return true;
    }
    if (product_sign(tstop_ - tout_, h_) < 0) {
      reject(9, 0, 0, tstop_, tout_);
      return true;
    }
  }

  // Y and YPRIME on entry are the values of an earlier output point: an
  // error return moves them to the step's end (its interpolant there).
  if (!ws_.flags.every_step) {
    if (product_sign(current_t_ - tout_, h_) >= 0) {
      if (!answer_at(tout_)) {
        answer_at(current_t_);
        output_not_finite(tout_);
        return true;
      }
      t_ = tout_;
      idid_ = DAE_IDID_TOUT_REACHED;
      normal_return();
      return true;
    }
  } else if (product_sign(current_t_ - t_, h_) > 0) {
    const bool at_tout = product_sign(current_t_ - tout_, h_) > 0;
    const double point = at_tout ? tout_ : current_t_;
    if (!answer_at(point)) {
      if (at_tout) answer_at(current_t_);
      output_not_finite(point);
      return true;
    }
    t_ = point;
    idid_ = at_tout ? DAE_IDID_TOUT_REACHED : DAE_IDID_STEP_TAKEN;
    normal_return();
    return true;
  }

  if (ws_.flags.use_tstop) {
    if (std::fabs(current_t_ - tstop_) <= 100.0 * u_ * (std::fabs(current_t_) + std::fabs(h_))) {
      t_ = tstop_;
      idid_ = DAE_IDID_TSTOP_REACHED;
      normal_return();
      return true;
    }
    if (product_sign(current_t_ + h_ * (1.0 + 4.0 * u_) - tstop_, h_) > 0) {
      h_ = (tstop_ - current_t_) * (1.0 - 4.0 * u_);
      ws_.h() = h_;
    }
  }
  return false;
}

void Driver::step_loop() {
  if (idid_ == DAE_IDID_INITIAL_YPRIME_FAILED) {
    error_exit();
    return;
  }
  const bool every_step = ws_.flags.every_step;
  const bool use_tstop = ws_.flags.use_tstop;
  double* phi1 = ws_.phi(1);

  for (;;) {
    const std::int32_t max_steps = ws_.extensions.max_steps_per_call > 0
                                       ? ws_.extensions.max_steps_per_call
                                       : default_max_steps_per_call;
    if (ws_.step_count() - ws_.steps_at_entry() >= max_steps) {
      idid_ = DAE_IDID_TOO_MANY_STEPS;
      error_exit();
      return;
    }

    dae_weights(&neq_, &vector_tolerances_, rtol_, atol_, phi1, wt(), cb_.user_reals,
                cb_.user_ints);
    if (!weights_positive() || !weights_finite()) {
      idid_ = DAE_IDID_BAD_WEIGHT;
      error_exit();
      return;
    }

    // The tolerances cannot ask for more than the arithmetic can give.
    const double r = dae_norm(&neq_, phi1, wt(), cb_.user_reals, cb_.user_ints) * u_ * 100.0;
    if (r > 1.0) {
      const std::int32_t count = ws_.flags.vector_tolerances ? neq_ : 1;
      for (std::int32_t i = 0; i < count; ++i) {
        rtol_[i] = r * rtol_[i];
        atol_[i] = r * atol_[i];
      }
      idid_ = DAE_IDID_TOO_MUCH_ACCURACY;
      error_exit();
      return;
    }

    hmin_ = minimum_step(current_t_);

    // |H| stays within HMAX before every step, not only at the start of a
    // call: the step may have doubled H since.
    if (ws_.flags.use_hmax) {
      h_ = limited_by_hmax(h_, ws_.hmax());
    }

    // The step sets up the history of a new problem on its first call; a
    // continuation is accepted only after that.
    if (ws_.start() == 0) ws_.step_state() = 1;
    const double step_begin = current_t_;
    dae_step(ws_, cb_, current_t_, y_, yprime_, h_, hmin_, idid_);
    if (idid_ < 0) {
      error_exit();
      return;
    }
    if (ws_.record != nullptr) {
      ws_.record->steps_taken += 1;
      ws_.record->last_step_begin = step_begin;
    }

    // The output decision after a successful step.
    const bool reached_tout = product_sign(current_t_ - tout_, h_) >= 0;
    if (reached_tout) {
      if (!answer_at(tout_)) {
        output_not_finite(tout_);
        return;
      }
      t_ = tout_;
      idid_ = DAE_IDID_TOUT_REACHED;
      normal_return();
      return;
    }
    if (!use_tstop) {
      if (every_step) {
        t_ = current_t_;
        idid_ = DAE_IDID_STEP_TAKEN;
        normal_return();
        if (resume_after_step()) continue;
        return;
      }
      continue;
    }
    const bool at_tstop =
        std::fabs(current_t_ - tstop_) <= 100.0 * u_ * (std::fabs(current_t_) + std::fabs(h_));
    if (at_tstop) {
      t_ = tstop_;
      idid_ = DAE_IDID_TSTOP_REACHED;
      normal_return();
      return;
    }
    if (every_step) {
      t_ = current_t_;
      idid_ = DAE_IDID_STEP_TAKEN;
      normal_return();
      if (resume_after_step()) continue;
      return;
    }
    // Do not step past TSTOP: shorten the next step when it would.
    if (product_sign(current_t_ + h_ * (1.0 + 4.0 * u_) - tstop_, h_) > 0) {
      h_ = (tstop_ - current_t_) * (1.0 - 4.0 * u_);
    }
  }
}

// The step just returned with IDID = 1 is handed to the continuation,
// which may ask for the next one with a new TOUT: the call then goes on as
// the resumed call with that TOUT would, from its entry to its first step,
// with the same values.  Whatever such a call would refuse, or answer
// without a step, ends this one here instead, with the step returned; the
// caller's next call then meets it itself.
bool Driver::resume_after_step() {
  if (continuation_ == nullptr || continuation_->next == nullptr) return false;
  double tout = tout_;
  if (!continuation_->next(continuation_->data, t_, &tout)) return false;

  // The entry of a resumed call: its counters and record start afresh.
  if (ws_.record != nullptr) dae::clear_attempts(*ws_.record);
  ws_.steps_at_entry() = ws_.step_count();
  if (!all_finite(y_) || !all_finite(yprime_)) return false;
  if (h_ == 0.0 || !std::isfinite(h_)) return false;
  double h = h_;
  if (ws_.flags.use_hmax) {
    const double hmax = ws_.hmax();
    if (!(hmax > 0.0) || !std::isfinite(hmax)) return false;
    h = limited_by_hmax(h, hmax);
  }
  if (!std::isfinite(tout) || tout == t_ || product_sign(t_ - tout, h) > 0) return false;
  double tstop = 0.0;
  bool shortened = false;
  if (ws_.flags.use_tstop) {
    tstop = ws_.tstop();
    if (!std::isfinite(tstop) || product_sign(current_t_ - tstop, h) > 0 ||
        product_sign(tstop - tout, h) < 0) {
      return false;
    }
    if (std::fabs(current_t_ - tstop) <= 100.0 * u_ * (std::fabs(current_t_) + std::fabs(h))) {
      return false;
    }
    if (product_sign(current_t_ + h * (1.0 + 4.0 * u_) - tstop, h) > 0) {
      h = (tstop - current_t_) * (1.0 - 4.0 * u_);
      shortened = true;
    }
    tstop_ = tstop;
  }
  // As read on entry, before HMAX and TSTOP shorten it.
  h0_ = h_;
  h_ = h;
  if (shortened) ws_.h() = h_;
  tout_ = tout;
  return true;
}

void Driver::reject(std::int32_t number, std::int32_t i1, std::int32_t i2, double r1,
                    double r2) {
  dae::write_message(number, i1, i2, r1, r2);
  ws_.start() = -1;
  idid_ = DAE_IDID_ILLEGAL_INPUT;
}

// The messages of each run-time failure, in the order they are written.
// The first shows current_t (and, where its text names it, the step size);
// the others continue its text.
struct FailureMessages {
  std::int32_t idid;
  std::int32_t numbers[3];  // 0 ends the list
};

constexpr FailureMessages failure_messages[] = {
    {DAE_IDID_TOO_MANY_STEPS, {610, 611, 0}},
    {DAE_IDID_TOO_MUCH_ACCURACY, {620, 621, 622}},
    {DAE_IDID_BAD_WEIGHT, {630, 631, 0}},
    {DAE_IDID_STEP_BELOW_RESOLUTION, {690, 691, 0}},
    {DAE_IDID_OUTPUT_NOT_FINITE, {695, 696, 0}},
    {DAE_IDID_ERROR_TEST_FAILED, {640, 641, 0}},
    {DAE_IDID_CORRECTOR_FAILED, {650, 651, 652}},
    {DAE_IDID_SINGULAR_MATRIX, {660, 661, 0}},
    {DAE_IDID_CORRECTOR_AND_ERROR_TEST, {670, 671, 672}},
    {DAE_IDID_IRES_MINUS_ONE, {675, 676, 677}},
    {DAE_IDID_IRES_MINUS_TWO, {680, 681, 0}},
    {DAE_IDID_INITIAL_YPRIME_FAILED, {685, 686, 0}},
};

// A run-time failure: its messages, then the state a continuation needs.
void Driver::error_exit() {
  // After a failed initial-derivative computation the step size to report
  // and to keep is the (reduced) initial one.
  const double h_kept = idid_ == DAE_IDID_INITIAL_YPRIME_FAILED ? h0_ : h_;
  // A limit of steps other than the usual 500 is shown by its own message.
  const std::int32_t step_limit = ws_.extensions.max_steps_per_call;
  if (idid_ == DAE_IDID_TOO_MANY_STEPS && step_limit > 0 &&
      step_limit != default_max_steps_per_call) {
    dae::write_message(612, step_limit, 0, current_t_);
    dae::write_message(611);
  }
  for (const FailureMessages& failure : failure_messages) {
    if (failure.idid != idid_) continue;
    if (failure.idid == DAE_IDID_TOO_MANY_STEPS && step_limit > 0 &&
        step_limit != default_max_steps_per_call) {
      continue;
    }
    // The catalogue decides which of the values each message shows.
    const double r2 = idid_ == DAE_IDID_OUTPUT_NOT_FINITE ? output_point_ : h_kept;
    dae::write_message(failure.numbers[0], 0, 0, current_t_, r2);
    for (int line = 1; line < 3 && failure.numbers[line] != 0; ++line) {
      dae::write_message(failure.numbers[line]);
    }
  }
  ws_.start() = -1;
  t_ = current_t_;
  ws_.current_t() = current_t_;
  ws_.h() = h_kept;
}

void Driver::normal_return() {
  ws_.current_t() = current_t_;
  ws_.h() = h_;
}

// Runs one call.  An exception that a callback throws unwinds through the
// step, which may have rescaled the history or moved T when it is thrown:
// that history cannot be continued.  The step-history mark is cleared, so
// that the next call with INFO(1) = 1 is refused, and the exception goes on
// to the caller.  The mark lies in IWORK's head, which the callbacks are
// never reached without.
void run_guarded(Driver& driver, std::int32_t* iwork, const std::int32_t* liw) {
  try {
    driver.run();
  } catch (...) {
    if (iwork != nullptr && liw != nullptr && *liw >= DAE_IWORK_HEAD) {
      iwork[DAE_IWORK_STEP_STATE - 1] = 0;
    }
    throw;
  }
}

}  // namespace

extern "C" dae_extensions dae_extensions_default(void) {
  dae_extensions e;
  e.size = static_cast<int32_t>(sizeof(dae_extensions));
  e.increment_floor = 0;
  e.hmin_rule = DAE_HMIN_SPECIFIED;
  e.hmin = 0.0;
  e.max_steps_per_call = 0;
  e.constraints = nullptr;
  e.exclude_algebraic_from_error_test = 0;
  e.algebraic = nullptr;
  e.sparse_solver = nullptr;
  e.krylov_solver = nullptr;
  e.order_one_hold = 0;
  e.strict_first_correction = 0;
  e.roundoff_rate = 0;
  e.adaptive_increments = 0;
  e.propagated_error = 0;
  e.work = nullptr;
  e.work_length = 0;
  return e;
}

extern "C" void dae_extensions_init(dae_extensions* e, int32_t size) {
  if (e == nullptr || size < static_cast<int32_t>(sizeof e->size)) return;
  const dae_extensions defaults = dae_extensions_default();
  const auto n = std::min(static_cast<std::size_t>(size), sizeof defaults);
  std::memcpy(e, &defaults, n);
  e->size = static_cast<int32_t>(n);
}

extern "C" void dae_extensions_robust(dae_extensions* e) {
  if (e == nullptr) return;
  e->hmin_rule = DAE_HMIN_CURRENT_T;
  e->order_one_hold = 1;
  e->strict_first_correction = 1;
  e->roundoff_rate = 1;
  e->adaptive_increments = 1;
}

extern "C" int64_t dae_extensions_work_length(int32_t neq) {
  if (neq <= 0) return -1;
  return dae::extension_state_head + 3 * int64_t{neq};
}

extern "C" void dae_integrate(dae_residual_fn residual, const int32_t* neq, double* t,
                              double* y, double* yprime, const double* tout, int32_t* info,
                              double* rtol, double* atol, int32_t* idid, double* rwork,
                              const int32_t* lrw, int32_t* iwork, const int32_t* liw,
                              double* user_reals, int32_t* user_ints,
                              dae_jacobian_fn jacobian) {
  Driver driver(residual, neq, t, y, yprime, tout, info, rtol, atol, idid, rwork, lrw, iwork,
                liw, user_reals, user_ints, jacobian, dae_extensions_default(), nullptr);
  run_guarded(driver, iwork, liw);
}

void dae::core::integrate_recorded(dae_residual_fn residual, const std::int32_t* neq,
                                   double* t, double* y, double* yprime, const double* tout,
                                   std::int32_t* info, double* rtol, double* atol,
                                   std::int32_t* idid, double* rwork, const std::int32_t* lrw,
                                   std::int32_t* iwork, const std::int32_t* liw,
                                   double* user_reals, std::int32_t* user_ints,
                                   dae_jacobian_fn jacobian, const dae_extensions* extensions,
                                   FailureRecord* record,
                                   const StepContinuation* continuation) {
  // Only the fields the caller's struct holds are read; the rest keep their
  // defaults.  A size of 0 or less describes no struct: it stays in `used`
  // for the check of the extensions to reject.
  dae_extensions used = dae_extensions_default();
  if (extensions != nullptr) {
    if (extensions->size > 0) {
      const auto given = static_cast<std::size_t>(extensions->size);
      std::memcpy(&used, extensions, std::min(given, sizeof used));
      used.size = static_cast<int32_t>(sizeof used);
    } else {
      used.size = extensions->size;
    }
  }
  Driver driver(residual, neq, t, y, yprime, tout, info, rtol, atol, idid, rwork, lrw, iwork,
                liw, user_reals, user_ints, jacobian, used, record, continuation);
  run_guarded(driver, iwork, liw);
}

extern "C" void dae_integrate_ext(dae_residual_fn residual, const int32_t* neq, double* t,
                                  double* y, double* yprime, const double* tout,
                                  int32_t* info, double* rtol, double* atol, int32_t* idid,
                                  double* rwork, const int32_t* lrw, int32_t* iwork,
                                  const int32_t* liw, double* user_reals, int32_t* user_ints,
                                  dae_jacobian_fn jacobian,
                                  const dae_extensions* extensions) {
  dae::core::integrate_recorded(residual, neq, t, y, yprime, tout, info, rtol, atol, idid, rwork,
                                lrw, iwork, liw, user_reals, user_ints, jacobian, extensions,
                                nullptr);
}
