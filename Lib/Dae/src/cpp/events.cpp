// Locating the zeros of event functions on the interpolating polynomial of
// the integrator's last step.
//
// A searched interval runs from the anchor (where every g is known) to the
// point the integration has reached.  It is cut into pieces no longer than
// the sample spacing; in each piece, every function whose end values show a
// crossing of its direction is located by regula falsi (Illinois), and the
// earliest of these zeros is checked against every function: one that has
// already crossed there has an earlier zero, and the piece is shortened to
// it.  So the events come out in time order, each exactly once.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "cpp/text.h"
#include "dae/integrator.hpp"

namespace dae::detail {

namespace {

constexpr double unit_roundoff = std::numeric_limits<double>::epsilon();  // 2^-52

// The classes of a crossing: g has crossed once it is in the class "after"
// of the sign it started with.
bool rises(double ga, double gb) { return ga < 0.0 && gb >= 0.0; }
bool falls(double ga, double gb) { return ga > 0.0 && gb <= 0.0; }

// The crossing between ga and gb that `direction` reports, if any.
bool crossed(Direction direction, double ga, double gb) {
  switch (direction) {
    case Direction::rising: return rises(ga, gb);
    case Direction::falling: return falls(ga, gb);
    case Direction::both: return rises(ga, gb) || falls(ga, gb);
  }
  return false;
}

// True when `t` lies strictly before `s` in the direction of integration.
bool before(double t, double s, double forward) { return forward > 0.0 ? t < s : t > s; }

}  // namespace

void EventSearch::set(std::vector<EventFunction> functions, EventOptions options) {
  for (std::size_t k = 0; k < functions.size(); ++k) {
    if (!functions[k].g) {
      throw IllegalInput("dae::Integrator::set_events: event function " + detail::integer_text(k) +
                         " has no callable g\n");
    }
  }
  if (!(options.time_tolerance >= 0.0 && std::isfinite(options.time_tolerance))) {
    throw IllegalInput("dae::Integrator::set_events: time_tolerance must be finite and >= 0\n");
  }
  if (!(options.sample_spacing >= 0.0 && std::isfinite(options.sample_spacing))) {
    throw IllegalInput("dae::Integrator::set_events: sample_spacing must be finite and >= 0\n");
  }
  functions_ = std::move(functions);
  options_ = options;
  const std::size_t n = functions_.size();
  anchor_g_.assign(n, 0.0);
  end_g_.assign(n, 0.0);
  zero_g_.assign(n, 0.0);
  located_.assign(n, 0.0);
  restart();
}

void EventSearch::restart() {
  anchored_ = false;
  statistics_ = EventStatistics{};
}

void EventSearch::anchor(double t, std::span<const double> y, std::span<const double> yprime) {
  anchor_t_ = t;
  for (std::size_t k = 0; k < functions_.size(); ++k) {
    anchor_g_[k] = functions_[k].g(t, y, yprime);
    ++statistics_.function_evaluations;
  }
  anchored_ = true;
}

void EventSearch::anchor_at_start(const Integrator& integrator, double t,
                                  std::span<const double> y0) {
  interpolate(integrator, t);
  y_.assign(y0.begin(), y0.end());
  for (std::size_t k = 0; k < functions_.size(); ++k) {
    anchor_g_[k] = functions_[k].g(t, y_, yprime_);
    ++statistics_.function_evaluations;
  }
  anchor_t_ = t;
  anchored_ = true;
}

// y_ and y'_ at t.  The step's start may be computed as its end less its
// size, which may round to a neighbour of the point where the previous step
// ended: a t within the bracket is kept within the step.
void EventSearch::interpolate(const Integrator& integrator, double t) {
  const StepInterval step = integrator.interpolation_interval();
  const double at = std::clamp(t, std::min(step.begin, step.end), std::max(step.begin, step.end));
  const auto n = static_cast<std::size_t>(integrator.size());
  y_.resize(n);
  yprime_.resize(n);
  integrator.value_at(at, y_, yprime_);
  ++statistics_.interpolations;
}

void EventSearch::evaluate_all(const Integrator& integrator, double t, std::vector<double>& g) {
  interpolate(integrator, t);
  for (std::size_t k = 0; k < functions_.size(); ++k) {
    g[k] = functions_[k].g(t, y_, yprime_);
    ++statistics_.function_evaluations;
  }
}

double EventSearch::evaluate(const Integrator& integrator, std::size_t k, double t) {
  interpolate(integrator, t);
  ++statistics_.function_evaluations;
  return functions_[k].g(t, y_, yprime_);
}

bool EventSearch::search(const Integrator& integrator, double to, std::vector<Event>& found) {
  const StepInterval last = integrator.last_step();
  const double step_size = last.end - last.begin;
  // TSTOP may lie a rounding error beyond the step's end.
  const StepInterval step = integrator.interpolation_interval();
  const double low = std::min(step.begin, step.end);
  const double high = std::max(step.begin, step.end);
  to = std::clamp(to, low, high);
  const double a = anchor_t_;
  if (to == a) return false;

  // An exception from a g leaves the interval unsearched: the search starts
  // again at the point the caller sees, as after set_events.
  anchored_ = false;

  std::int64_t pieces = 1;
  if (options_.sample_spacing > 0.0) {
    // Compared before dividing, so that a tiny spacing cannot overflow.
    constexpr double most_pieces = 1.0e9;
    if (std::abs(to - a) / most_pieces > options_.sample_spacing) {
      throw std::invalid_argument("dae::Integrator: sample_spacing " +
                                  detail::real_text(options_.sample_spacing) +
                                  " asks for more than 1e9 samples in one step");
    }
    const double count = std::ceil(std::abs(to - a) / options_.sample_spacing);
    pieces = std::max<std::int64_t>(1, static_cast<std::int64_t>(count));
  }
  for (std::int64_t j = 1; j <= pieces; ++j) {
    const double b =
        j == pieces ? to : a + (to - a) * (static_cast<double>(j) / static_cast<double>(pieces));
    if (search_piece(integrator, b, step_size, found)) {
      anchored_ = true;
      return true;
    }
  }
  anchored_ = true;
  return false;
}

// Searches (anchor, b]; the anchor moves to b, or to a terminal event.
bool EventSearch::search_piece(const Integrator& integrator, double b, double step_size,
                               std::vector<Event>& found) {
  const double forward = b - anchor_t_;
  double end = b;
  evaluate_all(integrator, end, end_g_);

  for (;;) {
    // Locate every function that crosses between the anchor and `end`.  The
    // anchor itself marks a function without a zero: every zero lies after it.
    bool any = false;
    double zero = end;
    for (std::size_t k = 0; k < functions_.size(); ++k) {
      located_[k] = anchor_t_;
      if (!crossed(functions_[k].direction, anchor_g_[k], end_g_[k])) continue;
      located_[k] = locate(integrator, k, anchor_t_, anchor_g_[k], end, end_g_[k], step_size);
      if (!any || before(located_[k], zero, forward)) zero = located_[k];
      any = true;
    }

    if (!any) {
      // Nothing up to `end`; if `end` was a shortened one, the rest of the
      // piece follows.
      anchor_t_ = end;
      std::swap(anchor_g_, end_g_);
      if (end == b) return false;
      end = b;
      evaluate_all(integrator, end, end_g_);
      continue;
    }

    // A function that has crossed by the earliest zero without being located
    // there crossed before it: look again on the shorter interval.
    evaluate_all(integrator, zero, zero_g_);
    bool earlier = false;
    for (std::size_t k = 0; k < functions_.size(); ++k) {
      if (crossed(functions_[k].direction, anchor_g_[k], zero_g_[k]) && located_[k] != zero) {
        earlier = true;
      }
    }
    if (earlier && before(zero, end, forward)) {
      end = zero;
      std::swap(end_g_, zero_g_);
      continue;
    }

    // Every function located at this zero is an event there, in the order
    // of the list, the terminal ones after the others: the last event of a
    // call that ends at a terminal zero is terminal.
    bool terminal = false;
    for (const bool terminal_pass : {false, true}) {
      for (std::size_t k = 0; k < functions_.size(); ++k) {
        if (functions_[k].terminal != terminal_pass) continue;
        if (!crossed(functions_[k].direction, anchor_g_[k], zero_g_[k])) continue;
        Event event;
        event.t = zero;
        event.index = static_cast<std::int32_t>(k);
        event.direction =
            rises(anchor_g_[k], zero_g_[k]) ? Direction::rising : Direction::falling;
        event.terminal = functions_[k].terminal;
        event.y = y_;
        event.yprime = yprime_;
        found.push_back(std::move(event));
        ++statistics_.events;
        terminal = terminal || functions_[k].terminal;
      }
    }
    anchor_t_ = zero;
    std::swap(anchor_g_, zero_g_);
    if (terminal) return true;
    if (zero == b) return false;
  }
}

// The zero of g_k in (a, b], where g_k(a) = ga and g_k(b) = gb lie on the two
// sides of a crossing: the end of a bracket no wider than the tolerance, on
// the side of gb.  Illinois: regula falsi that halves the value kept at an
// end that stays twice in a row; bisection when two steps have not halved
// the bracket.
double EventSearch::locate(const Integrator& integrator, std::size_t k, double a, double ga,
                           double b, double gb, double step_size) {
  // The side g has reached once it has crossed (ga < 0 rises, ga > 0 falls).
  const bool rising = ga < 0.0;
  auto crossed_at = [rising](double g) { return rising ? g >= 0.0 : g <= 0.0; };

  double lo = a, hi = b, glo = ga, ghi = gb;
  int kept = 0;  // +1: hi moved last time (lo kept), -1: lo moved last time
  double width_two_ago = std::numeric_limits<double>::max();
  double width_one_ago = std::abs(hi - lo);
  bool bisect = false;
  for (;;) {
    const double scale = std::max({std::abs(lo), std::abs(hi), std::abs(step_size)});
    const double tolerance = 4.0 * unit_roundoff * scale + options_.time_tolerance;
    const double width = std::abs(hi - lo);
    if (width <= tolerance) return hi;

    // ghi and glo have opposite signs (or ghi is 0), so the secant's
    // fraction of the bracket is |ghi| / (|ghi| + |glo|): in [0, 1], and
    // computed from halves so that no sum can overflow.
    const double high_part = 0.5 * std::abs(ghi);
    const double low_part = 0.5 * std::abs(glo);
    double m;
    if (!bisect && std::isfinite(high_part) && std::isfinite(low_part) &&
        high_part + low_part > 0.0) {
      m = hi - (high_part / (high_part + low_part)) * (hi - lo);
    } else {
      m = lo + 0.5 * (hi - lo);
    }
    // Keep the point a quarter tolerance inside the bracket, so that every
    // evaluation shrinks it.
    const double margin = 0.25 * tolerance;
    if (hi > lo) {
      m = std::clamp(m, lo + margin, hi - margin);
    } else {
      m = std::clamp(m, hi + margin, lo - margin);
    }

    const double gm = evaluate(integrator, k, m);
    if (crossed_at(gm)) {
      hi = m;
      ghi = gm;
      if (kept == 1) glo = 0.5 * glo;
      kept = 1;
    } else {
      lo = m;
      glo = gm;
      if (kept == -1) ghi = 0.5 * ghi;
      kept = -1;
    }

    const double new_width = std::abs(hi - lo);
    bisect = new_width > 0.5 * width_two_ago;
    width_two_ago = width_one_ago;
    width_one_ago = new_width;
  }
}

}  // namespace dae::detail
