// dae::Integrator: the options turned into INFO, RWORK and IWORK, the
// calling protocol of dae_integrate, and the workspace read back as results.
#include "dae/integrator.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "core/interface.h"
#include "cpp/call_context.h"
#include "cpp/text.h"
#include "cpp/diagnose.h"

namespace dae {

namespace {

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

}  // namespace

Integrator::Integrator(Problem problem, double t0, std::vector<double> y0,
                       std::vector<double> yprime0, Options options)
    : problem_(std::move(problem)), options_(std::move(options)) {
  restart(t0, std::move(y0), std::move(yprime0));
}

Integrator::Integrator(Integrator&&) noexcept = default;
Integrator& Integrator::operator=(Integrator&&) noexcept = default;
Integrator::~Integrator() = default;

void Integrator::restart() { set_up_workspace(); }

void Integrator::restart(double t0, std::vector<double> y0, std::vector<double> yprime0) {
  if (y0.size() != yprime0.size()) {
    throw IllegalInput("dae::Integrator: y0 has " + detail::integer_text(y0.size()) +
                       " elements but yprime0 has " + detail::integer_text(yprime0.size()) +
                       "\n");
  }
  const std::int32_t neq = to_int32(static_cast<std::int64_t>(y0.size()), "NEQ");
  neq_ = neq;
  t_ = t0;
  y_ = std::move(y0);
  yprime_ = std::move(yprime0);
  set_up_workspace();
}

void Integrator::restart(double t0, std::vector<double> y0, std::vector<double> yprime0,
                         Options options) {
  options_ = std::move(options);
  restart(t0, std::move(y0), std::move(yprime0));
}

void Integrator::set_tstop(std::optional<double> tstop) { options_.tstop = tstop; }

// A new problem: INFO, the tolerances and a zeroed workspace sized for the
// options, with the inputs that the options place in RWORK and IWORK.
void Integrator::set_up_workspace() {
  if (options_.max_steps && *options_.max_steps < 1) {
    throw IllegalInput("dae::Integrator: max_steps (" +
                       detail::integer_text(*options_.max_steps) + ") is less than 1\n");
  }
  const bool vector_tolerances = !options_.rtol.scalar() || !options_.atol.scalar();
  if (vector_tolerances) {
    rtol_ = per_equation(options_.rtol, neq_, "rtol");
    atol_ = per_equation(options_.atol, neq_, "atol");
  } else {
    rtol_ = options_.rtol.values();
    atol_ = options_.atol.values();
  }

  const bool banded = options_.band.has_value();
  const std::int32_t ml = banded ? options_.band->lower : 0;
  const std::int32_t mu = banded ? options_.band->upper : 0;
  const std::int32_t maxord = options_.max_order;

  info_.assign(info_length, 0);
  at(info_, DAE_INFO_START) = 0;
  at(info_, DAE_INFO_VECTOR_TOLERANCES) = flag(vector_tolerances);
  at(info_, DAE_INFO_USER_JACOBIAN) = flag(problem_.has_jacobian());
  at(info_, DAE_INFO_BANDED) = flag(banded);
  at(info_, DAE_INFO_USE_HMAX) = flag(options_.hmax.has_value());
  at(info_, DAE_INFO_USE_H0) = flag(options_.h0.has_value());
  at(info_, DAE_INFO_USE_MAXORD) = flag(maxord != default_max_order);
  at(info_, DAE_INFO_NONNEGATIVE) = flag(options_.nonnegative);
  at(info_, DAE_INFO_COMPUTE_YPRIME) = flag(options_.compute_initial_yprime);

  // Sizes for a problem the integrator will accept; for one it will reject
  // (NEQ, MAXORD, ML or MU out of range) it stops before reading beyond
  // the fixed head of the workspace, and says why.
  const bool describable = neq_ > 0 && maxord >= 1 && maxord <= 5 &&
                           (!banded || (ml >= 0 && ml < neq_ && mu >= 0 && mu < neq_));
  std::int64_t lrw = DAE_RWORK_HEAD;
  std::int64_t liw = DAE_IWORK_HEAD;
  if (describable) {
    lrw = dae_required_lrw(neq_, maxord, flag(banded), flag(problem_.has_jacobian()), ml, mu);
    liw = dae_required_liw(neq_);
  }
  rwork_.assign(static_cast<std::size_t>(to_int32(lrw, "the RWORK length LENRW")), 0.0);
  iwork_.assign(static_cast<std::size_t>(to_int32(liw, "the IWORK length LENIW")), 0);

  if (options_.hmax) at(rwork_, DAE_RWORK_HMAX) = *options_.hmax;
  if (options_.h0) at(rwork_, DAE_RWORK_H) = *options_.h0;
  at(iwork_, DAE_IWORK_ML) = ml;
  at(iwork_, DAE_IWORK_MU) = mu;
  at(iwork_, DAE_IWORK_MAXORD) = maxord;
  idid_ = 0;
  events_.restart();
}

bool Integrator::has_history() const { return at(iwork_, DAE_IWORK_STEP_COUNT) > 0; }

Result Integrator::advance_to(double tout) {
  last_tout_ = tout;
  return call(tout, false);
}

Result Integrator::step(double tout) {
  last_tout_ = tout;
  return call(tout, true);
}

Result Integrator::step() {
  if (!last_tout_) {
    throw std::logic_error("dae::Integrator::step(): no TOUT yet; call step(tout) first");
  }
  return call(*last_tout_, true);
}

// The calling protocol.  Without a step limit, calls that end after the
// integrator's 500 steps are simply continued.  With one (or for a single
// step) every call returns after one step, so that steps can be counted.
Result Integrator::call(double tout, bool one_step) {
  if (events_.active()) return call_with_events(tout, one_step);  // integrator_events.cpp
  if (!one_step && !options_.max_steps) {
    for (;;) {
      Result result = call_once(tout, options_.return_every_step);
      if (result.status != Status::too_many_steps) return result;
    }
  }

  const std::int64_t limit = one_step ? 1 : *options_.max_steps;
  std::int64_t steps = 0;
  for (;;) {
    const std::int64_t before = at(iwork_, DAE_IWORK_STEP_COUNT);
    Result result = call_once(tout, true);
    steps += at(iwork_, DAE_IWORK_STEP_COUNT) - before;
    if (result.status != Status::step_taken || one_step || options_.return_every_step) {
      return result;
    }
    if (steps >= limit) return Result{Status::too_many_steps, t_, {}};
  }
}

// One dae_integrate call with the class's messages handler and callbacks.
Result Integrator::call_once(double tout, bool every_step) {
  // Calling again after a failure is the caller's decision to go on: from
  // where it stopped, or from the start if the failure came before the step
  // had set up its history (the integrator refuses a continuation then).
  if (at(info_, DAE_INFO_START) == -1) {
    at(info_, DAE_INFO_START) = at(iwork_, DAE_IWORK_STEP_STATE) == 1 ? 1 : 0;
  }
  at(info_, DAE_INFO_EVERY_STEP) = flag(every_step);
  at(info_, DAE_INFO_USE_TSTOP) = flag(options_.tstop.has_value());
  if (options_.tstop) at(rwork_, DAE_RWORK_TSTOP) = *options_.tstop;

  detail::CallContext context;
  context.problem = &problem_;
  context.neq = neq_;
  context.banded = options_.band.has_value();
  context.lower = context.banded ? options_.band->lower : 0;
  context.upper = context.banded ? options_.band->upper : 0;

  const std::int32_t lrw = static_cast<std::int32_t>(rwork_.size());
  const std::int32_t liw = static_cast<std::int32_t>(iwork_.size());
  detail::FailureRecordLease failure(neq_);
  {
    detail::CollectMessages collect(context);
    const dae_extensions extensions = detail::c_extensions(options_.extensions);
    core::integrate_recorded(detail::dae_cpp_residual, &neq_, &t_, y_.data(), yprime_.data(),
                             &tout, info_.data(), rtol_.data(), atol_.data(), &idid_,
                             rwork_.data(), &lrw, iwork_.data(), &liw,
                             detail::as_user_reals(context), nullptr, detail::dae_cpp_jacobian,
                             &extensions, &failure.record());
  }

  if (context.error) std::rethrow_exception(context.error);
  const auto status = static_cast<Status>(idid_);
  if (status == Status::illegal_input) throw IllegalInput(context.messages);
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
  if (!has_history()) {
    throw std::logic_error("dae::Integrator: no step has been taken yet");
  }
  const double end = at(rwork_, DAE_RWORK_CURRENT_T);
  return StepInterval{end - at(rwork_, DAE_RWORK_H_OLD), end};
}

void Integrator::value_at(double t, std::span<double> y, std::span<double> yprime) const {
  const StepInterval step = last_step();
  const double low = std::min(step.begin, step.end);
  const double high = std::max(step.begin, step.end);
  if (!(t >= low && t <= high)) {
    throw std::out_of_range("dae::Integrator::value_at: t = " + detail::real_text(t) +
                            " lies outside the last step [" + detail::real_text(step.begin) +
                            ", " + detail::real_text(step.end) + "]");
  }
  if (y.size() != static_cast<std::size_t>(neq_) ||
      yprime.size() != static_cast<std::size_t>(neq_)) {
    throw std::invalid_argument("dae::Integrator::value_at: y and yprime need size() elements");
  }
  core::interpolate(WorkspaceView(neq_, rwork_.data(), iwork_.data()), t, y.data(),
                    yprime.data());
}

State Integrator::value_at(double t) const {
  State state{t, std::vector<double>(static_cast<std::size_t>(neq_)),
              std::vector<double>(static_cast<std::size_t>(neq_))};
  value_at(t, state.y, state.yprime);
  return state;
}

Statistics Integrator::statistics() const {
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
  return s;
}

}  // namespace dae
