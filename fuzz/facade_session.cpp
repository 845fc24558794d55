#include "facade_session.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "facade_known.h"
#include "finding.h"

namespace fuzz::facade {

namespace {

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool same_bits(std::span<const double> a, std::span<const double> b) {
  if (a.size() != b.size()) return false;
  return a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

bool all_finite(std::span<const double> v) {
  return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
}

// Whether x lies in the closed interval between a and b.
bool between(double x, double a, double b) { return x >= std::min(a, b) && x <= std::max(a, b); }

// Whether x lies strictly after a in the direction d.
bool after(double x, double a, double d) { return d > 0 ? x > a : x < a; }

std::uint64_t bits(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// The integrator counts TSTOP as reached within 100 u (|t| + |h|) of the
// point reached; a return after that may lie this far behind TSTOP.
double rounding_of_tstop(double t, double tstop, const dae::Statistics& stats) {
  const double u = 2.220446049250313e-16;
  return 100.0 * u *
         (std::fabs(t) + std::fabs(tstop) + std::fabs(stats.last_step_size) +
          std::fabs(stats.next_step_size));
}

}  // namespace

Snapshot take(const dae::Integrator& it) {
  Snapshot s;
  s.t = it.t();
  s.y.assign(it.y().begin(), it.y().end());
  s.yprime.assign(it.yprime().begin(), it.yprime().end());
  s.size = it.size();
  s.statistics = it.statistics();
  try {
    s.step = it.last_step();
    s.has_step = true;
  } catch (const std::logic_error&) {
    s.has_step = false;
  }
  s.events = it.event_statistics();
  s.rtol = it.options().rtol.values();
  s.atol = it.options().atol.values();
  s.tstop = it.options().tstop;
  return s;
}

bool same(const Snapshot& a, const Snapshot& b) {
  const dae::Statistics& p = a.statistics;
  const dae::Statistics& q = b.statistics;
  return same_bits(a.t, b.t) && same_bits(a.y, b.y) && same_bits(a.yprime, b.yprime) &&
         a.size == b.size && p.steps == q.steps &&
         p.residual_evaluations == q.residual_evaluations &&
         p.jacobian_evaluations == q.jacobian_evaluations &&
         p.error_test_failures == q.error_test_failures &&
         p.convergence_failures == q.convergence_failures && p.last_order == q.last_order &&
         p.next_order == q.next_order && same_bits(p.last_step_size, q.last_step_size) &&
         same_bits(p.next_step_size, q.next_step_size) && a.has_step == b.has_step &&
         (!a.has_step ||
          (same_bits(a.step.begin, b.step.begin) && same_bits(a.step.end, b.step.end))) &&
         ((a.events.function_evaluations == b.events.function_evaluations &&
           a.events.interpolations == b.events.interpolations) ||
          tolerated(illegal_event_evaluations)) &&
         a.events.events == b.events.events &&
         same_bits(a.rtol, b.rtol) && same_bits(a.atol, b.atol) &&
         a.tstop.has_value() == b.tstop.has_value() && (!a.tstop || same_bits(*a.tstop, *b.tstop));
}

namespace {

// What differs between two snapshots, for FUZZ_TRACE.
void print_difference(const Snapshot& a, const Snapshot& b) {
  auto real = [](const char* what, double x, double y) {
    if (!same_bits(x, y)) std::fprintf(stderr, "     %s: %.17g -> %.17g\n", what, x, y);
  };
  auto integer = [](const char* what, long long x, long long y) {
    if (x != y) std::fprintf(stderr, "     %s: %lld -> %lld\n", what, x, y);
  };
  real("t", a.t, b.t);
  if (!same_bits(a.y, b.y)) std::fprintf(stderr, "     y changed\n");
  if (!same_bits(a.yprime, b.yprime)) std::fprintf(stderr, "     y' changed\n");
  integer("size", a.size, b.size);
  integer("steps", a.statistics.steps, b.statistics.steps);
  integer("residual evaluations", a.statistics.residual_evaluations, b.statistics.residual_evaluations);
  integer("jacobian evaluations", a.statistics.jacobian_evaluations, b.statistics.jacobian_evaluations);
  integer("error test failures", a.statistics.error_test_failures, b.statistics.error_test_failures);
  integer("convergence failures", a.statistics.convergence_failures, b.statistics.convergence_failures);
  integer("last order", a.statistics.last_order, b.statistics.last_order);
  integer("next order", a.statistics.next_order, b.statistics.next_order);
  real("last step size", a.statistics.last_step_size, b.statistics.last_step_size);
  real("next step size", a.statistics.next_step_size, b.statistics.next_step_size);
  integer("has a step", a.has_step, b.has_step);
  integer("event function evaluations", a.events.function_evaluations, b.events.function_evaluations);
  integer("event interpolations", a.events.interpolations, b.events.interpolations);
  integer("events", a.events.events, b.events.events);
  if (!same_bits(a.rtol, b.rtol) || !same_bits(a.atol, b.atol)) std::fprintf(stderr, "     tolerances changed\n");
  integer("tstop set", a.tstop.has_value(), b.tstop.has_value());
}

}  // namespace

Session::Session(const std::uint8_t* data, std::size_t size, const std::vector<char>* skip,
                 bool tracing)
    : in_(data, size), skip_(skip), tracing_(tracing) {}

void Session::record(std::uint64_t a, std::uint64_t b) {
  for (std::uint64_t v : {a, b}) {
    for (int i = 0; i < 8; ++i) hash_ = (hash_ ^ ((v >> (8 * i)) & 0xff)) * 1099511628211ull;
  }
}

void Session::record_state() {
  record(bits(it_->t()), static_cast<std::uint64_t>(it_->statistics().steps));
  for (double v : it_->y()) record(bits(v));
  for (double v : it_->yprime()) record(bits(v));
}

void Session::run() {
  world_.tracing = tracing_;
  read_setup(in_, setup_, world_);
  n_ = setup_.n;
  finite_ = setup_.finite_inputs;
  problem_start_ = setup_.t0;
  try {
    it_ = std::make_unique<dae::Integrator>(make_problem(world_, setup_.user_jacobian), setup_.t0,
                                            setup_.y0, setup_.yprime0, setup_.options);
  } catch (const dae::IllegalInput&) {
    require(refused_by_class(setup_.options, setup_.y0.size()),
            "the constructor threw IllegalInput for options it should accept");
    return;
  }
  require(!refused_by_class(setup_.options, setup_.y0.size()),
          "the constructor accepted options with problems (Options::problems)");
  world_.active = it_.get();
  world_.banded = setup_.options.band.has_value();
  if (world_.banded) {
    world_.lower = setup_.options.band->lower;
    world_.upper = setup_.options.band->upper;
  }
  if (setup_.set_events) {
    try {
      it_->set_events(make_events(world_), setup_.event_options);
    } catch (const dae::IllegalInput&) {
      world_.events.clear();
    }
  }
  const int operations = in_.small(1, 16);
  for (int k = 0; k < operations && !ended_ && !world_.exhausted; ++k) operation(k);
}

// The point an operation aims at: ahead of t() by a part of the nominal
// interval, t() itself, the end of the last step, between the two, TSTOP,
// behind t(), just ahead of t(), or any real.
double Session::target(std::uint8_t kind, std::uint8_t fraction, double any) {
  const double t = it_->t();
  const double d = problem_direction_ != 0.0 ? problem_direction_ : setup_.direction;
  const double part = setup_.span * (fraction + 1) / 64.0;
  std::optional<double> end;
  if (reached_) end = *reached_;
  switch (kind % 10) {
    case 0: return t + d * part;
    case 1: return t + d * part * 16.0;
    case 2: return t;
    case 3: return end ? *end : t + d * part;
    case 4: return end ? t + 0.5 * (*end - t) : t + d * part;
    case 5: return it_->options().tstop ? *it_->options().tstop : t + d * part;
    case 6: return t - d * part;
    case 7: return std::nextafter(t, d * HUGE_VAL);
    case 8: return any;
    default: return t + d * setup_.span * 1e4;
  }
}

void Session::operation(int position) {
  executing_ = skip_ == nullptr || position >= static_cast<int>(skip_->size()) ||
               (*skip_)[static_cast<std::size_t>(position)] == 0;
  illegal_.push_back(0);
  hash_ = 1469598103934665603ull;
  const std::uint8_t op = in_.byte();
  const int kind = op % 16;
  if (tracing_ && executing_) std::fprintf(stderr, "op %d: kind %d\n", position, kind);
  switch (kind) {
    case 0: case 1: case 2: case 3: case 4: {
      const std::uint8_t k = in_.byte(), f = in_.byte();
      const double any = in_.real();
      if (executing_) integrate(How::advance, target(k, f, any));
      break;
    }
    case 5: case 6: {
      const std::uint8_t k = in_.byte(), f = in_.byte();
      const double any = in_.real();
      if (executing_) integrate(How::step_to, target(k, f, any));
      break;
    }
    case 7: case 8:
      if (executing_) integrate(How::step, 0.0);
      break;
    case 9: {
      const std::uint8_t k = in_.byte();
      const bool wrong = in_.chance(16);
      if (executing_) value_at(k, wrong);
      break;
    }
    case 10: case 11:
      restart(in_.small(0, 2));
      break;
    case 12:
      set_tstop(in_.byte());
      break;
    case 13:
      set_events();
      break;
    case 14:
      move(in_.small(0, 1));
      break;
    default:
      use_moved(in_.small(0, 2));
      break;
  }
  if (executing_) digests_.push_back(hash_);
}

// The interval value_at answers in: the last step, and for the first step
// after a computed initial y' also the backward Euler step before it, back
// to the start of the problem.
dae::StepInterval Session::interpolation_interval(const dae::StepInterval& step,
                                                  std::int64_t steps) const {
  dae::StepInterval interval = step;
  if (steps == 1 && it_->options().compute_initial_yprime) interval.begin = problem_start_;
  return interval;
}

bool Session::try_value_at(double x, dae::State& s) const {
  try {
    s = it_->value_at(x);
    return true;
  } catch (const std::out_of_range&) {
    return false;
  }
}

std::uint64_t Session::callable_calls() const {
  return static_cast<std::uint64_t>(world_.model.evaluations) + world_.jacobian_calls +
         world_.event_calls;
}

void Session::check_monotone() {
  const dae::Statistics s = it_->statistics();
  if (s.steps == 0) return;
  const dae::StepInterval step = it_->last_step();
  if (problem_direction_ == 0.0 && s.last_step_size != 0.0) {
    problem_direction_ = s.last_step_size > 0 ? 1.0 : -1.0;
  }
  if (problem_direction_ != 0.0) {
    require(s.last_step_size == 0.0 || (s.last_step_size > 0) == (problem_direction_ > 0),
            "a step against the direction of integration");
    if (reached_) {
      require(!after(*reached_, step.end, problem_direction_),
              "the end of the last step moved back against the direction of integration");
    }
  }
  reached_ = step.end;
}

void Session::integrate(How how, double tout) {
  dae::Integrator& it = *it_;
  const Snapshot before = take(it);
  const double t0 = before.t;
  const bool had_tout = last_tout_.has_value();
  const std::optional<double> tout_before = last_tout_;
  if (how == How::step) {
    if (had_tout) tout = *last_tout_;
  } else {
    last_tout_ = tout;
  }
  // The first call of a problem that computes its initial y' starts at
  // values it does not yet know.
  const bool first_computing = it.options().compute_initial_yprime && !before.has_step;
  world_.threw = false;
  world_.reentry_accepted = false;
  const std::uint64_t calls_before = callable_calls();
  if (tracing_) {
    std::fprintf(stderr, "  %s(%.17g) from t %.17g, steps %lld\n",
                 how == How::advance ? "advance_to" : how == How::step_to ? "step" : "step()",
                 tout, t0, static_cast<long long>(before.statistics.steps));
  }
  dae::Result r;
  try {
    switch (how) {
      case How::advance: r = it.advance_to(tout); break;
      case How::step_to: r = it.step(tout); break;
      case How::step: r = it.step(); break;
    }
  } catch (const dae::IllegalInput& e) {
    if (tracing_) std::fprintf(stderr, "  -> IllegalInput: %s", e.what());
    // A refused call leaves the TOUT that step() aims at.
    if (!tolerated(illegal_keeps_tout)) last_tout_ = tout_before;
    on_illegal(before, tout, how);
    // An operation that called the callables (a tolerated fault) changes
    // what their schedules do later: it is made in the second run too.
    if (callable_calls() != calls_before) illegal_.back() = 0;
    record(1);
    return;
  } catch (const Thrown& e) {
    if (tracing_) std::fprintf(stderr, "  -> threw: %s\n", e.what());
    require(world_.threw, "an exception of the harness's callables appeared from nowhere");
    after_exception(before, tout);
    record(2);
    return;
  } catch (const std::invalid_argument& e) {
    if (tracing_) std::fprintf(stderr, "  -> invalid_argument: %s\n", e.what());
    // The event search refuses a spacing that asks for too many samples.
    require(std::strstr(e.what(), "sample_spacing") != nullptr,
            "advance_to or step threw an unexpected std::invalid_argument");
    after_exception(before, tout);
    record(3);
    return;
  } catch (const std::logic_error& e) {
    if (tracing_) std::fprintf(stderr, "  -> logic_error: %s\n", e.what());
    if (how == How::step && !had_tout) {
      require(same(before, take(it)), "step() without a TOUT changed the object");
      illegal_.back() = 0;
      record(4);
      return;
    }
    std::string what = std::string("advance_to or step threw an unexpected std::logic_error: ") + e.what();
    // An answer from the step's history at a TSTOP or TOUT outside it.
    if (before.tstop && dynamic_cast<const std::out_of_range*>(&e) != nullptr) {
      require_known(false, tstop_answer_outside_step, what.c_str());
      after_exception(before, tout);
      record(4);
      return;
    }
    finding(what.c_str());
  } catch (const std::exception& e) {
    std::string what = std::string("advance_to or step threw an unexpected exception: ") + e.what();
    finding(what.c_str());
  }
  require(how != How::step || had_tout, "step() without a TOUT returned a result");
  if (tracing_) {
    std::fprintf(stderr, "  -> %s at t %.17g, %zu events, steps %lld%s\n", dae::to_string(r.status),
                 r.t, r.events.size(), static_cast<long long>(it.statistics().steps),
                 r.diagnosis ? ", with a diagnosis" : "");
    if (it.statistics().steps > 0) {
      std::fprintf(stderr, "     last step [%.17g, %.17g]\n", it.last_step().begin, it.last_step().end);
    }
    std::fprintf(stderr, "     y");
    for (double v : it.y()) std::fprintf(stderr, " %.17g", v);
    std::fprintf(stderr, "; y'");
    for (double v : it.yprime()) std::fprintf(stderr, " %.17g", v);
    std::fprintf(stderr, "\n");
    for (const dae::Event& e : r.events) {
      std::fprintf(stderr, "     event %d at %.17g (%s%s)\n", e.index, e.t,
                   e.direction == dae::Direction::rising ? "rising" : "falling",
                   e.terminal ? ", terminal" : "");
    }
    if (!r.messages.empty()) std::fprintf(stderr, "%s", r.messages.c_str());
  }
  check_result(r, before, tout, first_computing);
  record(5, static_cast<std::uint64_t>(static_cast<std::int64_t>(r.status)));
  for (const dae::Event& e : r.events) record(bits(e.t), static_cast<std::uint64_t>(e.index));
  record_state();
}

void Session::check_result(const dae::Result& r, const Snapshot& before, double tout,
                           bool first_computing) {
  dae::Integrator& it = *it_;
  const double t0 = before.t;
  const double t = it.t();
  require(same_bits(r.t, t), "Result::t is not t()");
  require_known(!world_.reentry_accepted, reentrant,
                "a call made from a callable of the object while it integrates was not refused");
  // The diagnosis of a failure evaluates the residual too; an exception
  // there must reach the caller as well.
  if (r.diagnosis) {
    require_known(!world_.threw, swallowed,
                  "a callable threw while the failure was diagnosed, but the call returned a result");
  } else {
    require(!world_.threw, "a callable threw but the call returned a result");
  }
  // A problem started again after a failure before its first step computes
  // its initial y' again, from the t() of that call.
  const Known initial = failed_start_ ? start_made_again : events_before_start;
  const bool item8 = first_computing && tolerated(initial);

  const dae::Status st = r.status;
  const auto code = static_cast<std::int32_t>(st);
  require(code != DAE_IDID_ILLEGAL_INPUT, "a result with status illegal_input");
  require(std::string(dae::to_string(st)) != "unknown", "a result with an unknown status");
  // The backward Euler step that computes the initial y' may end beyond
  // TOUT (the integrator does not shorten it to TOUT); a failure after it
  // leaves t() there.
  const bool failed_after_initial = first_computing && !r.ok() && st != dae::Status::terminal_event;
  // TSTOP counts as reached within a rounding error of the point reached,
  // also when TOUT lies within that rounding error before it.
  const dae::Statistics stats = it.statistics();
  bool has_step = stats.steps > 0;
  dae::StepInterval step;
  if (has_step) step = it.last_step();
  require_known(!has_step || step.begin != step.end, stalled_steps,
                "a step that left t where it was counts as taken");
  // A failure returns the end of the last step, which lies a rounding
  // behind a TSTOP reached before.
  const bool failed_at_step_end = !r.ok() && st != dae::Status::terminal_event && has_step &&
                                  same_bits(t, step.end);
  if (!failed_after_initial && st != dae::Status::tstop_reached && !failed_at_step_end) {
    const bool inside_call = between(t, t0, tout);
    // t() before the call a rounding beyond the step's end (a TSTOP reached
    // by the integrator's rounding rule), and now behind it.
    const double u = 2.220446049250313e-16;
    const bool back_from_tstop =
        (before.has_step && has_step && between(t, before.step.end, t0) && !same_bits(t, t0) &&
         !same_bits(before.step.end, t0)) ||
        (after_tstop_ && std::fabs(t - t0) <=
                             100.0 * u * (std::fabs(t) + std::fabs(t0) + std::fabs(stats.next_step_size)));
    if (first_computing) {
      require_known(inside_call, initial, "t() after the call lies outside [t before it, TOUT]");
    } else if (back_from_tstop) {
      // The integrator's rule: TSTOP reached within 100 u of the point
      // reached is that point, and the integration goes on from the step's
      // end, so a later return may lie that rounding behind t() (never
      // beyond TOUT).
      require(inside_call || (t - t0) * (tout - t0) <= 0.0,
              "t() after the call lies beyond TOUT");
    } else {
      require(inside_call, "t() after the call lies outside [t before it, TOUT]");
    }
  }

  if (st == dae::Status::tout_reached) require(same_bits(t, tout), "tout_reached with t() != TOUT");
  if (st == dae::Status::tstop_reached) {
    require(it.options().tstop && same_bits(t, *it.options().tstop),
            "tstop_reached with t() != TSTOP");
  }
  if (st == dae::Status::step_taken) {
    require(has_step && same_bits(t, step.end), "step_taken with t() not the end of the step");
    require_known(!same_bits(t, tout), tout_at_step_end, "step_taken at TOUT");
  }
  if (st == dae::Status::too_many_steps) {
    require(it.options().max_steps.has_value(), "too_many_steps without max_steps");
  }
  if (st == dae::Status::terminal_event) {
    require(!r.events.empty(), "terminal_event without events");
    bool terminal_at_t = false;
    for (const dae::Event& e : r.events) terminal_at_t = terminal_at_t || (e.terminal && same_bits(e.t, t));
    if (!item8) require(terminal_at_t, "terminal_event without a terminal event at t()");
    require_known(r.events.back().terminal, terminal_last,
                  "with terminal_event the last event is not a terminal one");
  }
  if (st == dae::Status::output_not_finite) {
    require_known(all_finite(it.y()) && all_finite(it.yprime()), nonfinite_interpolated,
                  "output_not_finite with a non-finite y or y'");
  }
  if (r.ok() && finite_) {
    require_known(all_finite(it.y()) && all_finite(it.yprime()) && std::isfinite(t),
                  st == dae::Status::tout_reached ? nonfinite_interpolated : nonfinite,
                  "a successful return with a non-finite t, y or y' from finite inputs");
  }
  // A failure ends where the call began or at the end of the last step, or
  // (computing the initial y') at the end of the backward Euler step.
  if (!r.ok() && st != dae::Status::terminal_event && st != dae::Status::too_many_steps &&
      !first_computing) {
    require(same_bits(t, t0) || (has_step && same_bits(t, step.end)) ||
                (after_tstop_ && std::fabs(t - t0) <= rounding_of_tstop(t, t0, stats)),
            "a failure with t() neither where the call began nor at the end of the last step");
  }
  // TSTOP within a rounding error of the point reached is reached without
  // a step, also when the first step failed.
  dae::StepInterval interval;
  if (has_step) interval = interpolation_interval(step, stats.steps);
  if ((r.ok() || st == dae::Status::terminal_event) &&
      (has_step || st != dae::Status::tstop_reached)) {
    require(has_step, "a successful return before any step");
    // TSTOP counts as reached within a rounding error of the step's end,
    // on either side.
    const bool inside = between(t, interval.begin, interval.end);
    require_known(inside || item8 || st == dae::Status::tstop_reached,
                  first_computing ? initial : step_begin,
                  "t() after a successful return lies outside the last step");
    if (inside) {
      dae::State s;
      const bool answered = try_value_at(t, s);
      require_known(answered || item8, initial,
                    "value_at(t()) throws after a successful return");
      if (answered && (st == dae::Status::tout_reached || st == dae::Status::terminal_event)) {
        require(same_bits(s.y, it.y()) && same_bits(s.yprime, it.yprime()),
                "value_at(t()) differs from y(), y' after an interpolated return");
      }
    }
  }

  // Every event counted has been reported, apart from those of a call that
  // threw, which the next call reports first.
  reported_ += static_cast<std::int64_t>(r.events.size());
  require_known(reported_ == it.event_statistics().events, events_lost,
                "events counted in event_statistics() that no result reported");
  if (tolerated(events_lost)) reported_ = it.event_statistics().events;
  const auto carried = static_cast<std::size_t>(
      std::min<std::int64_t>(pending_, static_cast<std::int64_t>(r.events.size())));
  pending_ = 0;

  // Events: in [t before the call, t()] (carried ones before t before the
  // call), in time order, as their function says, and with the new sign at
  // their own values.
  const double d = problem_direction_ != 0.0 ? problem_direction_
                   : stats.last_step_size != 0.0 ? (stats.last_step_size > 0 ? 1.0 : -1.0)
                                                 : setup_.direction;
  for (std::size_t k = 0; k < r.events.size(); ++k) {
    const dae::Event& e = r.events[k];
    require(e.index >= 0 && static_cast<std::size_t>(e.index) < world_.events.size(),
            "an event of a function that is not set");
    const EventDefinition& definition = world_.events[static_cast<std::size_t>(e.index)];
    require(e.terminal == definition.terminal, "an event's terminal flag is not its function's");
    require(e.direction == dae::Direction::rising || e.direction == dae::Direction::falling,
            "an event's direction is neither rising nor falling");
    require(definition.direction == dae::Direction::both || e.direction == definition.direction,
            "an event in a direction its function does not report");
    require(e.y.size() == static_cast<std::size_t>(n_) && e.yprime.size() == e.y.size(),
            "an event's y or y' has not size() elements");
    if (k > 0) require(!after(r.events[k - 1].t, e.t, d), "events out of time order");
    if (e.terminal) {
      require(st == dae::Status::terminal_event && same_bits(e.t, t),
              "a terminal event that did not end the call");
    }
    // (After a TSTOP reached a rounding beyond the step, the search goes on
    // from the step's end, within that rounding behind t() before the call.)
    const double u = 2.220446049250313e-16;
    const bool near_tstop = after_tstop_ &&
                            std::fabs(e.t - t0) <= 100.0 * u * (std::fabs(t0) + std::fabs(step.end - step.begin));
    const bool within = k < carried ? between(e.t, pending_from_, t0)
                                    : between(e.t, t0, t) || near_tstop;
    require_known(within || item8, initial, "an event outside [t before the call, t()]");
    const double g = event_value(definition, e.t, e.y, e.yprime);
    if (std::isfinite(g)) {
      const bool new_sign = e.direction == dae::Direction::rising ? g >= 0.0 : g <= 0.0;
      require_known(new_sign || item8, initial,
                    "an event's function at the event's own values has not its new sign");
    }
    // (A failed attempt after the last step may leave its history rescaled
    // back with rounding errors; the comparison holds after a success.)
    if (k >= carried && has_step && (r.ok() || st == dae::Status::terminal_event) &&
        between(e.t, interval.begin, interval.end) &&
        std::fabs(e.t - step.begin) > 1e-9 * std::fabs(step.end - step.begin)) {
      dae::State s;
      const bool answered = try_value_at(e.t, s);
      require_known((answered && same_bits(s.y, e.y) && same_bits(s.yprime, e.yprime)) || item8,
                    initial, "an event's y or y' is not the step's value at its time");
    }
  }

  if (before.has_step && stats.steps == before.statistics.steps + 1) {
    require_known(same_bits(step.begin, before.step.end), step_begin,
                  "last_step().begin is not the end of the step before");
  }
  if (!r.ok() && st != dae::Status::terminal_event && stats.steps == 0) failed_start_ = true;
  after_tstop_ = st == dae::Status::tstop_reached;
  check_monotone();
}

void Session::after_exception(const Snapshot& before, double tout) {
  require_known(!world_.reentry_accepted, reentrant,
                "a call made from a callable of the object while it integrates was not refused");
  const double t = it_->t();
  // As after a failure: t() may be the end of the last step, a rounding
  // behind a TSTOP reached before.
  const bool first_computing = it_->options().compute_initial_yprime && !before.has_step;
  const bool at_step_end = it_->statistics().steps > 0 && same_bits(t, it_->last_step().end);
  require(first_computing || at_step_end || between(t, before.t, tout),
          "t() after an exception lies outside [t before it, TOUT]");
  // Events located before the exception are reported by the next call.
  const std::int64_t unreported = it_->event_statistics().events - reported_;
  if (tolerated(events_lost)) {
    reported_ = it_->event_statistics().events;
  } else if (unreported > 0) {
    if (pending_ == 0) pending_from_ = before.t;
    pending_ = unreported;
  }
  check_monotone();
  record_state();
}

void Session::on_illegal(const Snapshot& before, double tout, How how) {
  const Snapshot now = take(*it_);
  require_known(!world_.reentry_accepted, reentrant,
                "a call made from a callable of the object while it integrates was not refused");

  // Refusals of legal calls first: those say what the fault is.
  const double d = problem_direction_;
  if (before.has_step && std::isfinite(tout) && d != 0.0) {
    const double t0 = before.t;
    const double end = before.step.end;
    // (A TSTOP before TOUT, or one that is not finite, makes any call
    // illegal.)
    const bool tstop_allows = !before.tstop || (std::isfinite(*before.tstop) &&
                                                !after(tout, *before.tstop, d));
    const bool at_end = same_bits(tout, end) && after(end, t0, d) && tstop_allows;
    require_known(!at_end, tout_at_step_end,
                  "advance_to or step(end of the step already taken) threw IllegalInput");
    bool tstop_refused = false;
    if (before.tstop && how != How::step) {
      const double s = *before.tstop;
      const bool inside_step = after(s, t0, d) && !after(s, end, d);
      const bool tout_ok = after(tout, t0, d) && !after(tout, s, d);
      tstop_refused = inside_step && tout_ok;
      require_known(!tstop_refused, tstop_in_step,
                    "a TSTOP between t() and the end of the last step was refused");
    }
    if (at_end || tstop_refused) {
      // A tolerated refusal: what it did to the object is part of the fault.
      check_monotone();
      reported_ = it_->event_statistics().events;
      return;
    }
  }

  if (same(before, now)) {
    // The TOUT of a refused advance_to or step(tout) is not visible in the
    // snapshot; the second run without the call shows whether step() still
    // aims at the one before.
    illegal_.back() = how == How::step || !tolerated(illegal_keeps_tout) ? 1 : 0;
    return;
  }
  if (tracing_) print_difference(before, now);
  const bool counters_reset = before.statistics.steps == 0 && now.statistics.steps == 0 &&
                              now.statistics.residual_evaluations == 0 &&
                              before.statistics.residual_evaluations > 0;
  const bool integrated =
      now.statistics.steps != before.statistics.steps ||
      now.statistics.residual_evaluations != before.statistics.residual_evaluations;
  Snapshot events_aside = now;
  events_aside.events = before.events;
  if (counters_reset) {
    require_known(false, illegal_after_failed_start,
                  "IllegalInput after the problem was started again: its counters were reset");
  } else if (integrated) {
    require_known(false, illegal_after_steps, "IllegalInput thrown after integrating");
  } else if (same(before, events_aside)) {
    require_known(false, illegal_event_evaluations,
                  "a call that threw IllegalInput evaluated event functions");
  } else {
    finding("IllegalInput changed the object's state");
  }
  check_monotone();
  reported_ = it_->event_statistics().events;
}

void Session::value_at(std::uint8_t kind, bool wrong_size) {
  dae::Integrator& it = *it_;
  const Snapshot before = take(it);
  double x = it.t();
  if (before.has_step) {
    const dae::StepInterval s = before.step;
    switch (kind % 6) {
      case 0: x = s.begin; break;
      case 1: x = s.end; break;
      case 2: x = s.begin + 0.5 * (s.end - s.begin); break;
      case 3: x = it.t(); break;
      case 4: x = s.end + (s.end - s.begin); break;
      default: x = std::nan(""); break;
    }
  }
  const std::size_t n = static_cast<std::size_t>(n_) + (wrong_size ? 1 : 0);
  std::vector<double> y(n), yp(n);
  bool inside = false;
  bool initial_segment = false;  // inside only by reaching back to t0
  if (before.has_step) {
    const dae::StepInterval interval =
        interpolation_interval(before.step, before.statistics.steps);
    inside = between(x, interval.begin, interval.end);
    initial_segment = inside && !between(x, before.step.begin, before.step.end);
  }
  try {
    it.value_at(x, y, yp);
    require(inside && !wrong_size, "value_at accepted a t outside the last step or wrong spans");
    record(6);
    for (double v : y) record(bits(v));
    for (double v : yp) record(bits(v));
  } catch (const std::out_of_range&) {
    require_known(!initial_segment, events_before_start,
                  "value_at threw out_of_range in the initial backward Euler step");
    require(before.has_step && (!inside || initial_segment),
            "value_at threw out_of_range for a t in the last step");
    record(7);
  } catch (const dae::IllegalInput&) {
    finding("value_at threw IllegalInput");
  } catch (const std::invalid_argument&) {
    require(inside && wrong_size, "value_at threw invalid_argument for spans of size()");
    record(8);
  } catch (const std::logic_error&) {
    require(!before.has_step, "value_at threw logic_error after a step");
    record(9);
  }
  require(same(before, take(it)), "value_at changed the object");
}

void Session::restart(int kind) {
  // The new start: the nominal start, t() or a point read from the bytes;
  // values for a problem of the same size or another, and now and then
  // y0 and y'0 of different lengths.
  const std::uint8_t where = in_.byte();
  const std::uint8_t size_code = in_.byte();
  int n = n_;
  bool mismatch = false;
  if (size_code >= 192) n = 1 + size_code % max_equations;
  if (size_code >= 248) mismatch = true;
  bool finite = true;
  std::vector<double> y(static_cast<std::size_t>(n)), yp(static_cast<std::size_t>(n + (mismatch ? 1 : 0)));
  for (double& v : y) {
    v = in_.coefficient();
    finite = finite && std::isfinite(v);
  }
  const bool consistent = in_.chance(160);
  for (double& v : yp) {
    v = in_.coefficient();
    finite = finite && std::isfinite(v);
  }
  std::optional<dae::Options> options;
  if (kind == 2) {
    options = read_options(in_, n, setup_.span, setup_.direction, setup_.t0, finite);
  }
  const double any = in_.real();
  if (!executing_) return;

  dae::Integrator& it = *it_;
  double t0 = where < 128 ? it.t() : where < 240 ? setup_.t0 : any;
  finite = finite && std::isfinite(t0);
  if (consistent && !mismatch) {
    world_.model.neq = n;
    consistent_yprime(world_.model, t0, y.data(), yp.data());
    for (double v : yp) finite = finite && std::isfinite(v);
  }
  const dae::Options& in_force = options ? *options : it.options();
  const bool illegal = kind != 0 && (mismatch || refused_by_class(in_force, y.size()));
  if (illegal && tolerated(restart_unsafe)) {
    record(10);
    return;
  }
  const Snapshot before = take(it);
  if (tracing_) {
    std::fprintf(stderr, "  restart kind %d at t %.17g, n %d%s\n", kind, t0, n,
                 illegal ? " (illegal)" : "");
  }
  const std::vector<double> y_given = y, yp_given = yp;
  try {
    switch (kind) {
      case 0: t0 = it.t(); y.assign(it.y().begin(), it.y().end());
              yp.assign(it.yprime().begin(), it.yprime().end());
              it.restart(); break;
      case 1: it.restart(t0, y, yp); break;
      default: it.restart(t0, y, yp, *options); break;
    }
  } catch (const dae::IllegalInput& e) {
    if (tracing_) std::fprintf(stderr, "  -> IllegalInput: %s", e.what());
    require(illegal, "restart threw IllegalInput for legal arguments");
    const bool unchanged = same(before, take(it));
    if (!unchanged && tracing_) print_difference(before, take(it));
    require_known(unchanged, restart_unsafe, "a restart that threw IllegalInput changed the object");
    if (unchanged) illegal_.back() = 1;
    record(11);
    return;
  }
  require(!illegal, "restart accepted y0 and y'0 of different lengths or unusable options");
  if (kind != 0) {
    require(same_bits(it.y(), y_given) && same_bits(it.yprime(), yp_given),
            "restart did not take the given y0, y'0");
  }
  require(same_bits(it.t(), t0) && it.size() == static_cast<std::int32_t>(y.size()),
          "restart did not take the given t0 or size");
  require(it.statistics().steps == 0 && it.event_statistics().events == 0,
          "restart kept counters of the problem before");
  bool threw = false;
  try {
    (void)it.last_step();
  } catch (const std::logic_error&) {
    threw = true;
  }
  require(threw, "last_step() after a restart did not throw");
  n_ = static_cast<int>(y.size());
  if (kind == 0) {
    finite = finite_ && all_finite(y) && all_finite(yp);
  } else if (kind == 1) {
    finite = finite && finite_;  // the options in force are the earlier ones
  }
  finite_ = finite;
  if (options) {
    world_.banded = options->band.has_value();
    world_.lower = world_.banded ? options->band->lower : 0;
    world_.upper = world_.banded ? options->band->upper : 0;
  }
  reported_ = 0;
  pending_ = 0;
  problem_start_ = t0;
  failed_start_ = false;
  problem_direction_ = 0.0;
  reached_.reset();
  record(12);
  record_state();
}

void Session::set_tstop(std::uint8_t kind) {
  const std::uint8_t f = in_.byte();
  const double any = in_.real();
  if (!executing_) return;
  std::optional<double> tstop;
  switch (kind % 8) {
    case 0: break;
    case 1: tstop = target(0, f, any); break;
    case 2: tstop = target(4, f, any); break;  // between t() and the end of the step
    case 3: tstop = target(3, f, any); break;  // the end of the step
    case 4: tstop = it_->t(); break;
    case 5: tstop = target(6, f, any); break;  // behind
    case 6: tstop = any; break;
    default: tstop = target(1, f, any); break;
  }
  if (tstop && !std::isfinite(*tstop)) {
    // Refused in its own name, the stop point in force kept.
    const std::optional<double> kept = it_->options().tstop;
    bool refused = false;
    try {
      it_->set_tstop(tstop);
    } catch (const dae::IllegalInput&) {
      refused = true;
    }
    require(refused && it_->options().tstop.has_value() == kept.has_value() &&
                (!kept || same_bits(*it_->options().tstop, *kept)),
            "set_tstop accepted a TSTOP that is not finite, or changed the one in force");
    record(13, 1);
    return;
  }
  it_->set_tstop(tstop);
  require(it_->options().tstop.has_value() == tstop.has_value() &&
              (!tstop || same_bits(*it_->options().tstop, *tstop)),
          "set_tstop did not set TSTOP");
  record(13, tstop ? bits(*tstop) : 0);
}

void Session::set_events() {
  World scratch;
  dae::EventOptions options;
  read_events(in_, n_, setup_.span, scratch, options);
  if (!executing_) return;
  const Snapshot before = take(*it_);
  std::vector<EventDefinition> previous = world_.events;
  world_.events = scratch.events;
  try {
    it_->set_events(make_events(world_), options);
  } catch (const dae::IllegalInput&) {
    world_.events = previous;
    const bool unchanged = same(before, take(*it_));
    require(unchanged, "set_events that threw IllegalInput changed the object");
    illegal_.back() = 1;
    record(14);
    return;
  }
  require(it_->event_statistics().events == 0 && it_->event_statistics().function_evaluations == 0,
          "set_events kept the event counters");
  reported_ = 0;
  pending_ = 0;
  record(15, world_.events.size());
}

void Session::move(int kind) {
  if (!executing_) return;
  const Snapshot before = take(*it_);
  if (kind == 0 || !moved_) {
    auto fresh = std::make_unique<dae::Integrator>(std::move(*it_));
    moved_ = std::move(it_);
    it_ = std::move(fresh);
  } else {
    *moved_ = std::move(*it_);
    std::swap(moved_, it_);
  }
  world_.active = it_.get();
  require(same(before, take(*it_)), "a moved-to object differs from the one moved from");
  record(16);
}

void Session::use_moved(int kind) {
  const double any = in_.real();
  if (!executing_) return;
  if (!moved_ || tolerated(moved_from)) {
    record(17);
    return;
  }
  bool refused = false;
  try {
    switch (kind) {
      case 0: (void)moved_->advance_to(any); break;
      case 1: (void)moved_->step(any); break;
      default: (void)moved_->value_at(any); break;
    }
  } catch (const dae::IllegalInput&) {
  } catch (const std::out_of_range&) {
  } catch (const std::logic_error&) {
    refused = true;
  } catch (...) {
  }
  require_known(refused, moved_from, "a moved-from object did not throw std::logic_error");
  record(18);
}

}  // namespace fuzz::facade
