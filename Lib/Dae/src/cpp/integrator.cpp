// dae::Integrator: the options turned into INFO, RWORK and IWORK, the
// calling protocol of dae_integrate, and the workspace read back as results.
#include "dae/integrator.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/interface.h"
#include "cpp/call_context.h"
#include "cpp/entry.h"
#include "cpp/extension_arrays.h"
#include "cpp/sparse_route.h"
#include "cpp/steps_toward.h"
#include "cpp/integrator_krylov.h"
#include "cpp/text.h"
#include "cpp/diagnose.h"

namespace dae {

namespace detail {

// The arrays of one problem, sized for its options: built whole before any
// of them replaces the integrator's, so that a refused restart changes
// nothing.
struct Storage {
  std::vector<double> rtol;
  std::vector<double> atol;
  std::vector<std::int32_t> info;
  std::vector<double> rwork;
  std::vector<std::int32_t> iwork;
  std::vector<double> extension_work;
};

}  // namespace detail

namespace {

using detail::Storage;

// The integrator reads INFO(1) to INFO(11); the vector is as long as the
// one pipeheat passes.
constexpr std::size_t info_length = 15;

constexpr std::int32_t default_max_order = 5;

std::int32_t& at(std::vector<std::int32_t>& v, int position) { return v[position - 1]; }
double& at(std::vector<double>& v, int position) { return v[position - 1]; }
std::int32_t at(const std::vector<std::int32_t>& v, int position) { return v[position - 1]; }
double at(const std::vector<double>& v, int position) { return v[position - 1]; }

std::int32_t flag(bool on) { return on ? 1 : 0; }

// A length or count as the integrator's 32-bit integer, or IllegalInput.
std::int32_t to_int32(std::int64_t value, const char* what) {
  if (value < 0 || value > std::numeric_limits<std::int32_t>::max()) {
    throw IllegalInput(std::string("dae::Integrator: ") + what + " (" +
                       detail::integer_text(value) +
                       ") does not fit the integrator's 32-bit integers\n");
  }
  return static_cast<std::int32_t>(value);
}

// One tolerance per equation: a scalar is repeated, a vector must have NEQ
// elements.
std::vector<double> per_equation(const Tolerance& tolerance, std::int32_t neq, const char* name) {
  if (tolerance.scalar()) {
    return std::vector<double>(static_cast<std::size_t>(neq), tolerance.values()[0]);
  }
  if (tolerance.values().size() != static_cast<std::size_t>(neq)) {
    throw IllegalInput(std::string("dae::Integrator: ") + name + " has " +
                       detail::integer_text(tolerance.values().size()) + " elements for " +
                       detail::integer_text(neq) + " equations\n");
  }
  return tolerance.values();
}

// INFO, the tolerances and a zeroed workspace sized for the options, with
// the inputs that the options place in RWORK and IWORK.
Storage storage_for(const Problem& problem, const Options& options, std::int32_t neq) {
  Storage s;
  const bool vector_tolerances = !options.rtol.scalar() || !options.atol.scalar();
  if (vector_tolerances) {
    s.rtol = per_equation(options.rtol, neq, "rtol");
    s.atol = per_equation(options.atol, neq, "atol");
  } else {
    s.rtol = options.rtol.values();
    s.atol = options.atol.values();
  }

  const bool banded = options.band.has_value();
  const std::int32_t ml = banded ? options.band->lower : 0;
  const std::int32_t mu = banded ? options.band->upper : 0;
  const std::int32_t maxord = options.max_order;

  s.info.assign(info_length, 0);
  at(s.info, DAE_INFO_START) = 0;
  at(s.info, DAE_INFO_VECTOR_TOLERANCES) = flag(vector_tolerances);
  at(s.info, DAE_INFO_USER_JACOBIAN) =
      flag(options.sparsity ? problem.has_sparse_jacobian() : problem.has_jacobian());
  at(s.info, DAE_INFO_BANDED) = flag(banded);
  at(s.info, DAE_INFO_USE_HMAX) = flag(options.hmax.has_value());
  at(s.info, DAE_INFO_USE_H0) = flag(options.h0.has_value());
  at(s.info, DAE_INFO_USE_MAXORD) = flag(maxord != default_max_order);
  at(s.info, DAE_INFO_NONNEGATIVE) = flag(options.nonnegative);
  at(s.info, DAE_INFO_COMPUTE_YPRIME) = flag(options.compute_initial_yprime);

  // Sizes for a problem the integrator will accept; for one it will reject
  // (NEQ, MAXORD, ML or MU out of range) it stops before reading beyond
  // the fixed head of the workspace, and says why.
  const bool describable = neq > 0 && maxord >= 1 && maxord <= 5 &&
                           (!banded || (ml >= 0 && ml < neq && mu >= 0 && mu < neq));
  std::int64_t lrw = DAE_RWORK_HEAD;
  std::int64_t liw = DAE_IWORK_HEAD;
  if (describable) {
    lrw = options.krylov     ? dae_required_lrw_sparse(neq, maxord)
          : options.sparsity ? detail::sparse_rwork_length(neq, maxord)
                             : dae_required_lrw(neq, maxord, flag(banded),
                                                flag(problem.has_jacobian()), ml, mu);
    liw = dae_required_liw(neq);
  }
  s.rwork.assign(static_cast<std::size_t>(to_int32(lrw, "the RWORK length LENRW")), 0.0);
  s.iwork.assign(static_cast<std::size_t>(to_int32(liw, "the IWORK length LENIW")), 0);

  if (options.hmax) at(s.rwork, DAE_RWORK_HMAX) = *options.hmax;
  if (options.h0) at(s.rwork, DAE_RWORK_H) = *options.h0;
  at(s.iwork, DAE_IWORK_ML) = ml;
  at(s.iwork, DAE_IWORK_MU) = mu;
  at(s.iwork, DAE_IWORK_MAXORD) = maxord;
  if (neq > 0) {
    s.extension_work.assign(static_cast<std::size_t>(dae_extensions_work_length(neq)), 0.0);
  }
  return s;
}

// IllegalInput listing every problem of the options, one line each.
void check_options(const Options& options, std::int32_t neq, const Problem& problem,
                   const OptionNames& names) {
  std::vector<std::string> problems = options.problems(neq, problem.has_jacobian(), names);
  for (std::string& p : detail::jacobian_route_problems(problem, options, names)) {
    problems.push_back(std::move(p));
  }
  if (problems.empty()) return;
  std::string text;
  for (const std::string& p : problems) text += "dae::Integrator: " + p + "\n";
  throw IllegalInput(text);
}

// True when a lies beyond b in the direction of `direction`'s sign.
bool beyond(double a, double b, double direction) {
  return direction > 0.0 ? a > b : a < b;
}

}  // namespace

void Integrator::check_live() const {
  if (!use_.live()) {
    throw std::logic_error("dae::Integrator: used after it was moved from");
  }
}

Integrator::Integrator(Problem problem, double t0, std::vector<double> y0,
                       std::vector<double> yprime0, Options options)
    : problem_(std::move(problem)) {
  restart(t0, std::move(y0), std::move(yprime0), std::move(options));
}

Integrator::Integrator(Integrator&&) noexcept = default;
Integrator& Integrator::operator=(Integrator&&) noexcept = default;
Integrator::~Integrator() = default;

void Integrator::restart() {
  const Entry entry(*this, "restart");
  detail::Storage s = storage_for(problem_, options_, neq_);
  detail::SparseRoutePointer sparse = detail::make_sparse_route(options_);
  // Nothing below throws.
  sparse_ = std::move(sparse);
  commit_start(s);
}

void Integrator::restart(double t0, std::vector<double> y0, std::vector<double> yprime0) {
  check_live();
  restart(t0, std::move(y0), std::move(yprime0), options_);
}

void Integrator::restart(double t0, std::vector<double> y0, std::vector<double> yprime0,
                         Options options) {
  const Entry entry(*this, "restart");
  if (y0.size() != yprime0.size()) {
    throw IllegalInput("dae::Integrator: y0 has " + detail::integer_text(y0.size()) +
                       " elements but yprime0 has " + detail::integer_text(yprime0.size()) +
                       "\n");
  }
  const std::int32_t neq = to_int32(static_cast<std::int64_t>(y0.size()), "NEQ");
  check_options(options, neq, problem_, names_);
  detail::Storage s = storage_for(problem_, options, neq);
  detail::SparseRoutePointer sparse = detail::make_sparse_route(options);
  std::unique_ptr<detail::KrylovRoute> krylov = detail::make_krylov_route(options, neq);
  // Nothing below throws: every move assignment here is noexcept.
  sparse_ = std::move(sparse);
  options_ = std::move(options);
  krylov_ = std::move(krylov);
  neq_ = neq;
  t_ = t0;
  y_ = std::move(y0);
  yprime_ = std::move(yprime0);
  commit_start(s);
}

// A start of the problem from t(), y(), y' with the arrays built for it:
// the history, the counters and the events not yet reported go.  Nothing
// here throws, so that a restart checked beforehand cannot stop half-way.
void Integrator::commit_start(detail::Storage& s) noexcept {
  history_ = Interpolant();
  rtol_ = std::move(s.rtol);
  atol_ = std::move(s.atol);
  info_ = std::move(s.info);
  rwork_ = std::move(s.rwork);
  iwork_ = std::move(s.iwork);
  extension_work_ = std::move(s.extension_work);
  if (krylov_) krylov_->reset_counters();
  idid_ = 0;
  initial_values_pending_ = options_.initial_condition != InitialCondition::given;
  start_t_ = t_;
  step_begin_ = t_;
  events_.restart();
  pending_events_.clear();
}

void Integrator::set_tstop(std::optional<double> tstop) {
  const Entry entry(*this, "set_tstop");
  if (tstop && !std::isfinite(*tstop)) {
    Options changed = options_;  // the others are valid: only tstop is named
    changed.tstop = tstop;
    check_options(changed, neq_, problem_, names_);
  }
  options_.tstop = tstop;
}

bool Integrator::has_history() const { return at(iwork_, DAE_IWORK_STEP_COUNT) > 0; }

bool Integrator::own_values_usable() const {
  const auto finite = [](double v) { return std::isfinite(v); };
  const double h = at(rwork_, DAE_RWORK_H);
  return std::all_of(y_.begin(), y_.end(), finite) &&
         std::all_of(yprime_.begin(), yprime_.end(), finite) && h != 0.0 && std::isfinite(h);
}

Result Integrator::advance_to(double tout) {
  const Entry entry(*this, "advance_to");
  return call_aiming_at(tout, false);
}

Result Integrator::step(double tout) {
  const Entry entry(*this, "step");
  return call_aiming_at(tout, true);
}

// A call with a new TOUT, which step() aims at from then on, unless the
// call is refused: a refused call changes nothing.
Result Integrator::call_aiming_at(double tout, bool one_step) {
  const std::optional<double> previous = last_tout_;
  last_tout_ = tout;
  try {
    return call(tout, one_step);
  } catch (const IllegalInput&) {
    last_tout_ = previous;
    throw;
  }
}

Result Integrator::step() {
  const Entry entry(*this, "step");
  if (!last_tout_) {
    throw std::logic_error("dae::Integrator::step(): no TOUT yet; call step(tout) first");
  }
  return call(*last_tout_, true);
}

// Inputs of a call that the class words itself, because the integrator's
// message cannot show them: a T or TOUT that is not finite (its fixed-width
// fields print such values as stars), and an initial step h0 that points
// away from TOUT (the integrator's message would say "TOUT behind T").
void Integrator::check_call_input(double tout) const {
  if (!std::isfinite(t_) || !std::isfinite(tout)) {
    throw IllegalInput("dae::Integrator: T = " + detail::real_text(t_) + " and TOUT = " +
                       detail::real_text(tout) + " must both be finite\n");
  }
  // The first call of a problem, or a call that starts it again.
  const bool starting = at(info_, DAE_INFO_START) == 0 ||
                        (at(info_, DAE_INFO_START) == -1 && at(iwork_, DAE_IWORK_STEP_STATE) != 1);
  if (starting && options_.h0 && *options_.h0 != 0.0 && tout != t_ &&
      (*options_.h0 > 0.0) != (tout > t_)) {
    throw IllegalInput("dae::Integrator: h0 = " + detail::real_text(*options_.h0) +
                       " points away from TOUT = " + detail::real_text(tout) + " (t = " +
                       detail::real_text(t_) + "); its sign must be that of TOUT - t\n");
  }
}

// The calling protocol.  Steps are counted over the whole call, for
// Options::max_steps and to tell a refusal of the integrator's own values
// (after steps of this call) from illegal input (before any).
Result Integrator::call(double tout, bool one_step, StepsToward* steps) {
  check_call_input(tout);
  if (initial_values_pending_) {
    if (std::optional<Result> failed = compute_initial_values()) return std::move(*failed);
  }
  steps_at_call_ = at(iwork_, DAE_IWORK_STEP_COUNT);
  Result result;
  if (events_.active()) {
    result = call_with_events(tout, one_step);  // integrator_events.cpp
  } else if (std::optional<Result> answered = answer_before_tstop(tout)) {
    result = std::move(*answered);
  } else if (steps != nullptr) {
    result = call_once(tout, true, 0, steps);
  } else {
    result = call_without_events(tout, one_step);
  }
  result.message = message_of(result);
  if (result.ok()) keep_end_values();
  return result;
}

// Without events the integrator runs its 500-step calls (or those of
// Extensions::steps_per_call), continued here, with the last call before a
// step limit shortened to the steps that are left.  Cutting the calls
// changes no number: a continued call goes on exactly where the previous
// one stopped.
Result Integrator::call_without_events(double tout, bool one_step) {
  if (one_step || options_.return_every_step) return call_once(tout, true);

  // The integrator's own steps per call (0 means 500); a negative number is
  // left to the integrator to refuse.
  const std::int32_t given = options_.extensions.steps_per_call.value_or(0);
  const std::int64_t per_call = given > 0 ? given : 500;
  std::string messages;
  for (;;) {
    std::int32_t limit = 0;
    if (options_.max_steps) {
      const std::int64_t taken = at(iwork_, DAE_IWORK_STEP_COUNT) - steps_at_call_;
      const std::int64_t left = *options_.max_steps - taken;
      if (left <= 0) {
        Result result = step_limit_reached();
        result.messages = std::move(messages) + result.messages;
        return result;
      }
      if (left < per_call && given >= 0) limit = static_cast<std::int32_t>(left);
    }
    Result result = call_once(tout, false, limit);
    if (result.status == Status::too_many_steps) {
      // The user's own per-call limit speaks; the class's continuation of
      // the integrator's default 500 steps, and the last call shortened to
      // the step limit, do not.
      if (limit == 0 && given > 0) messages += result.messages;
      continue;
    }
    result.messages = std::move(messages) + result.messages;
    return result;
  }
}

Result Integrator::step_limit_reached() const {
  return Result{Status::too_many_steps, t_,
                "dae::Integrator: the step limit max_steps = " +
                    detail::integer_text(*options_.max_steps) + " was reached at t = " +
                    detail::real_text(t_) +
                    "; raise Options::max_steps or set it to std::nullopt\n"};
}

// A TSTOP moved (set_tstop) to lie between t() and the end of the step
// already taken: the integrator would refuse it as behind its own point,
// but the step's history covers it, and the answer is the interpolation the
// integrator itself makes at TOUT or TSTOP.
std::optional<Result> Integrator::answer_before_tstop(double tout) {
  if (!options_.tstop || !has_history()) return std::nullopt;
  const double tstop = *options_.tstop;
  const double end = at(rwork_, DAE_RWORK_CURRENT_T);
  // The direction of integration is that of the steps: t() may lie a
  // rounding beyond the end of the step (a TSTOP counted as reached within
  // the integrator's rounding rule), and then no TSTOP lies in [t(), end).
  const double direction = at(rwork_, DAE_RWORK_H_OLD);
  if (!std::isfinite(tstop) || direction == 0.0) return std::nullopt;
  // Only a TSTOP in [t(), end) needs this: at or past t(), short of the end.
  if (beyond(t_, tstop, direction) || !beyond(end, tstop, direction)) return std::nullopt;
  // TOUT at or behind t(), or TOUT beyond a TSTOP that is t() itself: the
  // integrator refuses these with its own message.
  if (!beyond(tout, t_, direction)) return std::nullopt;
  if (tstop == t_ && beyond(tout, tstop, direction)) return std::nullopt;
  const bool at_tout = !beyond(tout, tstop, direction);
  const double point = at_tout ? tout : tstop;
  value_at(point, y_, yprime_);
  t_ = point;
  return Result{at_tout ? Status::tout_reached : Status::tstop_reached, t_, {}};
}

// One dae_integrate call with the class's messages handler and callbacks;
// `step_limit` > 0 ends it after that many steps (IDID = -1).
Result Integrator::call_once(double tout, bool every_step, std::int32_t step_limit,
                             StepsToward* steps) {
  // Calling again after a failure is the caller's decision to go on: from
  // where it stopped, or from the start if the failure came before the step
  // had set up its history (the integrator refuses a continuation then).
  //
  // A start resets the counters before the integrator checks its inputs: a
  // start it refuses gets back the arrays it had.
  std::optional<Storage> before_start;
  const double start_before = start_t_;
  if (at(info_, DAE_INFO_START) == -1 && at(iwork_, DAE_IWORK_STEP_STATE) != 1) {
    before_start = Storage{{}, {}, info_, rwork_, iwork_, extension_work_};
    at(info_, DAE_INFO_START) = 0;
  } else if (at(info_, DAE_INFO_START) == -1) {
    at(info_, DAE_INFO_START) = 1;
  } else if (at(info_, DAE_INFO_START) == 0) {
    before_start = Storage{{}, {}, info_, rwork_, iwork_, extension_work_};
  }
  // A start, also one made again after a failure that moved t(), starts
  // from t(): the initial y' is computed there and the first step begins
  // there.
  if (before_start) start_t_ = t_;
  if (before_start && krylov_) krylov_->reset_counters();
  at(info_, DAE_INFO_EVERY_STEP) = flag(every_step);
  at(info_, DAE_INFO_USE_TSTOP) = flag(options_.tstop.has_value());
  if (options_.tstop) at(rwork_, DAE_RWORK_TSTOP) = *options_.tstop;

  // The matrix the callables see is the one the workspace was sized for.
  detail::CallContext context;
  context.problem = &problem_;
  context.neq = neq_;
  context.banded = at(info_, DAE_INFO_BANDED) == 1;
  context.lower = context.banded ? at(iwork_, DAE_IWORK_ML) : 0;
  context.upper = context.banded ? at(iwork_, DAE_IWORK_MU) : 0;
  context.sparse_pattern = sparse_ ? &sparse_->pattern : nullptr;
  context.krylov = krylov_.get();

  const std::int32_t lrw = static_cast<std::int32_t>(rwork_.size());
  const std::int32_t liw = static_cast<std::int32_t>(iwork_.size());
  detail::FailureRecordLease failure(neq_);
  {
    detail::CollectMessages collect(context);
    dae_extensions extensions = detail::c_extensions(options_.method == Method::robust
                                                         ? options_.extensions.with_robust_rules()
                                                         : options_.extensions);
    const detail::ExtensionArrays arrays(options_);
    arrays.attach(extensions);
    if (step_limit > 0) extensions.max_steps_per_call = step_limit;
    extensions.work = extension_work_.empty() ? nullptr : extension_work_.data();
    extensions.work_length = static_cast<std::int64_t>(extension_work_.size());
    if (sparse_) extensions.sparse_solver = sparse_->solver;
    if (krylov_) extensions.krylov_solver = krylov_->solver();
    core::StepContinuation continuation;
    if (steps != nullptr) {
      steps->record = &failure.record();
      steps->context = &context;
      continuation.next = &StepsToward::next;
      continuation.data = steps;
    }
    core::integrate_recorded(detail::dae_cpp_residual, &neq_, &t_, y_.data(), yprime_.data(),
                             &tout, info_.data(), rtol_.data(), atol_.data(), &idid_,
                             rwork_.data(), &lrw, iwork_.data(), &liw,
                             detail::as_user_reals(context), nullptr, detail::dae_cpp_jacobian,
                             &extensions, &failure.record(),
                             steps != nullptr ? &continuation : nullptr);
  }

  // Where the last step began, as the integrator recorded it: its end less
  // its size may round elsewhere (a step much longer than |t|), or to the
  // end itself (a step of half a unit of t's last place).
  const std::int64_t steps_after = at(iwork_, DAE_IWORK_STEP_COUNT);
  if (failure.record().steps_taken > 0) step_begin_ = failure.record().last_step_begin;

  keep_history(failure.record().steps_taken > 0);
  if (context.error) std::rethrow_exception(context.error);
  auto status = static_cast<Status>(idid_);
  if (status == Status::stopped_by_residual && krylov_ && krylov_->preconditioner_stopped()) {
    status = Status::preconditioner_failed;
  }
  if (status == Status::illegal_input) {
    // Refused after steps of this call, or a continuation refused for Y,
    // YPRIME or H, which on a continuation are the integrator's own (the
    // class lets no caller change them): the integrator will not go on from
    // values it computed itself.  That ends an integration, as a failure.
    if (steps_after == steps_at_call_ && !(has_history() && !own_values_usable())) {
      if (before_start) {
        info_ = std::move(before_start->info);
        rwork_ = std::move(before_start->rwork);
        iwork_ = std::move(before_start->iwork);
        extension_work_ = std::move(before_start->extension_work);
        start_t_ = start_before;
      }
      throw IllegalInput(context.messages);
    }
    status = Status::refused_to_continue;
  }
  // A step that ends exactly at TOUT, returned as a step (returning after
  // every step), has reached TOUT: a further call would find TOUT = T.
  if (status == Status::step_taken && t_ == tout) status = Status::tout_reached;
  if (status == Status::too_much_accuracy) {
    // The integrator has raised the tolerances it was given.
    if (at(info_, DAE_INFO_VECTOR_TOLERANCES) == 1) {
      options_.rtol = rtol_;
      options_.atol = atol_;
    } else {
      options_.rtol = rtol_[0];
      options_.atol = atol_[0];
    }
  }
  Result result{status, t_, std::move(context.messages)};
  if (detail::has_diagnosis(status)) {
    result.diagnosis = detail::diagnose(problem_, options_.extensions, failure.record(), y_,
                                        yprime_, rwork_, iwork_, idid_,
                                        context.asked_smaller_step);
  }
  return result;
}

StepInterval Integrator::last_step() const {
  check_live();
  if (!has_history()) {
    throw std::logic_error("dae::Integrator: no step has been taken yet");
  }
  return StepInterval{step_begin_, at(rwork_, DAE_RWORK_CURRENT_T)};
}

StepInterval Integrator::interpolation_interval() const {
  StepInterval step = last_step();
  if (at(info_, DAE_INFO_COMPUTE_YPRIME) == 1 && at(iwork_, DAE_IWORK_STEP_COUNT) == 1) {
    step.begin = start_t_;
  }
  return step;
}

// The interpolation the driver itself uses at TOUT: the history of the last
// step's order, ending at the point reached, copied after every call (the
// workspace changes only in calls).  The values at the end of a step taken
// by this call are set by call() once it knows where the call returned; a
// call that took no step keeps those of the step, which it did not change.
void Integrator::keep_history(bool stepped) {
  if (stepped) {
    history_.end_y_.clear();
    history_.end_yprime_.clear();
  }
  if (!has_history()) return;
  const StepInterval step = interpolation_interval();
  const std::size_t n = static_cast<std::size_t>(neq_);
  const WorkspaceView ws(neq_, rwork_.data(), iwork_.data());
  const std::int32_t order = ws.last_order();
  const auto columns = static_cast<std::size_t>(order) + 1;
  const double* diff_table = ws.diff_table();
  const double* psi_sums = ws.psi_sums();
  history_.begin_ = step.begin;
  history_.end_ = step.end;
  history_.order_ = order;
  history_.size_ = neq_;
  history_.differences_.assign(diff_table, diff_table + columns * n);
  history_.psi_sums_.assign(psi_sums, psi_sums + columns);
}

// A call that returned at the end of the last step returned that step's
// own values there (or, after an interpolated return, the polynomial's):
// the interpolant gives them at its end, bit for bit.
void Integrator::keep_end_values() {
  if (has_history() && !history_.empty() && t_ == history_.end_) {
    history_.end_y_.assign(y_.begin(), y_.end());
    history_.end_yprime_.assign(yprime_.begin(), yprime_.end());
  }
}

Interpolant Integrator::interpolant() const {
  check_live();
  if (!has_history()) throw std::logic_error("dae::Integrator: no step has been taken yet");
  return history_;
}

void Integrator::set_option_names(OptionNames names) {
  const Entry entry(*this, "set_option_names");
  names_ = std::move(names);
}

void Integrator::value_at(double t, std::span<double> y, std::span<double> yprime) const {
  const StepInterval step = interpolation_interval();
  if (!history_.contains(t)) {
    throw std::out_of_range("dae::Integrator::value_at: t = " + detail::real_text(t) +
                            " lies outside the last step [" + detail::real_text(step.begin) +
                            ", " + detail::real_text(step.end) + "]");
  }
  if (y.size() != static_cast<std::size_t>(neq_) ||
      yprime.size() != static_cast<std::size_t>(neq_)) {
    throw std::invalid_argument("dae::Integrator::value_at: y and yprime need size() elements");
  }
  // The polynomial also at the step's end: the values the events have
  // always been located with.
  history_.polynomial(t, y, yprime);
}

State Integrator::value_at(double t) const {
  State state{t, std::vector<double>(static_cast<std::size_t>(neq_)),
              std::vector<double>(static_cast<std::size_t>(neq_))};
  value_at(t, state.y, state.yprime);
  return state;
}

Statistics Integrator::statistics() const {
  check_live();
  Statistics s;
  s.steps = at(iwork_, DAE_IWORK_STEP_COUNT);
  s.residual_evaluations = at(iwork_, DAE_IWORK_RESIDUAL_COUNT);
  s.jacobian_evaluations = at(iwork_, DAE_IWORK_JACOBIAN_COUNT);
  s.error_test_failures = at(iwork_, DAE_IWORK_ERROR_TEST_FAILURES);
  s.convergence_failures = at(iwork_, DAE_IWORK_CONVERGENCE_FAILURES);
  s.last_order = at(iwork_, DAE_IWORK_LAST_ORDER);
  s.next_order = at(iwork_, DAE_IWORK_ORDER);
  s.last_step_size = at(rwork_, DAE_RWORK_H_OLD);
  s.next_step_size = at(rwork_, DAE_RWORK_H);
  if (krylov_) s.krylov = krylov_->statistics();
  return s;
}

}  // namespace dae
