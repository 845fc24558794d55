/*
 * Turns fuzz bytes into a problem for dae::Integrator and wraps the model in callables that
 * misbehave on schedule. read_setup draws the size, start, model, initial values, options and
 * events in a fixed order, filling a Setup for the constructor and a World for the callables.
 * make_problem and make_events then build closures that hold a pointer to that World, count their
 * calls in it, and leave flags there for the session to check after each operation. Non-finite
 * draws in the model, values and options clear one finite_inputs flag, which decides whether
 * finite results may be demanded.
 */
#include "facade_problem.h"

#include <cmath>
#include <cstdio>
#include <span>

#include "facade_known.h"
#include "finding.h"

namespace fuzz::facade {

namespace {

bool finite(double v) { return std::isfinite(v); }

// A tolerance: mostly one of the usual values, now and then an extreme or
// illegal one, or one per equation (now and then of the wrong length).
dae::Tolerance read_tolerance(ByteReader& in, int n, bool& finite_inputs) {
  static constexpr double usual[] = {1e-6, 1e-4, 1e-3, 1e-8, 1e-10, 1e-2, 0.0, 1e-5};
  const std::uint8_t b = in.byte();
  // 176 is a multiple of 8, so the eight usual values are equally likely; b = 10 gives usual[2],
  // 1e-3.
  if (b < 176) return usual[b % 8];
  if (b < 224) {
    const double v = in.real();
    if (!finite(v)) finite_inputs = false;
    return v;
  }
  // 224 to 251 give one value per equation; 252 and 254 give one too many, 253 and 255 an empty
  // vector.
  const int length = b < 252 ? n : (b % 2 == 0 ? n + 1 : 0);
  std::vector<double> values;
  for (int i = 0; i < length; ++i) {
    const std::uint8_t c = in.byte();
    values.push_back(c < 240 ? usual[c % 8] : in.real());
    if (!finite(values.back())) finite_inputs = false;
  }
  return values;
}

// A point relative to the interval: t0 + direction * span * a fraction, or
// any real.
double read_point(ByteReader& in, double t0, double span, double direction, bool& finite_inputs) {
  static constexpr double fractions[] = {0.5, 1.0, 2.0, 0.25, 0.125, 1e-3, 0.999, 10.0};
  const std::uint8_t b = in.byte();
  double v;
  if (b < 224) {
    // With t0 = 1, span = 10, direction = -1 and b = 3 the point is 1 - 10 * 0.25 = -1.5.
    v = t0 + direction * span * fractions[b % 8];
  } else if (b < 240) {
    v = t0 - direction * span * fractions[b % 8];  // behind the start
  } else {
    v = in.real();
  }
  if (!finite(v)) finite_inputs = false;
  return v;
}

}  // namespace

// Used both by the callable and by the session's check of reported events, so that the two compute
// g alike. Indices are taken modulo the size of y because a restart may leave fewer equations than
// the definition was read for: i = 3 with two equations reads y[1]. An empty y would make that a
// division by zero, hence the early return.
double event_value(const EventDefinition& e, double t, std::span<const double> y,
                   std::span<const double> yprime) {
  const std::size_t n = y.size();
  if (n == 0) return t - e.c;
  const std::size_t i = static_cast<std::size_t>(e.i) % n;
  const std::size_t j = static_cast<std::size_t>(e.j) % n;
  switch (e.kind) {
    case 0: return y[i] - e.c;
    case 1: return t - e.c;
    case 2: return y[i] - y[j];
    default: return yprime[i] - e.c;
  }
}

// Also serves restarts, which pass their own n. The flag is only ever cleared, so the caller sets
// it first; values that are finite but illegal leave it alone. The order of the reads is the input
// format: changing it gives saved inputs another meaning.
dae::Options read_options(ByteReader& in, int n, double span, double direction, double t0,
                          bool& finite_inputs) {
  dae::Options o;
  o.rtol = read_tolerance(in, n, finite_inputs);
  o.atol = read_tolerance(in, n, finite_inputs);
  if (in.chance(48)) o.tstop = read_point(in, t0, span, direction, finite_inputs);
  if (in.chance(32)) {
    static constexpr double fractions[] = {0.125, 1e-3, 1.0, 1e-6};
    const std::uint8_t b = in.byte();
    o.hmax = b < 224 ? span * fractions[b % 4] : in.real();
    if (!finite(*o.hmax)) finite_inputs = false;
  }
  if (in.chance(48)) {
    static constexpr double fractions[] = {1e-3, 1e-6, 0.5, 2.0, 10.0, 1e5, 1e-12, 1.0};
    const std::uint8_t b = in.byte();
    if (b < 192) {
      o.h0 = direction * span * fractions[b % 8];
    } else if (b < 224) {
      o.h0 = -direction * span * fractions[b % 8];  // against the direction of TOUT
    } else {
      o.h0 = in.real();
    }
    if (!finite(*o.h0)) finite_inputs = false;
  }
  const std::uint8_t order = in.byte();
  // 224 % 7 is 0 and 230 % 7 is 6, so the upper 32 byte values reach every order from 0 to 6.
  o.max_order = order < 224 ? 5 : order % 7;  // 0 and 6 are illegal
  if (in.chance(64)) {
    const std::uint8_t b = in.byte();
    // Braces fix the order of the two reads, lower before upper.
    dae::Band band{in.small(0, n - 1), in.small(0, n - 1)};
    if (b >= 240) band.lower = n;  // illegal
    // Comes on top of the line before: from 248 on both bandwidths are wrong.
    if (b >= 248) band.upper = -1;
    o.band = band;
  }
  o.nonnegative = in.chance(32);
  o.compute_initial_yprime = in.chance(64);
  o.return_every_step = in.chance(48);
  if (in.chance(64)) {
    static constexpr std::int64_t limits[] = {1, 2, 3, 5, 10, 100, 0, -1};
    o.max_steps = limits[in.byte() % 8];
  }
  if (in.chance(24)) {
    o.extensions.increment_floor = in.chance(128);
    o.extensions.hmin_rule = static_cast<dae::HminRule>(in.small(0, 2));
    static constexpr double hmins[] = {1e-10, 1e-300, 0.0, -1.0};
    // Scaled by span, the smallest positive choice can be subnormal: 1e-300 * 1e-12 = 1e-312.
    o.extensions.hmin = hmins[in.byte() % 4] * span;
    if (in.chance(96)) {
      static constexpr std::int32_t per_call[] = {1, 2, 7, 500, 0, -1, 3, 50};
      o.extensions.steps_per_call = per_call[in.byte() % 8];
    }
  }
  return o;
}

// Only fills world.events and the options; the integrator learns of them through make_events.
// Every field is read for every kind, used or not, so each definition is laid out alike in the
// input.
void read_events(ByteReader& in, int n, double span, World& world, dae::EventOptions& options) {
  world.events.clear();
  const int count = in.small(0, 3);
  for (int k = 0; k < count; ++k) {
    EventDefinition e;
    e.kind = in.small(0, 3);
    e.i = in.small(0, n - 1);
    e.j = in.small(0, n - 1);
    e.c = in.coefficient();
    e.direction = static_cast<dae::Direction>(in.small(-1, 1));
    e.terminal = in.chance(64);
    world.events.push_back(e);
  }
  // Mostly the defaults; now and then a spacing that samples each step
  // a few times, or one that asks for too many samples, or illegal values.
  options = dae::EventOptions{};
  const std::uint8_t tol = in.byte();
  if (tol >= 224) {
    static const double values[] = {1e-3, 1e-9, -1.0, std::nan(""), 0.5, 1e300, 0.0, 1e-12};
    options.time_tolerance = values[tol % 8] * span;
  }
  const std::uint8_t spacing = in.byte();
  if (spacing >= 160) {
    static constexpr double values[] = {0.25, 1.0 / 16, 1.0 / 64, 1e-300, -1.0, 1.0, 0.5, 1e-12};
    options.sample_spacing = values[spacing % 8] * span;
  }
}

// Expects a fresh Setup and World: the schedules are written only when drawn, and finite_inputs is
// never set back to true.
void read_setup(ByteReader& in, Setup& s, World& world) {
  static constexpr double starts[] = {0.0, 1.0, -1.0, 1e6, 1e-300, 100.0, -5.0, 0.5};
  static constexpr double spans[] = {1.0, 10.0, 0.1, 1e-3, 1e3, 1e-12, 1e5, 2.0};
  s.n = in.small(1, max_equations);
  s.t0 = starts[in.byte() % 8];
  s.span = spans[in.byte() % 8];
  // Near t0 = 1e6 neighbouring doubles are about 1.2e-10 apart, so a span of 1e-12 would vanish
  // when added; scaled, it becomes 1e-6.
  if (s.span == 1e-12) s.span = 1e-12 * std::max(1.0, std::fabs(s.t0));
  s.direction = in.chance(64) ? -1.0 : 1.0;

  read_model(in, world.model, max_equations, false, 0, 0);
  world.model.neq = s.n;
  // Enough for a few calls of a few hundred steps each: an input stays quick.
  world.model.evaluation_limit = 5000;
  const Model& m = world.model;
  // Checks the whole block, not just the n equations in use, since a restart may go from one
  // equation to four with the same model.
  for (int i = 0; i < max_equations; ++i) {
    for (int j = 0; j < max_equations; ++j) {
      if (!finite(m.a[i][j]) || !finite(m.b[i][j])) s.finite_inputs = false;
    }
    if (!finite(m.c[i]) || !finite(m.d[i]) || !finite(m.cubic[i]) || !finite(m.root[i])) {
      s.finite_inputs = false;
    }
  }
  // Failures injected into the residual's values (not its status) are
  // non-finite input as well.
  for (int k = 0; k < m.injection_count; ++k) {
    // Only the last decimal digit counts here: an action of 16 clears the flag, 19 does not.
    if (m.injections[k].action % 10 >= 5 && m.injections[k].action % 10 <= 8) s.finite_inputs = false;
  }
  if (m.period != 0 && m.period_action % 10 >= 5 && m.period_action % 10 <= 8) s.finite_inputs = false;
  if (m.nan_from_t_on) s.finite_inputs = false;
  if (m.jacobian_mode == 3) s.finite_inputs = false;

  s.y0.resize(static_cast<std::size_t>(s.n));
  s.yprime0.resize(static_cast<std::size_t>(s.n));
  for (double& v : s.y0) {
    v = in.coefficient();
    if (!finite(v)) s.finite_inputs = false;
  }
  // The computed y' depends on y0, which must be filled by now, and is written through a raw
  // pointer, so yprime0 must already have its size.
  if (in.chance(192)) {
    consistent_yprime(m, s.t0, s.y0.data(), s.yprime0.data());
  } else {
    for (double& v : s.yprime0) v = in.coefficient();
  }
  for (double v : s.yprime0) {
    if (!finite(v)) s.finite_inputs = false;
  }
  s.user_jacobian = in.chance(128);
  s.options = read_options(in, s.n, s.span, s.direction, s.t0, s.finite_inputs);

  if (in.chance(24)) world.throw_residual_at = static_cast<std::uint32_t>(in.small(1, 255));
  if (in.chance(16)) world.throw_jacobian_at = static_cast<std::uint32_t>(in.small(1, 8));
  if (in.chance(16)) world.throw_event_at = static_cast<std::uint32_t>(in.small(1, 64));
  if (in.chance(16)) {
    world.reenter_at = static_cast<std::uint32_t>(in.small(1, 64));
    world.reenter_kind = in.small(0, 4);
    // Dropped only after its bytes are read, so that tolerating the fault does not shift the rest
    // of the input.
    if (tolerated(reentrant)) world.reenter_at = 0;
  }
  s.set_events = in.chance(128);
  if (s.set_events) read_events(in, s.n, s.span, world, s.event_options);
}

namespace {

// Tries one call into the integrator that is running this residual; w.active must point at that
// object, also after a move. The schedule is cleared first, because a call that gets in may
// evaluate the residual again and would otherwise nest.
void call_back_in(World& w, double t) {
  w.reenter_at = 0;
  dae::Integrator* it = w.active;
  if (w.tracing) std::fprintf(stderr, "    the residual calls its integrator (%d)\n", w.reenter_kind);
  try {
    switch (w.reenter_kind) {
      case 0: it->advance_to(t + 1.0); break;
      case 1: it->step(); break;
      case 2: it->restart(); break;
      case 3: it->set_tstop(t + 1.0); break;
      default: it->set_events({}); break;
    }
    w.reentry_accepted = true;
  } catch (const dae::IllegalInput&) {
    // Complaining about the arguments means the call got past the guard, so it counts as accepted.
    w.reentry_accepted = true;
  } catch (const std::logic_error&) {
    // Refused, as it should be.
  } catch (...) {
    // Nothing leaves this function: the residual goes on, and the session reads the verdict from
    // reentry_accepted.
    w.reentry_accepted = true;
  }
}

}  // namespace

// The callables keep a pointer to world, so it must outlive the Problem and the integrator made
// from it, and stay at its address.
dae::Problem make_problem(World& world, bool user_jacobian) {
  World* w = &world;
  auto residual = [w](double t, std::span<const double> y, std::span<const double> yp,
                      std::span<double> delta) {
    require(y.size() == yp.size() && y.size() == delta.size() && !y.empty() &&
                y.size() <= static_cast<std::size_t>(max_equations),
            "the residual is given spans of different or impossible sizes");
    // Follows the size of each call, since a restart can change it under the same callable.
    w->model.neq = static_cast<std::int32_t>(y.size());
    std::int32_t ires = 0;
    model_residual(&t, y.data(), yp.data(), delta.data(), &ires,
                   reinterpret_cast<double*>(&w->model), nullptr);
    if (w->tracing) {
      std::fprintf(stderr, "    residual %u at t %.17g, y[0] %.17g -> %d\n", w->model.evaluations, t,
                   y[0], ires);
    }
    if (w->model.evaluations == w->throw_residual_at) {
      if (w->tracing) std::fprintf(stderr, "    the residual throws\n");
      // Set before throwing, so that the session can tell when an exception was swallowed and a
      // result came back instead.
      w->threw = true;
      throw Thrown("the residual throws");
    }
    if (w->reenter_at != 0 && w->model.evaluations == w->reenter_at) call_back_in(*w, t);
    // A positive ires counts as success; -1 asks for a smaller step, and other negative values,
    // such as -2, stop the integration.
    if (ires == 0 || ires > 0) return dae::ResidualStatus::ok;
    return ires == -1 ? dae::ResidualStatus::reduce_step : dae::ResidualStatus::stop;
  };
  if (!user_jacobian) return dae::Problem(residual);
  auto jacobian = [w](double, std::span<const double> y, std::span<const double>, double cj,
                      dae::MatrixView pd) {
    w->jacobian_calls += 1;
    const auto n = static_cast<std::int32_t>(y.size());
    require(pd.size() == n, "the matrix view's size is not the problem's");
    require(pd.banded() == w->banded, "the matrix view is banded for a dense problem or dense for a banded one");
    if (pd.banded()) {
      require(pd.lower_bandwidth() == w->lower && pd.upper_bandwidth() == w->upper,
              "the matrix view's bandwidths are not the problem's");
    }
    // The count was raised above, so the first call is 1 and a schedule of 0 matches none.
    // Equality makes it throw once; later calls go on normally.
    if (w->jacobian_calls == w->throw_jacobian_at) {
      if (w->tracing) std::fprintf(stderr, "    the Jacobian throws\n");
      w->threw = true;
      throw Thrown("the Jacobian throws");
    }
    const Model& m = w->model;
    for (std::int32_t j = 0; j < n; ++j) {
      for (std::int32_t i = 0; i < n; ++i) {
        if (!pd.contains(i, j)) continue;
        // Stands before the mode 2 skip, so the entry is checked even when the matrix is then left
        // all zero.
        require(pd(i, j) == 0.0, "the matrix view is not zero on entry to the Jacobian");
        if (m.jacobian_mode == 2) continue;
        // The derivative by y plus cj times the derivative by y'. With b = 2, a = 1 and cj = 10
        // this is 12; on the diagonal, cubic = 1 and y = 2 add 3 * 4 = 12, giving 24.
        double v = m.b[i][j] + cj * m.a[i][j];
        if (i == j) {
          const double yi = y[static_cast<std::size_t>(i)];
          v = v + 3.0 * m.cubic[i] * yi * yi;
          // At y = 0 the slope of the square root is infinite and below it undefined, so the term
          // is left out there.
          if (m.root[i] != 0.0 && yi > 0.0) v = v + m.root[i] / (2.0 * std::sqrt(yi));
        }
        if (m.jacobian_mode == 1) v = 2.0 * v;
        if (m.jacobian_mode == 3 && w->jacobian_calls == m.jacobian_nan_call) v = std::nan("");
        pd(i, j) = v;
      }
    }
  };
  return dae::Problem(residual, jacobian);
}

// The order must stay that of world.events: the session looks up a reported event's definition by
// its index.
std::vector<dae::EventFunction> make_events(World& world) {
  std::vector<dae::EventFunction> functions;
  World* w = &world;
  for (std::size_t k = 0; k < world.events.size(); ++k) {
    // Copied into the closure, because the session replaces world.events while older functions may
    // still be set.
    const EventDefinition definition = world.events[k];
    dae::EventFunction f;
    f.direction = definition.direction;
    f.terminal = definition.terminal;
    f.g = [w, definition](double t, std::span<const double> y, std::span<const double> yp) {
      w->event_calls += 1;
      if (w->event_calls == w->throw_event_at) {
        if (w->tracing) std::fprintf(stderr, "    an event function throws\n");
        w->threw = true;
        throw Thrown("an event function throws");
      }
      // The count is shared by all event functions. Unlike the scheduled throw, this one repeats:
      // with a budget of 20000, call 20001 and each later one throws, and exhausted ends the
      // session's loop.
      if (w->event_calls > w->event_budget) {
        w->threw = true;
        w->exhausted = true;
        throw Thrown("the event budget is spent");
      }
      return event_value(definition, t, y, yp);
    };
    functions.push_back(std::move(f));
  }
  return functions;
}

// The class refuses options with any problem its own check lists, before
// anything changes; the sizes here are far from the workspace's 32-bit
// limit, where a Jacobian would matter.
bool refused_by_class(const dae::Options& o, std::size_t n) {
  // The session holds the constructor to this answer both ways: it must throw IllegalInput when
  // this is true and must not when it is false.
  return !o.problems(static_cast<std::int32_t>(n), false).empty();
}

}  // namespace fuzz::facade
