// dae::Integrator keeps its contract at the edges of its use: a refused
// restart changes nothing, a refusal after steps is a failure status, a call
// made while the integrator is busy is refused, a step limit ends a crawl,
// events are reported within their call (also over the initial backward
// Euler step) and are not lost to a later exception, and the step just
// taken answers a TSTOP or TOUT that lies in it.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cpp_models.h"
#include "dae/integrator.hpp"

namespace {

using dae::Direction;
using dae::Integrator;
using dae::Status;
using Values = std::span<const double>;

// y' = -y, one equation.
dae::Problem decay() {
  return [](double, Values y, Values yp, std::span<double> d) { d[0] = yp[0] + y[0]; };
}

std::vector<double> copy(std::span<const double> v) { return {v.begin(), v.end()}; }

// Two integrations agree to the bit: point, values, steps and the last
// step's interpolation.
void expect_same_run(const Integrator& a, const Integrator& b) {
  EXPECT_TRUE(cpp_test::same_bits(a.t(), b.t()));
  EXPECT_TRUE(cpp_test::same_bits(a.y(), b.y()));
  EXPECT_TRUE(cpp_test::same_bits(a.yprime(), b.yprime()));
  EXPECT_EQ(a.statistics().steps, b.statistics().steps);
  const dae::StepInterval step = a.last_step();
  const double mid = step.begin + 0.5 * (step.end - step.begin);
  const dae::State sa = a.value_at(mid);
  const dae::State sb = b.value_at(mid);
  EXPECT_TRUE(cpp_test::same_bits(sa.y, sb.y));
  EXPECT_TRUE(cpp_test::same_bits(sa.yprime, sb.yprime));
}

// ---- A refused restart changes nothing --------------------------------------

struct RefusedRestart {
  const char* name;
  std::function<void(Integrator&)> restart;
};

// Robertson's problem with its Jacobian, dense: a banded view over this
// storage, a workspace of another size or a history of another size would
// each show in the continuation (and under the address sanitizer).
const RefusedRestart refused_restarts[] = {
    {"BandAndToleranceOfTheWrongLength",
     [](Integrator& i) {
       i.restart(0.0, cpp_test::robertson_y0, cpp_test::robertson_yp0,
                 {.rtol = {1e-4, 1e-4}, .band = dae::Band{1, 1}});
     }},
    {"BandAndNoStepAllowed",
     [](Integrator& i) {
       i.restart(0.0, cpp_test::robertson_y0, cpp_test::robertson_yp0,
                 {.band = dae::Band{1, 1}, .max_steps = 0});
     }},
    {"MoreEquationsThanTheTolerancesInForce",
     [](Integrator& i) {
       i.restart(5.0, std::vector<double>(5, 0.2), std::vector<double>(5, 0.0));
     }},
    {"MoreEquationsAndABandThatDoesNotFit",
     [](Integrator& i) {
       i.restart(5.0, std::vector<double>(6, 0.2), std::vector<double>(6, 0.0),
                 {.atol = {1e-8, 1e-8, 1e-8}, .band = dae::Band{2, 2}});
     }},
    {"ValuesAndDerivativesOfDifferentSizes",
     [](Integrator& i) {
       i.restart(5.0, std::vector<double>(4, 0.2), std::vector<double>(3, 0.0),
                 {.band = dae::Band{1, 1}});
     }},
};

class CppRefusedRestart : public testing::TestWithParam<RefusedRestart> {};

TEST_P(CppRefusedRestart, TheIntegrationGoesOnAsIfItHadNotBeenCalled) {
  const dae::Options options{.rtol = {1e-4, 1e-4, 1e-4}, .atol = 1e-8};
  Integrator plain(cpp_test::robertson_problem(true), 0.0, cpp_test::robertson_y0,
                   cpp_test::robertson_yp0, options);
  Integrator refused(cpp_test::robertson_problem(true), 0.0, cpp_test::robertson_y0,
                     cpp_test::robertson_yp0, options);
  ASSERT_EQ(plain.advance_to(0.4).status, Status::tout_reached);
  ASSERT_EQ(refused.advance_to(0.4).status, Status::tout_reached);

  EXPECT_THROW(GetParam().restart(refused), dae::IllegalInput);
  EXPECT_EQ(refused.size(), 3);
  EXPECT_EQ(refused.options().band, std::nullopt);
  expect_same_run(refused, plain);
  for (const double tout : {4.0, 40.0, 4.0e5}) {
    const dae::Result a = plain.advance_to(tout);
    const dae::Result b = refused.advance_to(tout);
    ASSERT_EQ(b.status, a.status);
    expect_same_run(refused, plain);
  }
}

INSTANTIATE_TEST_SUITE_P(, CppRefusedRestart, testing::ValuesIn(refused_restarts),
                         [](const testing::TestParamInfo<RefusedRestart>& info) {
                           return std::string(info.param.name);
                         });

// ---- A refusal after steps is the end of an integration -----------------------

// y0' = y0^2, 0 = y1 - 2 y0 from y0 = 1 blows up at t = 1: the integrator
// may end up unable to go on from its own values.  That is a failure status
// (also on the call after a step that left them so), never an IllegalInput
// ("nothing was integrated").
TEST(CppRefusalAfterSteps, IsAFailureStatusWithItsMessages) {
  auto blow_up = [](double, Values y, Values yp, std::span<double> d) {
    d[0] = yp[0] - y[0] * y[0];
    d[1] = y[1] - 2.0 * y[0];
  };
  for (const bool every_step_limit : {false, true}) {
    SCOPED_TRACE(every_step_limit ? "step by step" : "500-step calls");
    dae::Options options{.rtol = 1e-10, .atol = 1e-10};
    if (every_step_limit) options.return_every_step = true;
    Integrator integrator(blow_up, 0.0, {1.0, 2.0}, {1.0, 2.0}, options);
    dae::Result r;
    do {
      r = integrator.advance_to(2.0);
    } while (r.status == Status::step_taken);
    EXPECT_FALSE(r.ok()) << dae::to_string(r.status);
    EXPECT_FALSE(r.messages.empty());
    EXPECT_EQ(r.t, integrator.t());
    EXPECT_LE(integrator.t(), 1.0);
    EXPECT_GT(integrator.statistics().steps, 1000);
  }
}

// ---- TOUT exactly at the end of the step already taken -------------------------

struct ToutAtStepEnd {
  const char* name;
  dae::Options options;
  bool events;
};

const ToutAtStepEnd tout_at_step_end[] = {
    {"Defaults", {}, false},
    {"StepLimit", {.max_steps = 1000}, false},
    {"Events", {.max_steps = std::nullopt}, true},
    {"EventsAndStepLimit", {.max_steps = 1000}, true},
};

class CppToutAtStepEnd : public testing::TestWithParam<ToutAtStepEnd> {};

TEST_P(CppToutAtStepEnd, IsToutReached) {
  const ToutAtStepEnd& c = GetParam();
  Integrator integrator(decay(), 0.0, {1.0}, {-1.0}, c.options);
  if (c.events) {
    integrator.set_events({{[](double t, Values, Values) { return t - 100.0; }}});
  }
  ASSERT_EQ(integrator.advance_to(0.5).status, Status::tout_reached);
  const double end = integrator.last_step().end;
  ASSERT_GT(end, 0.5);
  const dae::State there = integrator.value_at(end);

  const dae::Result r = integrator.advance_to(end);
  EXPECT_EQ(r.status, Status::tout_reached);
  EXPECT_EQ(r.t, end);
  EXPECT_TRUE(cpp_test::same_bits(integrator.y(), there.y));
  EXPECT_EQ(integrator.advance_to(2.0).status, Status::tout_reached);
}

INSTANTIATE_TEST_SUITE_P(, CppToutAtStepEnd, testing::ValuesIn(tout_at_step_end),
                         [](const testing::TestParamInfo<ToutAtStepEnd>& info) {
                           return std::string(info.param.name);
                         });

// ---- The initial backward Euler step ------------------------------------------

// y' = -y from y(0) = 1 with a y' guess of 0: the consistent values are
// found at the end of a backward Euler step of h0 = 0.01, and the first BDF
// step starts there.  TOUTs and events inside that initial segment belong to
// the call that reaches them, with values of their own time.
dae::Options computed_start() {
  return {.rtol = 1e-2, .atol = 1e-2, .h0 = 1e-2, .compute_initial_yprime = true};
}

// Where the consistent values lie: the start of the first step.
double consistent_start() {
  Integrator probe(decay(), 0.0, {1.0}, {0.0}, computed_start());
  EXPECT_EQ(probe.step(10.0).status, Status::step_taken);
  return probe.last_step().begin;
}

TEST(CppInitialSegment, ValueAtTheToutReturnedThere) {
  const double begin = consistent_start();
  ASSERT_GT(begin, 0.0);
  Integrator integrator(decay(), 0.0, {1.0}, {0.0}, computed_start());
  const dae::Result r = integrator.advance_to(0.5 * begin);
  ASSERT_EQ(r.status, Status::tout_reached);
  EXPECT_EQ(r.t, 0.5 * begin);
  const dae::State there = integrator.value_at(integrator.t());
  EXPECT_TRUE(cpp_test::same_bits(there.y, integrator.y()));
  EXPECT_TRUE(cpp_test::same_bits(there.yprime, integrator.yprime()));
}

TEST(CppInitialSegment, AZeroThereIsReportedByTheCallThatReachesIt) {
  const double begin = consistent_start();
  ASSERT_GT(begin, 0.0);
  for (const double tout : {0.5 * begin, 10.0}) {
    SCOPED_TRACE("tout " + std::to_string(tout));
    Integrator integrator(decay(), 0.0, {1.0}, {0.0}, computed_start());
    // Crosses once the solution has fallen a quarter of the way to its
    // value at the consistent start.
    Integrator probe(decay(), 0.0, {1.0}, {0.0}, computed_start());
    probe.step(10.0);
    const double level = 1.0 - 0.25 * (1.0 - probe.value_at(begin).y[0]);
    integrator.set_events({{[level](double, Values y, Values) { return y[0] - level; }}});

    std::vector<dae::Event> events;
    double before = integrator.t();
    for (;;) {
      const dae::Result r = integrator.step(tout);
      for (const dae::Event& e : r.events) {
        EXPECT_GE(e.t, before);
        EXPECT_LE(e.t, r.t);
        const dae::State s = integrator.value_at(e.t);
        EXPECT_TRUE(cpp_test::same_bits(s.y, e.y));
        events.push_back(e);
      }
      before = r.t;
      if (r.status != Status::step_taken) break;
    }
    EXPECT_EQ(integrator.t(), tout);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_GT(events[0].t, 0.0);
    EXPECT_LT(events[0].t, begin);
    EXPECT_EQ(events[0].direction, Direction::falling);
  }
}

TEST(CppInitialSegment, ATerminalZeroThereEndsTheCallBeforeTout) {
  const double begin = consistent_start();
  ASSERT_GT(begin, 0.0);
  const double tout = 0.5 * begin;
  const double zero = 0.25 * begin;
  Integrator integrator(decay(), 0.0, {1.0}, {0.0}, computed_start());
  integrator.set_events({{[zero](double t, Values, Values) { return t - zero; },
                          Direction::rising, true}});
  const dae::Result r = integrator.advance_to(tout);
  ASSERT_EQ(r.status, Status::terminal_event);
  ASSERT_EQ(r.events.size(), 1u);
  EXPECT_NEAR(r.t, zero, 1e-15);
  EXPECT_LE(r.t, tout);
  const dae::State there = integrator.value_at(integrator.t());
  EXPECT_TRUE(cpp_test::same_bits(there.y, integrator.y()));
  EXPECT_TRUE(cpp_test::same_bits(r.events[0].y, integrator.y()));

  const dae::Result next = integrator.advance_to(tout);
  EXPECT_EQ(next.status, Status::tout_reached);
  EXPECT_EQ(next.t, tout);
  EXPECT_TRUE(next.events.empty());
}

// ---- Events and exceptions ------------------------------------------------------

struct ModelFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// g0 crosses at ln 2; later in the same call a callable throws.  The event is
// reported by the next call.
struct LateThrow {
  const char* name;
  bool in_residual;
};

class CppEventsBeforeAnException : public testing::TestWithParam<LateThrow> {};

TEST_P(CppEventsBeforeAnException, AreReportedByTheNextCall) {
  const bool in_residual = GetParam().in_residual;
  bool thrown = false;
  auto residual = [&](double t, Values y, Values yp, std::span<double> d) {
    if (in_residual && !thrown && t > 1.5) {
      thrown = true;
      throw ModelFailure("late");
    }
    d[0] = yp[0] + y[0];
  };
  Integrator integrator(residual, 0.0, {1.0}, {-1.0}, {.rtol = 1e-8, .atol = 1e-8});
  integrator.set_events({{[](double, Values y, Values) { return y[0] - 0.5; }},
                         {[&](double t, Values, Values) {
                           if (!in_residual && !thrown && t > 1.5) {
                             thrown = true;
                             throw ModelFailure("late");
                           }
                           return 1.0;
                         }}});
  EXPECT_THROW(integrator.advance_to(3.0), ModelFailure);
  ASSERT_TRUE(thrown);
  const dae::Result r = integrator.advance_to(3.0);
  EXPECT_EQ(r.status, Status::tout_reached);
  ASSERT_EQ(r.events.size(), 1u);
  EXPECT_NEAR(r.events[0].t, std::log(2.0), 1e-6);
  EXPECT_EQ(integrator.event_statistics().events, 1);
}

INSTANTIATE_TEST_SUITE_P(, CppEventsBeforeAnException,
                         testing::Values(LateThrow{"Residual", true},
                                         LateThrow{"EventFunction", false}),
                         [](const testing::TestParamInfo<LateThrow>& info) {
                           return std::string(info.param.name);
                         });

// ---- Calls made while the integrator is integrating -----------------------------

struct Reentry {
  const char* name;
  std::function<void(Integrator&)> call;
};

const Reentry reentries[] = {
    {"AdvanceTo", [](Integrator& i) { i.advance_to(1.0); }},
    {"Step", [](Integrator& i) { i.step(1.0); }},
    {"StepAgain", [](Integrator& i) { i.step(); }},
    {"Restart", [](Integrator& i) { i.restart(); }},
    {"RestartFromNewValues", [](Integrator& i) { i.restart(0.0, {2.0}, {-2.0}); }},
    {"SetTstop", [](Integrator& i) { i.set_tstop(3.0); }},
    {"SetEvents", [](Integrator& i) { i.set_events({}); }},
};

class CppReentry : public testing::TestWithParam<Reentry> {};

// From the residual, the Jacobian and an event function: each call throws
// std::logic_error, which comes out of the running call, and the
// integration is as if the callable had thrown anything else.
TEST_P(CppReentry, ThrowsLogicErrorFromEveryCallable) {
  for (const char* from : {"residual", "jacobian", "event"}) {
    SCOPED_TRACE(from);
    Integrator* self = nullptr;
    bool armed = false;
    auto reenter = [&](const char* where) {
      if (armed && std::string(where) == from) {
        armed = false;
        GetParam().call(*self);
      }
    };
    auto residual = [&](double, Values y, Values yp, std::span<double> d) {
      reenter("residual");
      d[0] = yp[0] + y[0];
    };
    auto jacobian = [&](double, Values, Values, double cj, dae::MatrixView pd) {
      reenter("jacobian");
      pd(0, 0) = 1.0 + cj;
    };
    Integrator integrator({residual, jacobian}, 0.0, {1.0}, {-1.0});
    integrator.set_events({{[&](double, Values y, Values) {
      reenter("event");
      return y[0] - 0.25;
    }}});
    self = &integrator;
    ASSERT_EQ(integrator.advance_to(0.5).status, Status::tout_reached);
    const double t = integrator.t();
    const std::vector<double> y = copy(integrator.y());

    armed = true;
    EXPECT_THROW(integrator.advance_to(2.0), std::logic_error);
    EXPECT_FALSE(armed);
    EXPECT_EQ(integrator.size(), 1);
    EXPECT_GE(integrator.t(), t);
    // The integrator is still usable and its values are its own.
    const dae::Result r = integrator.advance_to(2.0);
    EXPECT_EQ(r.status, Status::tout_reached);
    EXPECT_NEAR(integrator.y()[0], std::exp(-2.0), 1e-4);
    EXPECT_NE(integrator.y()[0], y[0]);
  }
}

INSTANTIATE_TEST_SUITE_P(, CppReentry, testing::ValuesIn(reentries),
                         [](const testing::TestParamInfo<Reentry>& info) {
                           return std::string(info.param.name);
                         });

// A second thread calling an integrator that is integrating is refused;
// the first thread's result is its own.
TEST(CppReentryFromAnotherThread, IsRefused) {
  std::mutex mutex;
  std::condition_variable changed;
  bool inside = false;
  bool tried = false;
  auto residual = [&](double, Values y, Values yp, std::span<double> d) {
    std::unique_lock lock(mutex);
    if (!inside) {
      inside = true;
      changed.notify_all();
      changed.wait(lock, [&] { return tried; });
    }
    d[0] = yp[0] + y[0];
  };
  Integrator shared(residual, 0.0, {1.0}, {-1.0}, {.rtol = 1e-8, .atol = 1e-8});
  Integrator alone(decay(), 0.0, {1.0}, {-1.0}, {.rtol = 1e-8, .atol = 1e-8});
  bool refused = false;
  std::thread second([&] {
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return inside; });
    }
    try {
      shared.advance_to(5.0);
    } catch (const std::logic_error&) {
      refused = true;
    }
    std::lock_guard lock(mutex);
    tried = true;
    changed.notify_all();
  });
  const dae::Result r = shared.advance_to(1.0);
  second.join();
  EXPECT_TRUE(refused);
  EXPECT_EQ(r.status, Status::tout_reached);
  ASSERT_EQ(alone.advance_to(1.0).status, Status::tout_reached);
  EXPECT_TRUE(cpp_test::same_bits(shared.y(), alone.y()));
}

// ---- The step limit -----------------------------------------------------------------

// y' = -1 from y = 0 with y kept >= 0: the integrator crawls at tiny steps.
dae::Problem crawl(std::int64_t& evaluations) {
  return [&evaluations](double, Values, Values yp, std::span<double> d) {
    if (++evaluations > 2000000) throw ModelFailure("no step limit stopped the crawl");
    d[0] = yp[0] + 1.0;
  };
}

TEST(CppStepLimit, IsOnByDefaultAndNamesItself) {
  EXPECT_EQ(dae::Options{}.max_steps, std::optional<std::int64_t>(100000));
  std::int64_t evaluations = 0;
  Integrator integrator(crawl(evaluations), 0.0, {0.0}, {-1.0}, {.nonnegative = true});
  const dae::Result r = integrator.advance_to(1.0);
  ASSERT_EQ(r.status, Status::too_many_steps);
  EXPECT_EQ(integrator.statistics().steps, 100000);
  char t[40];
  std::snprintf(t, sizeof t, "%.17g", r.t);
  EXPECT_EQ(r.messages, "dae::Integrator: the step limit max_steps = 100000 was reached at t = " +
                            std::string(t) +
                            "; raise Options::max_steps or set it to std::nullopt\n");
}

TEST(CppStepLimit, CountsTheStepsOfOneCall) {
  for (const bool events : {false, true}) {
    SCOPED_TRACE(events ? "with events" : "without events");
    std::int64_t evaluations = 0;
    Integrator integrator(crawl(evaluations), 0.0, {0.0}, {-1.0},
                          {.nonnegative = true, .max_steps = 777});
    if (events) integrator.set_events({{[](double t, Values, Values) { return t - 5.0; }}});
    for (const std::int64_t total : {777, 1554}) {
      const dae::Result r = integrator.advance_to(1.0);
      ASSERT_EQ(r.status, Status::too_many_steps);
      EXPECT_EQ(integrator.statistics().steps, total);
      EXPECT_NE(r.messages.find("max_steps = 777 was reached"), std::string::npos) << r.messages;
    }
  }
}

TEST(CppStepLimit, NoneWithNullopt) {
  std::int64_t evaluations = 0;
  Integrator integrator(crawl(evaluations), 0.0, {0.0}, {-1.0},
                        {.nonnegative = true, .max_steps = std::nullopt});
  EXPECT_THROW(integrator.advance_to(1.0), ModelFailure);
  EXPECT_GT(integrator.statistics().steps, 100000);
}

// ---- Smaller points ---------------------------------------------------------------------

TEST(CppMovedFrom, EveryCallThrowsLogicError) {
  Integrator from(decay(), 0.0, {1.0}, {-1.0});
  ASSERT_EQ(from.advance_to(1.0).status, Status::tout_reached);
  Integrator to = std::move(from);
  EXPECT_THROW(from.advance_to(2.0), std::logic_error);  // NOLINT: use after move, on purpose
  EXPECT_THROW(from.step(2.0), std::logic_error);
  EXPECT_THROW(from.step(), std::logic_error);
  EXPECT_THROW(from.value_at(1.0), std::logic_error);
  EXPECT_THROW(from.last_step(), std::logic_error);
  EXPECT_THROW(from.statistics(), std::logic_error);
  EXPECT_THROW(from.restart(), std::logic_error);
  EXPECT_THROW(from.restart(0.0, {1.0}, {-1.0}), std::logic_error);
  EXPECT_THROW(from.set_tstop(3.0), std::logic_error);
  EXPECT_THROW(from.set_events({}), std::logic_error);
  EXPECT_EQ(to.advance_to(2.0).status, Status::tout_reached);
  EXPECT_NEAR(to.y()[0], std::exp(-2.0), 1e-5);
  Integrator again(decay(), 0.0, {2.0}, {-2.0});
  again = std::move(to);
  EXPECT_THROW(to.advance_to(3.0), std::logic_error);  // NOLINT
  EXPECT_EQ(again.advance_to(3.0).status, Status::tout_reached);
  EXPECT_NEAR(again.y()[0], std::exp(-3.0), 1e-5);
}

// set_tstop between t() and the end of the step already taken: that step's
// history answers, with the integrator's own interpolation.
TEST(CppTstopInTheLastStep, IsReachedFromTheStepsHistory) {
  for (const bool events : {false, true}) {
    SCOPED_TRACE(events ? "with events" : "without events");
    Integrator integrator(decay(), 0.0, {1.0}, {-1.0});
    if (events) integrator.set_events({{[](double t, Values, Values) { return t - 100.0; }}});
    ASSERT_EQ(integrator.advance_to(0.5).status, Status::tout_reached);
    const dae::StepInterval step = integrator.last_step();
    ASSERT_GT(step.end, 0.5);
    const double tstop = 0.5 + 0.5 * (step.end - 0.5);
    const double before_tstop = 0.5 + 0.25 * (step.end - 0.5);
    const dae::State at_tout = integrator.value_at(before_tstop);
    const dae::State at_tstop = integrator.value_at(tstop);
    const std::int64_t steps = integrator.statistics().steps;

    integrator.set_tstop(tstop);
    const dae::Result first = integrator.advance_to(before_tstop);
    EXPECT_EQ(first.status, Status::tout_reached);
    EXPECT_TRUE(cpp_test::same_bits(integrator.y(), at_tout.y));
    const dae::Result r = integrator.advance_to(2.0);
    EXPECT_EQ(r.status, Status::tstop_reached);
    EXPECT_EQ(r.t, tstop);
    EXPECT_TRUE(cpp_test::same_bits(integrator.y(), at_tstop.y));
    EXPECT_TRUE(cpp_test::same_bits(integrator.yprime(), at_tstop.yprime));
    EXPECT_EQ(integrator.statistics().steps, steps);

    integrator.set_tstop(std::nullopt);
    EXPECT_EQ(integrator.advance_to(2.0).status, Status::tout_reached);
    EXPECT_NEAR(integrator.y()[0], std::exp(-2.0), 1e-5);
  }
}

// Several events at a terminal zero: the last one reported is terminal.
TEST(CppTerminalEvent, IsTheLastEventOfItsCall) {
  Integrator integrator(decay(), 0.0, {1.0}, {-1.0});
  integrator.set_events({{[](double t, Values, Values) { return t - 1.0; }, Direction::both, true},
                         {[](double t, Values, Values) { return t - 1.0; }},
                         {[](double t, Values, Values) { return 1.0 - t; }}});
  const dae::Result r = integrator.advance_to(2.0);
  ASSERT_EQ(r.status, Status::terminal_event);
  ASSERT_EQ(r.events.size(), 3u);
  EXPECT_EQ(r.events[0].index, 1);
  EXPECT_EQ(r.events[1].index, 2);
  EXPECT_EQ(r.events[2].index, 0);
  EXPECT_TRUE(r.events.back().terminal);
  for (const dae::Event& e : r.events) EXPECT_EQ(e.t, r.t);
}

// A first step far longer than |t0|: its start is t0, not its end less its
// size (which rounds to 0 here), and each later step starts where the one
// before ended.
TEST(CppLastStep, BeginsWhereTheStepBegan) {
  auto still = [](double, Values, Values yp, std::span<double> d) { d[0] = yp[0]; };
  Integrator integrator(still, 0.1, {1.0}, {0.0}, {.h0 = 1.0e17});
  ASSERT_EQ(integrator.step(1.0e30).status, Status::step_taken);
  EXPECT_EQ(integrator.last_step().begin, 0.1);
  EXPECT_NO_THROW(integrator.value_at(0.1));
  for (int k = 0; k < 5; ++k) {
    const double end = integrator.last_step().end;
    integrator.step();
    EXPECT_EQ(integrator.last_step().begin, end);
  }
}

TEST(CppStepsPerCall, TheIntegratorsMessagesReachTheResult) {
  dae::Options options;
  options.extensions.steps_per_call = 5;
  Integrator integrator(decay(), 0.0, {1.0}, {-1.0}, options);
  const dae::Result r = integrator.advance_to(10.0);
  ASSERT_EQ(r.status, Status::tout_reached);
  ASSERT_GT(integrator.statistics().steps, 10);
  EXPECT_NE(r.messages.find("DAE--  AT CURRENT T (=R1)  I1 STEPS\n     In above message,  I1 =         5\n"),
            std::string::npos)
      << r.messages;
}

// T and TOUT that are not finite are named in words and digits, not in the
// fixed-width fields that print them as stars.
TEST(CppNonFiniteTimes, AreNamedInTheMessage) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double t0, tout;
  };
  for (const Case c : {Case{0.0, inf}, Case{0.0, nan}, Case{-inf, 1.0}, Case{nan, 1.0}}) {
    Integrator integrator(decay(), c.t0, {1.0}, {-1.0});
    try {
      integrator.advance_to(c.tout);
      ADD_FAILURE() << "no exception";
    } catch (const dae::IllegalInput& e) {
      const std::string what = e.what();
      EXPECT_EQ(what.find('*'), std::string::npos) << what;
      EXPECT_NE(what.find("finite"), std::string::npos) << what;
    }
  }
}

}  // namespace

namespace {

// The integrator's own calls of 7 steps, under a step limit of 20: the
// limit is exact, and the messages are those of the two full calls and of
// the limit.
TEST(CppStepsPerCall, AndAStepLimitTogether) {
  std::int64_t evaluations = 0;
  dae::Options options{.nonnegative = true, .max_steps = 20};
  options.extensions.steps_per_call = 7;
  Integrator integrator(crawl(evaluations), 0.0, {0.0}, {-1.0}, options);
  const dae::Result r = integrator.advance_to(1.0);
  ASSERT_EQ(r.status, Status::too_many_steps);
  EXPECT_EQ(integrator.statistics().steps, 20);
  std::size_t calls = 0;
  for (std::size_t at = r.messages.find("I1 STEPS"); at != std::string::npos;
       at = r.messages.find("I1 STEPS", at + 1)) {
    ++calls;
  }
  EXPECT_EQ(calls, 2u) << r.messages;
  EXPECT_NE(r.messages.find("max_steps = 20 was reached"), std::string::npos) << r.messages;

  // A negative number of steps per call is refused, however small the limit.
  options.extensions.steps_per_call = -1;
  options.max_steps = 3;
  Integrator refused(crawl(evaluations), 0.0, {0.0}, {-1.0}, options);
  EXPECT_THROW(refused.advance_to(1.0), dae::IllegalInput);
}

}  // namespace
