// Integrator::step_toward: one step towards a distant bound with targets
// near enough that the bound does not set the smallest step size.  The
// integrator gives up when a failing step would have to shrink below
// 4 u max(|t|, |TOUT|): asked for the end of a long interval, that floor
// follows the interval's length, not the solution's.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "cpp/entry.h"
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

}  // namespace dae
