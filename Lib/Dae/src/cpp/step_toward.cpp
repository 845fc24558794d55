// Integrator::step_toward: one step towards a distant bound with targets
// near enough that the bound does not set the smallest step size.  The
// integrator gives up when a failing step would have to shrink below
// 4 u max(|t|, |TOUT|): asked for the end of a long interval, that floor
// follows the interval's length, not the solution's.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "cpp/entry.h"
#include "cpp/steps_toward.h"
#include "dae/integrator.hpp"

namespace dae {

namespace {

// A multiple of the unit roundoff (the spacing of doubles next to 1): a
// target this far from t, relative to |t|, is distinct from t and outside
// the integrator's 4 u max(|t|, |TOUT|).
constexpr double target_resolution = 16.0 * DBL_EPSILON;

// Steps ahead of the current step size that a target lies: no step of a
// successful integration grows by this factor within one call.
constexpr double steps_ahead = 1000.0;

}  // namespace

double Integrator::step_target(double bound) const {
  const double direction = bound > t_ ? 1.0 : -1.0;
  double ahead = 0.0;
  if (has_history()) {
    ahead = steps_ahead * std::fabs(rwork_[DAE_RWORK_H - 1]);
  } else if (options_.h0) {
    ahead = steps_ahead * std::fabs(*options_.h0);
  } else {
    // Twice the distance at which the integrator's own first step, a
    // thousandth of the distance to TOUT or 0.5 / ||y'0|| in the weighted
    // RMS norm, is the latter; no scale (y'0 = 0): the bound itself.
    double sum = 0.0;
    for (std::size_t i = 0; i < y_.size(); ++i) {
      const double rtol = rtol_.size() == 1 ? rtol_[0] : rtol_[i];
      const double atol = atol_.size() == 1 ? atol_[0] : atol_[i];
      const double scaled = yprime_[i] / (rtol * std::fabs(y_[i]) + atol);
      sum += scaled * scaled;
    }
    const double norm = std::sqrt(sum / static_cast<double>(y_.size()));
    ahead = norm == 0.0 || !std::isfinite(norm) ? HUGE_VAL : 2.0 * steps_ahead * (0.5 / norm);
  }
  ahead = std::max(ahead, target_resolution * std::fabs(t_));
  if (!std::isfinite(ahead) || std::fabs(bound - t_) <= ahead || t_ + direction * ahead == t_) {
    return bound;
  }
  return t_ + direction * ahead;
}

Result Integrator::step_toward(double bound) {
  const Entry entry(*this, "step_toward");
  // The events and messages of the calls before the last; nearly always
  // the first call is the last, and its result is returned as it is.
  std::vector<Event> events;
  std::string messages;
  for (;;) {
    const double target = step_target(bound);
    last_tout_ = target;
    Result result = [&] {
      try {
        return call(target, true);
      } catch (...) {
        // Events located on the way are reported by the next call.
        pending_events_.insert(pending_events_.begin(), events.begin(), events.end());
        last_tout_ = bound;
        throw;
      }
    }();
    const bool last = result.status != Status::tout_reached || target == bound;
    if (last && events.empty() && messages.empty()) {
      last_tout_ = bound;
      return result;
    }
    events.insert(events.end(), result.events.begin(), result.events.end());
    messages += result.messages;
    if (last) {
      last_tout_ = bound;
      result.events = std::move(events);
      result.messages = std::move(messages);
      return result;
    }
  }
}

// After a step the core would return as step_taken: the integrator as the
// call that returned it leaves it (what call_once and call do once the
// core returns), go_on, and the next call's TOUT and fresh state.
bool Integrator::StepsToward::next(void* data, double t, double* tout) {
  StepsToward& steps = *static_cast<StepsToward*>(data);
  // A callable threw in a step that survived the refusal (the propagated
  // error estimate's evaluation): the step_toward call of this step ends
  // with that exception, after the step, as this call does now.
  if (steps.context->error) return false;
  Integrator& in = *steps.integrator;
  steps.handed = true;
  // The step_toward call this step ends returns here, with the messages of
  // its calls that asked again.
  steps.gathered.clear();
  in.t_ = t;
  const bool stepped = steps.record->steps_taken > 0;
  if (stepped) in.step_begin_ = steps.record->last_step_begin;
  in.keep_history(stepped);
  in.keep_end_values();
  in.last_tout_ = steps.bound;
  try {
    steps.answer = (*steps.go_on)(in);
  } catch (...) {
    steps.error = std::current_exception();
    steps.answer = false;
  }
  if (!steps.answer) return false;
  const double target = in.step_target(steps.bound);
  in.last_tout_ = target;
  steps.target = target;
  in.steps_at_call_ = in.iwork_[DAE_IWORK_STEP_COUNT - 1];
  steps.context->messages.clear();
  steps.context->asked_smaller_step = false;
  *tout = target;
  return true;
}

Result Integrator::steps_toward(double bound,
                                const std::function<bool(const Integrator&)>& go_on) {
  const Entry entry(*this, "steps_toward");
  if (events_.active()) {
    throw std::logic_error(
        "dae::Integrator::steps_toward: this integrator has events, which only the Results of "
        "step_toward report; call step_toward");
  }
  StepsToward steps;
  steps.integrator = this;
  steps.bound = bound;
  steps.go_on = &go_on;
  std::string& messages = steps.gathered;
  for (;;) {
    steps.target = step_target(bound);
    last_tout_ = steps.target;
    steps.handed = false;
    Result result = [&] {
      try {
        return call(steps.target, true, &steps);
      } catch (...) {
        last_tout_ = bound;
        throw;
      }
    }();
    last_tout_ = bound;
    if (steps.error) std::rethrow_exception(steps.error);
    // The TOUT the call ended with: the continuation moves it step by step.
    if (result.status == Status::tout_reached && steps.target != bound) {
      messages += result.messages;
      continue;
    }
    if (!messages.empty()) {
      result.messages = std::move(messages) + result.messages;
      messages.clear();
    }
    if (result.status != Status::step_taken) return result;
    if (steps.handed) {
      // go_on has seen this step; true here means the core left the next
      // call to be made as such.
      if (!steps.answer) return result;
      continue;
    }
    // The end of a step already taken, returned without a step.
    if (!go_on(*this)) return result;
  }
}

}  // namespace dae
