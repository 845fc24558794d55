// dae::Integrator with event functions: the calling protocol of
// Integrator::call when events are set.  The integrator returns after every
// step (INFO(3) = 1), each step is searched for zeros, and TOUT is reached by
// interpolation as without events, so the steps taken and the residual
// evaluations are exactly those of the same problem without events.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dae/integrator.hpp"

namespace dae {

void Integrator::set_events(std::vector<EventFunction> functions, EventOptions options) {
  events_.set(std::move(functions), options);
}

Result Integrator::call_with_events(double tout, bool one_step) {
  std::int64_t steps = 0;
  std::vector<Event> events;
  std::string messages;
  for (;;) {
    // The values the caller sees at t() are the reference of the search,
    // except for computed initial values: those are known only once the
    // first step has been taken, at its start.
    if (!events_.anchored() && (has_history() || !options_.compute_initial_yprime)) {
      events_.anchor(t_, y_, yprime_);
    }

    const std::int64_t before = statistics().steps;
    Result result = call_once(tout, true);
    steps += statistics().steps - before;
    messages += result.messages;

    if (has_history()) {
      if (!events_.anchored()) events_.anchor_at_step_begin(*this);
      if (events_.search(*this, t_, events)) {
        // The integrator's own point stays at the end of the step: the next
        // call returns the rest of that step from its history, then goes on.
        const Event& last = events.back();
        t_ = last.t;
        y_ = last.y;
        yprime_ = last.yprime;
        return Result{Status::terminal_event, t_, std::move(messages), std::move(events)};
      }
    }

    const bool every_step = one_step || options_.return_every_step;
    if (result.status != Status::step_taken || every_step) {
      result.messages = std::move(messages);
      result.events = std::move(events);
      return result;
    }
    if (options_.max_steps && steps >= *options_.max_steps) {
      return Result{Status::too_many_steps, t_, std::move(messages), std::move(events)};
    }
  }
}

}  // namespace dae
