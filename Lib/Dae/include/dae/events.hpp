// Events of dae::Integrator: the points where user functions g(t, y, y')
// cross zero during an integration (docs/events.md).
//
//   integrator.set_events({{.g = [](double, auto y, auto) { return y[0]; },
//                           .direction = dae::Direction::falling,
//                           .terminal = true}});
//   dae::Result r = integrator.advance_to(10.0);
//   if (r.status == dae::Status::terminal_event) { ... r.events.back().t ... }
//
// After every step the integrator takes, each g is compared at the end of
// the searched interval with its value at the start (the start of the step,
// or the previous event); a change of sign in the function's direction is
// located on the step's interpolating polynomial by the Illinois variant of
// regula falsi, kept inside its bracket and falling back to bisection when
// it stalls.  Locating adds g evaluations and interpolations only: no
// residual evaluation and no change to the steps the integrator takes.
//
// Included by dae/integrator.hpp; not meant to be included alone.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace dae {

class Integrator;

// The crossings an event function reports.  With g_a the value at the start
// of a searched interval and g_b at its end:
//   rising:  g_a < 0 and g_b >= 0
//   falling: g_a > 0 and g_b <= 0
//   both:    either
// A g that is exactly 0 at the start of an interval has no sign there:
// leaving zero is not a crossing; its next crossing is.  The values match
// solve_ivp's `direction` attribute (> 0 rising, < 0 falling, 0 both).
enum class Direction : std::int32_t { falling = -1, both = 0, rising = 1 };

// g(t, y, y'): an event occurs where it crosses zero.
using EventCallable = std::function<double(double t, std::span<const double> y,
                                           std::span<const double> yprime)>;

struct EventFunction {
  EventCallable g;
  Direction direction = Direction::both;
  // A terminal event ends advance_to (and step) at the zero, with
  // Status::terminal_event and t(), y(), yprime() set to the event's values.
  bool terminal = false;
};

struct EventOptions {
  // Added to the time tolerance 4 u max(|t|, |h|) (u the unit roundoff,
  // h the step size) to which an event is located; >= 0.
  double time_tolerance = 0.0;
  // 0: g is compared at the ends of each searched interval only, so a g that
  // crosses zero twice within one step is not seen.  > 0: g is also
  // compared at equally spaced interior points no further apart than this,
  // so every crossing is seen whose neighbouring zeros are further away.
  double sample_spacing = 0.0;
};

// One located zero.  t lies within the time tolerance after the crossing,
// on the side where g has its new sign (or is 0).
struct Event {
  double t = 0.0;
  // Position of the function in the list given to set_events.
  std::int32_t index = 0;
  // The way g crossed: rising or falling, never both.
  Direction direction = Direction::rising;
  bool terminal = false;
  // Solution and derivative at t, interpolated in the step.
  std::vector<double> y = {};
  std::vector<double> yprime = {};
};

// What locating events has cost since set_events or the last restart.
struct EventStatistics {
  std::int64_t function_evaluations = 0;  // calls of any g
  std::int64_t interpolations = 0;        // y and y' interpolated in a step
  std::int64_t events = 0;                // events reported
};

namespace detail {

// The event functions of one Integrator and the point up to which they have
// been searched.  Used by Integrator only.
class EventSearch {
 public:
  void set(std::vector<EventFunction> functions, EventOptions options);
  bool active() const { return !functions_.empty(); }

  // A new problem: the next anchor() is its start.
  void restart();
  bool anchored() const { return anchored_; }
  // Searching starts at t with these values; g there is never an event.
  void anchor(double t, std::span<const double> y, std::span<const double> yprime);
  // After the first step of a problem whose initial y' was computed:
  // searching starts at t0, the t() of the call that took that step, with
  // the y given there and the first step's y' at t0 (the given y' was only
  // a guess).  A zero before t0 belongs to an earlier call that failed.
  void anchor_at_start(const Integrator& integrator, double t0, std::span<const double> y0);

  // Searches from the anchor to `to` (clamped to the last step) and appends
  // the events found, in time order, each as soon as it is located.  Stops
  // after the first terminal event (the other events at its time precede
  // it) and returns true; then the anchor is that event's time.  Otherwise
  // the anchor moves to `to`.
  bool search(const Integrator& integrator, double to, std::vector<Event>& found);

  const EventStatistics& statistics() const { return statistics_; }

 private:
  void interpolate(const Integrator& integrator, double t);
  void evaluate_all(const Integrator& integrator, double t, std::vector<double>& g);
  double evaluate(const Integrator& integrator, std::size_t k, double t);
  bool search_piece(const Integrator& integrator, double b, double step_size,
                    std::vector<Event>& found);
  double locate(const Integrator& integrator, std::size_t k, double a, double ga, double b,
                double gb, double step_size);

  std::vector<EventFunction> functions_;
  EventOptions options_;
  bool anchored_ = false;
  double anchor_t_ = 0.0;
  std::vector<double> anchor_g_;  // every g at anchor_t_
  // Scratch: interpolated values, g at the end of a piece and at a zero.
  std::vector<double> y_;
  std::vector<double> yprime_;
  std::vector<double> end_g_;
  std::vector<double> zero_g_;
  std::vector<double> located_;
  EventStatistics statistics_;
};

}  // namespace detail

}  // namespace dae
