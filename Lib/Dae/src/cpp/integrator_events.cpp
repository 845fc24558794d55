// dae::Integrator with event functions: the calling protocol of
// Integrator::call when events are set.  The integrator returns after every
// step (INFO(3) = 1), each step is searched for zeros, and TOUT is reached by
// interpolation as without events, so the steps taken and the residual
// evaluations are exactly those of the same problem without events.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cpp/entry.h"
#include "dae/integrator.hpp"

namespace dae {

void Integrator::set_events(std::vector<EventFunction> functions, EventOptions options) {
  const Entry entry(*this, "set_events");
  events_.set(std::move(functions), options);
  pending_events_.clear();
}

Result Integrator::call_with_events(double tout, bool one_step) {
  // Located events go to pending_events_ at once: when a later step or
  // search throws, they stay there for the next call to report.
  std::string messages;
  auto finish = [&](Result result) {
    result.messages = std::move(messages);
    result.events = std::move(pending_events_);
    pending_events_.clear();
    return result;
  };
  for (;;) {
    // The values the caller sees at t() are the reference of the search,
    // except for a computed initial y': the search starts at the call's t()
    // with the y given there once the first step has given y' there, and
    // goes over that step's polynomial, which covers the backward Euler step
    // before it.  (A call that failed after that backward Euler step leaves
    // t() at its end; the next call's events lie beyond it.)
    // The functions are evaluated there once the integrator has accepted
    // the call: a refused call evaluates none of them.
    std::optional<State> reference;
    std::vector<double> given_y;
    const double given_t = t_;
    if (!events_.anchored()) {
      if (has_history() || !options_.compute_initial_yprime) {
        reference = State{t_, y_, yprime_};
      } else {
        given_y = y_;
      }
    }

    std::optional<Result> answered = answer_before_tstop(tout);
    Result result = answered ? std::move(*answered) : call_once(tout, true);
    messages += result.messages;
    if (reference) events_.anchor(reference->t, reference->y, reference->yprime);

    if (has_history() && result.status == Status::output_not_finite) {
      // The step passed TOUT, but its values interpolated there are not
      // finite: none of its points is a value to report an event with.  The
      // call ends at the step's end, and the next one looks for zeros from
      // there, with the step's own values.
      events_.anchor(t_, y_, yprime_);
    } else if (has_history()) {
      if (!events_.anchored()) events_.anchor_at_start(*this, given_t, given_y);
      if (events_.search(*this, t_, pending_events_)) {
        // The integrator's own point stays at the end of the step: the next
        // call returns the rest of that step from its history, then goes on.
        const Event& last = pending_events_.back();
        t_ = last.t;
        y_ = last.y;
        yprime_ = last.yprime;
        return finish(Result{Status::terminal_event, t_, {}});
      }
    }

    const bool every_step = one_step || options_.return_every_step;
    if (result.status != Status::step_taken || every_step) return finish(std::move(result));
    const std::int64_t steps = statistics().steps - steps_at_call_;
    if (options_.max_steps && steps >= *options_.max_steps) {
      Result limit = step_limit_reached();
      messages += limit.messages;
      return finish(std::move(limit));
    }
  }
}

}  // namespace dae
