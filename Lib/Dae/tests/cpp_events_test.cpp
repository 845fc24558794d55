// Events of dae::Integrator against closed forms: the zero of a decaying
// solution, a falling body whose solution the integrator reproduces exactly
// with a fast oscillation crossing zero several times in each step, a
// bouncing ball restarted at every impact, zeros at the start and at TOUT,
// directions, time order within a step; and the cost: events change no step
// and add no residual evaluation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <numbers>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "cpp_models.h"
#include "dae/integrator.hpp"

namespace {

using dae::Direction;
using dae::Event;
using dae::EventFunction;
using dae::Integrator;
using dae::Status;
using Values = std::span<const double>;

constexpr double u = std::numeric_limits<double>::epsilon();
constexpr double gravity = 9.81;

// y' = -y.
dae::Problem decay() {
  return [](double, Values y, Values yp, std::span<double> d) { d[0] = yp[0] + y[0]; };
}

// y' = 1: y = t exactly, with steps that grow without bound.
dae::Problem clock() {
  return [](double, Values, Values yp, std::span<double> d) { d[0] = yp[0] - 1.0; };
}

// A body in free fall: y = (height, velocity); height' = velocity,
// velocity' = -gravity.  Its solution is a quadratic, which the integrator
// reproduces to rounding once its order is 2, so its steps grow large.
dae::Problem free_fall() {
  return [](double, Values y, Values yp, std::span<double> d) {
    d[0] = yp[0] - y[1];
    d[1] = yp[1] + gravity;
  };
}

// g from a function of the first component only.
template <class F>
EventFunction on_y0(F f, Direction direction = Direction::both, bool terminal = false) {
  return {[f](double, Values y, Values) { return f(y[0]); }, direction, terminal};
}

// The time tolerance of the search at t in a step of size h.
double tolerance(double t, double h) { return 4.0 * u * std::max(std::abs(t), std::abs(h)); }

void expect_time_order(const std::vector<Event>& events) {
  for (std::size_t i = 1; i < events.size(); ++i) {
    EXPECT_LE(events[i - 1].t, events[i].t) << "event " << i;
  }
}

// ---- The zero of y = exp(-t) at y = 1/2 -----------------------------------

TEST(CppEvents, DecayCrossesOneHalfAtLogTwo) {
  Integrator decaying(decay(), 0.0, {1.0}, {-1.0}, {.rtol = 1e-8, .atol = 1e-8});
  decaying.set_events({on_y0([](double y) { return y - 0.5; }, Direction::falling, true)});
  const dae::Result r = decaying.advance_to(2.0);

  ASSERT_EQ(r.status, Status::terminal_event);
  ASSERT_EQ(r.events.size(), 1u);
  const Event& e = r.events[0];
  EXPECT_EQ(e.index, 0);
  EXPECT_EQ(e.direction, Direction::falling);
  EXPECT_TRUE(e.terminal);
  EXPECT_EQ(r.t, e.t);
  EXPECT_EQ(decaying.t(), e.t);
  EXPECT_EQ(decaying.y()[0], e.y[0]);
  EXPECT_EQ(decaying.yprime()[0], e.yprime[0]);

  // The integration's own error at ln 2 is of the order of rtol.
  EXPECT_NEAR(e.t, std::numbers::ln2, 1e-7 * std::numbers::ln2);
  // The event is the zero of the computed solution: g has its new sign at
  // e.t and the old one a tolerance before it.
  const dae::StepInterval step = decaying.last_step();
  const double h = step.end - step.begin;
  EXPECT_LE(e.y[0] - 0.5, 0.0);
  EXPECT_GT(decaying.value_at(e.t - tolerance(e.t, h)).y[0] - 0.5, 0.0);
  EXPECT_NEAR(e.yprime[0], -e.y[0], 1e-7);
}

TEST(CppEvents, DecayZeroToTenDigitsWithTightTolerances) {
  Integrator decaying(decay(), 0.0, {1.0}, {-1.0}, {.rtol = 1e-12, .atol = 1e-12});
  decaying.set_events({on_y0([](double y) { return y - 0.5; })});
  const dae::Result r = decaying.advance_to(2.0);
  ASSERT_EQ(r.status, Status::tout_reached);
  ASSERT_EQ(r.events.size(), 1u);
  EXPECT_NEAR(r.events[0].t, std::numbers::ln2, 1e-10 * std::numbers::ln2);
}

TEST(CppEvents, BackwardsInTime) {
  // y = exp(-t) from t = 0 towards -2 reaches 2 at t = -ln 2, rising.
  Integrator decaying(decay(), 0.0, {1.0}, {-1.0}, {.rtol = 1e-10, .atol = 1e-10});
  decaying.set_events({on_y0([](double y) { return y - 2.0; }, Direction::rising),
                       {[](double t, Values, Values) { return t + 1.0; }, Direction::falling}});
  const dae::Result r = decaying.advance_to(-2.0);
  ASSERT_EQ(r.status, Status::tout_reached);
  ASSERT_EQ(r.events.size(), 2u);
  EXPECT_EQ(r.events[0].index, 0);
  EXPECT_NEAR(r.events[0].t, -std::numbers::ln2, 1e-8);
  EXPECT_EQ(r.events[1].index, 1);
  EXPECT_NEAR(r.events[1].t, -1.0, tolerance(1.0, 2.0));
  // On the side where g has its new sign.
  EXPECT_LE(r.events[1].t, -1.0);
}

TEST(CppEvents, SetDuringAnIntegrationSearchesFromThere) {
  Integrator decaying(decay(), 0.0, {1.0}, {-1.0}, {.rtol = 1e-8, .atol = 1e-8});
  ASSERT_EQ(decaying.advance_to(0.5).status, Status::tout_reached);
  // g = y - exp(-0.25) crossed before t = 0.5: not an event; g = y - 0.5
  // crosses at ln 2.
  decaying.set_events({on_y0([](double y) { return y - std::exp(-0.25); }),
                       on_y0([](double y) { return y - 0.5; })});
  const dae::Result r = decaying.advance_to(1.0);
  ASSERT_EQ(r.events.size(), 1u);
  EXPECT_EQ(r.events[0].index, 1);
  EXPECT_NEAR(r.events[0].t, std::numbers::ln2, 1e-7);
}

// ---- Several zeros in one step ---------------------------------------------

// Height 10 and velocity 5 at t = 0: the body rises, turns and falls through
// height 0; sin(50 t) crosses zero every pi/50 all the while.
struct FallingBody {
  static constexpr double h0 = 10.0, v0 = 5.0;
  static double apex_time() { return v0 / gravity; }
  static double ground_time() {
    return (v0 + std::sqrt(v0 * v0 + 2.0 * gravity * h0)) / gravity;
  }
};

std::vector<EventFunction> falling_body_events() {
  return {
      on_y0([](double height) { return height; }),
      {[](double, Values y, Values) { return y[1]; }, Direction::both, false},
      {[](double t, Values, Values) { return std::sin(50.0 * t); }, Direction::both, false},
  };
}

TEST(CppEvents, FallingBodyEveryZeroOfAFastOscillationInTimeOrder) {
  const double tout = 2.5;
  auto make = [] {
    return Integrator(free_fall(), 0.0, {FallingBody::h0, FallingBody::v0},
                      {FallingBody::v0, -gravity}, {.rtol = 1e-10, .atol = 1e-10});
  };
  Integrator body = make();
  body.set_events(falling_body_events(), {.sample_spacing = 0.01});
  const dae::Result r = body.advance_to(tout);
  ASSERT_EQ(r.status, Status::tout_reached);
  expect_time_order(r.events);

  // The zeros k pi / 50 of the oscillation, the apex and the ground, merged.
  struct Expected {
    double t;
    std::int32_t index;
    Direction direction;
  };
  std::vector<Expected> expected;
  for (int k = 1; k * std::numbers::pi / 50.0 < tout; ++k) {
    expected.push_back({k * std::numbers::pi / 50.0, 2,
                        k % 2 == 1 ? Direction::falling : Direction::rising});
  }
  expected.push_back({FallingBody::apex_time(), 1, Direction::falling});
  expected.push_back({FallingBody::ground_time(), 0, Direction::falling});
  std::sort(expected.begin(), expected.end(),
            [](const Expected& a, const Expected& b) { return a.t < b.t; });

  ASSERT_EQ(r.events.size(), expected.size());
  const double largest_step = tout;  // bounds |h| in the tolerance
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("event " + std::to_string(i));
    EXPECT_EQ(r.events[i].index, expected[i].index);
    EXPECT_EQ(r.events[i].direction, expected[i].direction);
    if (expected[i].index == 2) {
      // A function of t alone: located to the search's own tolerance.
      EXPECT_NEAR(r.events[i].t, expected[i].t, tolerance(tout, largest_step));
    } else {
      EXPECT_NEAR(r.events[i].t, expected[i].t, 1e-8);
    }
  }

  // Step by step, the same events, bit for bit, and the last steps hold
  // many zeros each.
  Integrator stepped = make();
  stepped.set_events(falling_body_events(), {.sample_spacing = 0.01});
  std::vector<Event> events;
  std::size_t most_in_one_step = 0;
  for (dae::Result s = stepped.step(tout);; s = stepped.step(tout)) {
    ASSERT_TRUE(s.ok());
    events.insert(events.end(), s.events.begin(), s.events.end());
    most_in_one_step = std::max(most_in_one_step, s.events.size());
    if (s.status == Status::tout_reached) break;
  }
  ASSERT_EQ(events.size(), r.events.size());
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_TRUE(cpp_test::same_bits(events[i].t, r.events[i].t));
    EXPECT_TRUE(cpp_test::same_bits(events[i].y, r.events[i].y));
  }
  EXPECT_GE(most_in_one_step, 10u);
}

TEST(CppEvents, WithoutSamplesTwoZerosInOneStepAreNotSeen) {
  Integrator body(free_fall(), 0.0, {FallingBody::h0, FallingBody::v0},
                  {FallingBody::v0, -gravity}, {.rtol = 1e-10, .atol = 1e-10});
  body.set_events(falling_body_events());
  const dae::Result r = body.advance_to(2.5);
  ASSERT_EQ(r.status, Status::tout_reached);
  expect_time_order(r.events);
  std::size_t oscillation = 0;
  for (const Event& e : r.events) {
    if (e.index != 2) continue;
    ++oscillation;
    // What is reported is still a zero.
    const double k = std::round(e.t * 50.0 / std::numbers::pi);
    EXPECT_NEAR(e.t, k * std::numbers::pi / 50.0, tolerance(2.5, 2.5));
  }
  EXPECT_LT(oscillation, 39u);
}

// Zeros of three functions within the one step [0, 1] of y = t: a cubic with
// zeros 0.1, 0.2, 0.3 and two lines; the order of the list is not the order
// of the zeros.
std::vector<EventFunction> three_in_one_step() {
  return {
      on_y0([](double y) { return (y - 0.1) * (y - 0.2) * (y - 0.3); }),
      on_y0([](double y) { return y - 0.15; }),
      on_y0([](double y) { return y - 0.05; }),
  };
}

struct OneStepCase {
  const char* name;
  double sample_spacing;
  std::vector<std::pair<double, std::int32_t>> expected;  // time, index
};

class CppEventsOneStep : public testing::TestWithParam<OneStepCase> {};

TEST_P(CppEventsOneStep, ZerosInTimeOrder) {
  const OneStepCase& c = GetParam();
  Integrator line(clock(), 0.0, {0.0}, {1.0}, {.h0 = 1.0});
  line.set_events(three_in_one_step(), {.sample_spacing = c.sample_spacing});
  const dae::Result r = line.advance_to(1.0);
  ASSERT_EQ(r.status, Status::tout_reached);
  EXPECT_EQ(line.statistics().steps, 1);
  ASSERT_EQ(r.events.size(), c.expected.size());
  for (std::size_t i = 0; i < c.expected.size(); ++i) {
    EXPECT_NEAR(r.events[i].t, c.expected[i].first, 1e-12) << "event " << i;
    EXPECT_EQ(r.events[i].index, c.expected[i].second) << "event " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    , CppEventsOneStep,
    testing::Values(
        // The cubic's end values show one crossing; wherever regula falsi
        // lands on it, the earlier zero at 0.1 is found first.
        OneStepCase{"EndsOnly", 0.0, {{0.05, 2}, {0.1, 0}, {0.15, 1}}},
        OneStepCase{"Sampled", 0.01, {{0.05, 2}, {0.1, 0}, {0.15, 1}, {0.2, 0}, {0.3, 0}}}),
    [](const testing::TestParamInfo<OneStepCase>& info) { return std::string(info.param.name); });

// ---- Directions ------------------------------------------------------------

struct DirectionCase {
  const char* name;
  Direction direction;
  std::vector<double> expected;
};

class CppEventsDirection : public testing::TestWithParam<DirectionCase> {};

// sin(2 pi y) with y = t on (0, 3.2]: falling at 0.5, 1.5, 2.5, rising at 1, 2, 3.
TEST_P(CppEventsDirection, OnlyTheAskedCrossings) {
  const DirectionCase& c = GetParam();
  Integrator line(clock(), 0.0, {0.0}, {1.0});
  line.set_events({on_y0([](double y) { return std::sin(2.0 * std::numbers::pi * y); },
                         c.direction)},
                  {.sample_spacing = 0.1});
  const dae::Result r = line.advance_to(3.2);
  ASSERT_EQ(r.events.size(), c.expected.size());
  for (std::size_t i = 0; i < c.expected.size(); ++i) {
    EXPECT_NEAR(r.events[i].t, c.expected[i], 1e-12);
    const bool rising = std::abs(c.expected[i] - std::round(c.expected[i])) < 0.25;
    EXPECT_EQ(r.events[i].direction, rising ? Direction::rising : Direction::falling);
  }
}

INSTANTIATE_TEST_SUITE_P(
    , CppEventsDirection,
    testing::Values(DirectionCase{"Rising", Direction::rising, {1.0, 2.0, 3.0}},
                    DirectionCase{"Falling", Direction::falling, {0.5, 1.5, 2.5}},
                    DirectionCase{"Both", Direction::both, {0.5, 1.0, 1.5, 2.0, 2.5, 3.0}}),
    [](const testing::TestParamInfo<DirectionCase>& info) {
      return std::string(info.param.name);
    });

// ---- Terminal events: going on, and restarting -----------------------------

TEST(CppEvents, GoingOnAfterATerminalEventContinuesTheSameIntegration) {
  Integrator plain(decay(), 0.0, {1.0}, {-1.0}, {.rtol = 1e-8, .atol = 1e-8});
  ASSERT_EQ(plain.advance_to(2.0).status, Status::tout_reached);

  Integrator stopped(decay(), 0.0, {1.0}, {-1.0}, {.rtol = 1e-8, .atol = 1e-8});
  stopped.set_events({on_y0([](double y) { return y - 0.5; }, Direction::falling, true),
                      on_y0([](double y) { return y - 0.25; }, Direction::falling, false)});
  const dae::Result first = stopped.advance_to(2.0);
  ASSERT_EQ(first.status, Status::terminal_event);
  ASSERT_EQ(first.events.size(), 1u);
  EXPECT_NEAR(first.t, std::numbers::ln2, 1e-7);

  // The next call starts at the zero and reports neither it again nor
  // anything before it.
  const dae::Result second = stopped.advance_to(2.0);
  ASSERT_EQ(second.status, Status::tout_reached);
  ASSERT_EQ(second.events.size(), 1u);
  EXPECT_EQ(second.events[0].index, 1);
  EXPECT_NEAR(second.events[0].t, 2.0 * std::numbers::ln2, 1e-7);
  EXPECT_GT(second.events[0].t, first.t);

  // Stopping at the event changed nothing in the integration.
  EXPECT_TRUE(cpp_test::same_bits(stopped.y(), plain.y()));
  EXPECT_TRUE(cpp_test::same_bits(stopped.yprime(), plain.yprime()));
  EXPECT_EQ(stopped.statistics().steps, plain.statistics().steps);
  EXPECT_EQ(stopped.statistics().residual_evaluations, plain.statistics().residual_evaluations);
}

// A ball dropped from height 1 bounces with restitution 0.8: the n-th impact
// is at t_1 = sqrt(2 h / g), t_{n+1} = t_n + 2 e^n sqrt(2 h / g).  At each
// impact the integration restarts with the velocity reversed and reduced.
TEST(CppEvents, BouncingBallRestartsAtEveryImpact) {
  constexpr double h0 = 1.0, restitution = 0.8;
  Integrator ball(free_fall(), 0.0, {h0, 0.0}, {0.0, -gravity}, {.rtol = 1e-10, .atol = 1e-10});
  ball.set_events({on_y0([](double height) { return height; }, Direction::falling, true)});

  const double fall = std::sqrt(2.0 * h0 / gravity);
  double expected = fall;
  for (int n = 1; n <= 6; ++n) {
    SCOPED_TRACE("impact " + std::to_string(n));
    const dae::Result r = ball.advance_to(10.0);
    ASSERT_EQ(r.status, Status::terminal_event);
    ASSERT_EQ(r.events.size(), 1u);
    EXPECT_NEAR(r.t, expected, 1e-7);
    EXPECT_NEAR(ball.y()[1], -std::pow(restitution, n - 1) * gravity * fall, 1e-6);
    // Height 0 at the restart is its start: not an event.
    const double v = -restitution * ball.y()[1];
    ball.restart(ball.t(), {0.0, v}, {v, -gravity});
    expected += 2.0 * std::pow(restitution, n) * fall;
  }
}

TEST(CppEvents, TerminalEventCanBeGoneOnFromWithStep) {
  Integrator line(clock(), 0.0, {0.0}, {1.0});
  line.set_events({on_y0([](double y) { return y - 0.3; }, Direction::rising, true),
                   on_y0([](double y) { return y - 0.6; }, Direction::rising, true)});
  std::vector<Event> events;
  for (int calls = 0; calls < 100 && !(line.t() == 1.0); ++calls) {
    const dae::Result r = line.step(1.0);
    ASSERT_TRUE(r.ok());
    events.insert(events.end(), r.events.begin(), r.events.end());
    if (r.status == Status::terminal_event) {
      EXPECT_EQ(line.t(), r.events.back().t);
    }
  }
  ASSERT_EQ(events.size(), 2u);
  EXPECT_NEAR(events[0].t, 0.3, 1e-12);
  EXPECT_NEAR(events[1].t, 0.6, 1e-12);
}

// ---- Zeros at the start and at TOUT --------------------------------------

struct StartCase {
  const char* name;
  double (*g)(double t, double y);
  bool compute_initial_yprime;
  std::vector<double> expected;
};

class CppEventsAtStart : public testing::TestWithParam<StartCase> {};

TEST_P(CppEventsAtStart, AZeroAtTheStartIsNotAnEvent) {
  const StartCase& c = GetParam();
  Integrator decaying(decay(), 0.0, {1.0}, {c.compute_initial_yprime ? 0.0 : -1.0},
                      {.rtol = 1e-8, .atol = 1e-8,
                       .compute_initial_yprime = c.compute_initial_yprime});
  const auto g = c.g;
  decaying.set_events({{[g](double t, Values y, Values) { return g(t, y[0]); }}});
  const dae::Result r = decaying.advance_to(4.0);
  ASSERT_EQ(r.status, Status::tout_reached);
  ASSERT_EQ(r.events.size(), c.expected.size());
  for (std::size_t i = 0; i < c.expected.size(); ++i) {
    EXPECT_NEAR(r.events[i].t, c.expected[i], 1e-6);
  }
}

INSTANTIATE_TEST_SUITE_P(
    , CppEventsAtStart,
    testing::Values(
        StartCase{"LeavingZeroDownwards", [](double, double y) { return y - 1.0; }, false, {}},
        StartCase{"LeavingZeroUpwards", [](double t, double) { return t; }, false, {}},
        // Zero at 0, then the first crossing at pi.
        StartCase{"CrossingLater", [](double t, double) { return std::sin(t); }, false,
                  {std::numbers::pi}},
        // The start is the start of the first step, after the initial
        // derivative has been computed.
        StartCase{"ComputedInitialDerivative", [](double, double y) { return y - 1.0; }, true,
                  {}},
        StartCase{"ComputedInitialDerivativeLaterZero",
                  [](double, double y) { return y - 0.5; }, true, {std::numbers::ln2}}),
    [](const testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

TEST(CppEvents, ZeroExactlyAtToutIsReportedOnceInThatCall) {
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "terminal" : "not terminal");
    Integrator decaying(decay(), 0.0, {1.0}, {-1.0});
    decaying.set_events({{[](double t, Values, Values) { return t - 1.0; }, Direction::both,
                          terminal}});
    const dae::Result r = decaying.advance_to(1.0);
    EXPECT_EQ(r.status, terminal ? Status::terminal_event : Status::tout_reached);
    EXPECT_EQ(r.t, 1.0);
    ASSERT_EQ(r.events.size(), 1u);
    EXPECT_EQ(r.events[0].t, 1.0);
    EXPECT_EQ(r.events[0].direction, Direction::rising);

    const dae::Result next = decaying.advance_to(2.0);
    EXPECT_EQ(next.status, Status::tout_reached);
    EXPECT_TRUE(next.events.empty());
  }
}

// ---- The cost ----------------------------------------------------------------

struct CostCase {
  const char* name;
  std::function<Integrator()> make;
  std::vector<EventFunction> events;
  std::vector<double> outputs;
};

class CppEventsCost : public testing::TestWithParam<CostCase> {};

// Every return is the same with events as without, bit for bit, with the same
// steps and residual evaluations: events cost g evaluations and
// interpolations only.
TEST_P(CppEventsCost, NoResidualEvaluationAndNoChangeToTheSteps) {
  const CostCase& c = GetParam();
  Integrator plain = c.make();
  Integrator watched = c.make();
  watched.set_events(c.events);
  std::size_t events = 0;
  for (const double tout : c.outputs) {
    SCOPED_TRACE("tout " + std::to_string(tout));
    const dae::Result a = plain.advance_to(tout);
    const dae::Result b = watched.advance_to(tout);
    ASSERT_EQ(b.status, a.status);
    EXPECT_TRUE(cpp_test::same_bits(b.t, a.t));
    EXPECT_TRUE(cpp_test::same_bits(watched.y(), plain.y()));
    EXPECT_TRUE(cpp_test::same_bits(watched.yprime(), plain.yprime()));
    const dae::Statistics p = plain.statistics();
    const dae::Statistics w = watched.statistics();
    EXPECT_EQ(w.steps, p.steps);
    EXPECT_EQ(w.residual_evaluations, p.residual_evaluations);
    EXPECT_EQ(w.jacobian_evaluations, p.jacobian_evaluations);
    EXPECT_EQ(w.error_test_failures, p.error_test_failures);
    EXPECT_EQ(w.convergence_failures, p.convergence_failures);
    EXPECT_TRUE(cpp_test::same_bits(w.next_step_size, p.next_step_size));
    events += b.events.size();
  }
  EXPECT_GT(events, 0u);
  const dae::EventStatistics es = watched.event_statistics();
  EXPECT_EQ(es.events, static_cast<std::int64_t>(events));
  // One interpolation at the end of each step at least, and more to locate.
  EXPECT_GT(es.interpolations, watched.statistics().steps);
  std::printf("[ cost     ] %s: %lld steps, %lld residuals; %lld events, %lld g evaluations, "
              "%lld interpolations\n",
              c.name, static_cast<long long>(watched.statistics().steps),
              static_cast<long long>(watched.statistics().residual_evaluations),
              static_cast<long long>(es.events),
              static_cast<long long>(es.function_evaluations),
              static_cast<long long>(es.interpolations));
}

INSTANTIATE_TEST_SUITE_P(
    , CppEventsCost,
    testing::Values(
        CostCase{"Decay",
                 [] { return Integrator(decay(), 0.0, {1.0}, {-1.0}, {.rtol = 1e-8, .atol = 1e-8}); },
                 {on_y0([](double y) { return y - 0.5; }),
                  on_y0([](double y) { return y - 0.1; })},
                 {0.5, 1.0, 2.0, 3.0}},
        CostCase{"DecayWithStopPointAndStepBound",
                 [] {
                   return Integrator(decay(), 0.0, {1.0}, {-1.0},
                                     {.rtol = 1e-8, .atol = 1e-8, .tstop = 1.5, .hmax = 0.05});
                 },
                 {on_y0([](double y) { return y - 0.5; })},
                 {0.5, 1.0, 1.5}},
        CostCase{"Robertson",
                 [] {
                   return Integrator(cpp_test::robertson_problem(true), 0.0,
                                     cpp_test::robertson_y0, cpp_test::robertson_yp0,
                                     {.rtol = 1e-4, .atol = 1e-8});
                 },
                 {{[](double, Values y, Values) { return y[0] - 0.9; }, Direction::falling},
                  {[](double, Values y, Values) { return y[2] - 0.5; }, Direction::rising}},
                 {0.4, 4.0, 40.0, 400.0}},
        CostCase{"HeatBanded",
                 [] {
                   return Integrator(cpp_test::heat_problem(20, true), 0.0, cpp_test::heat_u0(20),
                                     cpp_test::heat_up0(20),
                                     {.rtol = 1e-6, .atol = 1e-8, .band = dae::Band{1, 1}});
                 },
                 {{[](double, Values y, Values) { return y[9] - 0.5; }},
                  {[](double, Values, Values yp) { return yp[9] + 1.0; }}},
                 {0.01, 0.05, 0.1}},
        CostCase{"FallingBodyWithSamples",
                 [] {
                   return Integrator(free_fall(), 0.0, {FallingBody::h0, FallingBody::v0},
                                     {FallingBody::v0, -gravity}, {.rtol = 1e-10, .atol = 1e-10});
                 },
                 falling_body_events(),
                 {0.7, 2.5}}),
    [](const testing::TestParamInfo<CostCase>& info) { return std::string(info.param.name); });

// The programs trap division by zero, overflow and invalid operations: the
// search must raise none of them, also where g is 0 at a bracket's end.
TEST(CppEvents, NoFloatingPointExceptionIsRaised) {
  std::feclearexcept(FE_ALL_EXCEPT);
  Integrator body(free_fall(), 0.0, {FallingBody::h0, FallingBody::v0},
                  {FallingBody::v0, -gravity}, {.rtol = 1e-10, .atol = 1e-10});
  body.set_events(falling_body_events(), {.sample_spacing = 0.01});
  EXPECT_EQ(body.advance_to(2.5).status, Status::tout_reached);
  Integrator line(clock(), 0.0, {0.0}, {1.0}, {.h0 = 1.0});
  line.set_events(three_in_one_step(), {.sample_spacing = 0.05});
  EXPECT_EQ(line.advance_to(1.0).status, Status::tout_reached);
  Integrator at_tout(clock(), 0.0, {0.0}, {1.0});
  at_tout.set_events({{[](double t, Values, Values) { return t - 0.5; }, Direction::both, true}});
  EXPECT_EQ(at_tout.advance_to(0.5).status, Status::terminal_event);
  EXPECT_EQ(std::fetestexcept(FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID), 0);
}

// ---- Options and failures ----------------------------------------------------

TEST(CppEvents, IllegalOptionsAreRejected) {
  Integrator decaying(decay(), 0.0, {1.0}, {-1.0});
  EXPECT_THROW(decaying.set_events({EventFunction{}}), dae::IllegalInput);
  EXPECT_THROW(decaying.set_events({on_y0([](double y) { return y; })}, {.time_tolerance = -1.0}),
               dae::IllegalInput);
  EXPECT_THROW(decaying.set_events({on_y0([](double y) { return y; })},
                                   {.sample_spacing = std::numeric_limits<double>::infinity()}),
               dae::IllegalInput);
}

TEST(CppEvents, UserTimeToleranceWidensTheBracket) {
  Integrator line(clock(), 0.0, {0.0}, {1.0}, {.h0 = 1.0});
  line.set_events({on_y0([](double y) { return std::exp(y) - std::exp(0.3); }, Direction::rising)},
                  {.time_tolerance = 1e-3});
  const dae::Result r = line.advance_to(1.0);
  ASSERT_EQ(r.events.size(), 1u);
  // On the side where g has crossed, within the tolerance.
  EXPECT_GE(r.events[0].t, 0.3);
  EXPECT_LE(r.events[0].t, 0.3 + 1e-3 + tolerance(1.0, 1.0));
  EXPECT_LT(line.event_statistics().function_evaluations, 12);
}

TEST(CppEvents, AnExceptionFromAnEventFunctionComesOutOfAdvanceTo) {
  Integrator decaying(decay(), 0.0, {1.0}, {-1.0});
  decaying.set_events({on_y0([](double y) -> double {
    if (y < 0.5) throw std::runtime_error("below one half");
    return y;
  })});
  EXPECT_THROW(decaying.advance_to(2.0), std::runtime_error);
  // Without events the integration goes on from where it stopped.
  decaying.set_events({});
  const dae::Result r = decaying.advance_to(2.0);
  EXPECT_EQ(r.status, Status::tout_reached);
  EXPECT_NEAR(decaying.y()[0], std::exp(-2.0), 1e-5);
}

}  // namespace
