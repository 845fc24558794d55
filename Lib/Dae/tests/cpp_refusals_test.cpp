// dae::Integrator refuses a call (IllegalInput) without changing anything:
// no event function evaluated, no counter reset, the TOUT of step() kept; a
// start made again after a failure starts at the t() of that call; and a
// TSTOP reached within the integrator's rounding beyond the end of the step
// answers no TOUT from outside that step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cpp_models.h"
#include "dae/integrator.hpp"

namespace {

using dae::Integrator;
using dae::Status;
using Values = std::span<const double>;

// y' = -y, one equation.
dae::Problem decay() {
  return [](double, Values y, Values yp, std::span<double> d) { d[0] = yp[0] + y[0]; };
}

void expect_same_statistics(const dae::Statistics& a, const dae::Statistics& b) {
  EXPECT_EQ(a.steps, b.steps);
  EXPECT_EQ(a.residual_evaluations, b.residual_evaluations);
  EXPECT_EQ(a.jacobian_evaluations, b.jacobian_evaluations);
  EXPECT_EQ(a.error_test_failures, b.error_test_failures);
  EXPECT_EQ(a.convergence_failures, b.convergence_failures);
  EXPECT_TRUE(cpp_test::same_bits(a.next_step_size, b.next_step_size));
}

// ---- A refused call evaluates no event function ------------------------------

struct RefusedWithEvents {
  const char* name;
  dae::Options options;
  std::vector<double> y0;
  double first_tout;  // 0: no call before the refused one
  double refused_tout;
};

const RefusedWithEvents refused_with_events[] = {
    // An error weight of 0 at the start: atol 0 and y = 0.
    {"FirstCallWithAZeroWeight", {.rtol = 1e-6, .atol = 0.0}, {0.0}, 0.0, 1.0},
    // Events set after a call, then a TOUT behind t().
    {"ToutBehindT", {}, {1.0}, 1.0, 0.5},
};

class CppRefusedWithEvents : public testing::TestWithParam<RefusedWithEvents> {};

TEST_P(CppRefusedWithEvents, EvaluatesNoEventFunction) {
  const RefusedWithEvents& c = GetParam();
  Integrator integrator(decay(), 0.0, c.y0, {-c.y0[0]}, c.options);
  if (c.first_tout != 0.0) {
    ASSERT_EQ(integrator.advance_to(c.first_tout).status, Status::tout_reached);
  }
  auto calls = std::make_shared<int>(0);
  integrator.set_events({{[calls](double t, Values, Values) {
    ++*calls;
    return t - 100.0;
  }}});
  EXPECT_THROW(integrator.advance_to(c.refused_tout), dae::IllegalInput);
  EXPECT_EQ(*calls, 0);
  EXPECT_EQ(integrator.event_statistics().function_evaluations, 0);
  EXPECT_EQ(integrator.event_statistics().interpolations, 0);
}

INSTANTIATE_TEST_SUITE_P(, CppRefusedWithEvents, testing::ValuesIn(refused_with_events),
                         [](const testing::TestParamInfo<RefusedWithEvents>& info) {
                           return std::string(info.param.name);
                         });

// ---- A refused start made again keeps the counters ---------------------------

// y' = -y from t = 1 with y' computed, whose residual cannot be evaluated
// beyond t = 1 until it is allowed: the first call fails to compute y', and
// the next call starts the problem again.
struct Gate {
  bool open = false;
};

dae::Problem gated_decay(std::shared_ptr<Gate> gate) {
  return [gate](double t, Values y, Values yp, std::span<double> d) {
    if (!gate->open && t > 1.0) return dae::ResidualStatus::reduce_step;
    d[0] = yp[0] + y[0];
    return dae::ResidualStatus::ok;
  };
}

TEST(CppRefusedStartMadeAgain, KeepsTheCountersAndTheFailedStart) {
  auto gate = std::make_shared<Gate>();
  auto twin_gate = std::make_shared<Gate>();
  const dae::Options options{.compute_initial_yprime = true};
  Integrator refused(gated_decay(gate), 1.0, {1.0}, {-1.0}, options);
  Integrator twin(gated_decay(twin_gate), 1.0, {1.0}, {-1.0}, options);
  const dae::Result failed = refused.advance_to(2.0);
  ASSERT_EQ(failed.status, Status::initial_yprime_failed);
  ASSERT_EQ(twin.advance_to(2.0).status, failed.status);
  ASSERT_EQ(refused.statistics().steps, 0);
  const dae::Statistics before = refused.statistics();
  ASSERT_GT(before.residual_evaluations, 0);

  // The next call would start the problem again; a TOUT a unit of the last
  // place from t() is refused as too close.
  EXPECT_THROW(refused.advance_to(std::nextafter(refused.t(), 2.0)), dae::IllegalInput);
  expect_same_statistics(refused.statistics(), before);

  // And the integration goes on as if the refused call had not been made.
  gate->open = true;
  twin_gate->open = true;
  const dae::Result a = refused.advance_to(2.0);
  const dae::Result b = twin.advance_to(2.0);
  EXPECT_EQ(a.status, b.status);
  EXPECT_TRUE(cpp_test::same_bits(refused.y(), twin.y()));
  expect_same_statistics(refused.statistics(), twin.statistics());
}

// ---- A refused step(tout) keeps the TOUT of step() ---------------------------

TEST(CppRefusedStep, KeepsTheToutOfStep) {
  Integrator integrator(decay(), 0.0, {1.0}, {-1.0});
  EXPECT_THROW(integrator.step(0.0), dae::IllegalInput);  // TOUT = T
  EXPECT_THROW(integrator.step(), std::logic_error);       // still no TOUT
  EXPECT_EQ(integrator.statistics().steps, 0);

  ASSERT_TRUE(integrator.step(1.0).ok());
  EXPECT_THROW(integrator.step(-1.0), dae::IllegalInput);  // behind t()
  EXPECT_THROW(integrator.advance_to(-1.0), dae::IllegalInput);
  // step() aims at 1 still, and gets there.
  dae::Result r;
  do {
    r = integrator.step();
  } while (r.status == Status::step_taken);
  EXPECT_EQ(r.status, Status::tout_reached);
  EXPECT_EQ(integrator.t(), 1.0);
}

// ---- A start made again after a failure starts at t() ------------------------

// y' = -y from y(0) = 1 with a y' guess of 0: the consistent values are
// found at the end of a backward Euler step of h0 = 0.01.  The residual
// stops the first BDF step once; the next call goes on from the end of the
// backward Euler step, and a zero inside that step, before the call's t(),
// is no event of that call.
TEST(CppStartMadeAgain, ReportsNoEventBeforeTheCallsStart) {
  const dae::Options options{.rtol = 1e-2, .atol = 1e-2, .h0 = 1e-2,
                             .compute_initial_yprime = true};
  auto stopped = std::make_shared<bool>(false);
  auto residual = [stopped](double t, Values y, Values yp, std::span<double> d) {
    if (!*stopped && t > 1.5e-2) {
      *stopped = true;
      return dae::ResidualStatus::stop;
    }
    d[0] = yp[0] + y[0];
    return dae::ResidualStatus::ok;
  };
  Integrator integrator(residual, 0.0, {1.0}, {0.0}, options);
  // A zero halfway through the backward Euler step.
  integrator.set_events({{[](double t, Values, Values) { return t - 0.5e-2; },
                          dae::Direction::both, true}});
  const dae::Result failed = integrator.advance_to(10.0);
  ASSERT_EQ(failed.status, Status::stopped_by_residual);
  const double t_before = integrator.t();
  ASSERT_GT(t_before, 0.5e-2);

  const dae::Result r = integrator.advance_to(10.0);
  for (const dae::Event& e : r.events) {
    EXPECT_GE(e.t, t_before) << "an event before the call's t()";
    EXPECT_LE(e.t, integrator.t());
  }
  EXPECT_GE(integrator.t(), t_before);
  EXPECT_NE(r.status, Status::terminal_event);
  EXPECT_EQ(r.status, Status::tout_reached);
}

// ---- TSTOP reached a rounding beyond the end of the step ---------------------

// The integrator counts TSTOP as reached when it lies within 100 u (|t| +
// |h|) of the point the step reached: with TSTOP 16 units beyond the end of
// a step, tstop_reached returns t() = TSTOP although the step ends a
// rounding before it.
struct RoundedTstop {
  std::unique_ptr<Integrator> integrator;
  double end = 0.0;
};

RoundedTstop tstop_reached_by_rounding() {
  const dae::Options plain{.h0 = 1e-3};
  Integrator probe(decay(), 0.0, {1.0}, {-1.0}, plain);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(probe.step(10.0).status, Status::step_taken);
  double tstop = probe.t();
  for (int k = 0; k < 16; ++k) tstop = std::nextafter(tstop, 1.0e300);

  dae::Options options = plain;
  options.tstop = tstop;
  RoundedTstop r{std::make_unique<Integrator>(decay(), 0.0, std::vector<double>{1.0},
                                              std::vector<double>{-1.0}, options),
                 0.0};
  dae::Result result;
  do {
    result = r.integrator->step(tstop);
  } while (result.status == Status::step_taken);
  EXPECT_EQ(result.status, Status::tstop_reached);
  EXPECT_EQ(r.integrator->t(), tstop);
  r.end = r.integrator->last_step().end;
  EXPECT_LT(r.end, tstop) << "the step reached TSTOP itself: no rounding to test";
  return r;
}

// Units of the last place beyond `t`.
double ulps_beyond(double t, int n) {
  for (int k = 0; k < n; ++k) t = std::nextafter(t, 1.0e300);
  return t;
}

TEST(CppTstopReachedByRounding, AToutBehindTIsIllegalInput) {
  for (const bool move_tstop : {false, true}) {
    SCOPED_TRACE(move_tstop ? "TSTOP moved between the step's end and t()" : "TSTOP kept");
    RoundedTstop r = tstop_reached_by_rounding();
    Integrator& integrator = *r.integrator;
    ASSERT_LT(r.end, integrator.t());
    if (move_tstop) integrator.set_tstop(ulps_beyond(r.end, 8));
    const double t = integrator.t();
    const std::vector<double> y(integrator.y().begin(), integrator.y().end());
    // Behind t(), beyond the end of the step (and beyond a moved TSTOP).
    EXPECT_THROW(integrator.advance_to(ulps_beyond(r.end, 12)), dae::IllegalInput);
    EXPECT_EQ(integrator.t(), t);
    EXPECT_TRUE(cpp_test::same_bits(integrator.y(), y));
  }
}

// The rule itself, as the class presents it: t() is TSTOP, and the
// integration goes on from the end of the step, so the next step begins
// there, a rounding behind t().
TEST(CppTstopReachedByRounding, TheNextStepBeginsAtTheStepsEnd) {
  RoundedTstop r = tstop_reached_by_rounding();
  Integrator& integrator = *r.integrator;
  ASSERT_LT(r.end, integrator.t());
  const double tstop = integrator.t();
  integrator.set_tstop(std::nullopt);
  const dae::Result next = integrator.step(10.0);
  ASSERT_EQ(next.status, Status::step_taken);
  EXPECT_EQ(integrator.last_step().begin, r.end);
  EXPECT_GT(integrator.t(), tstop);
}

}  // namespace
