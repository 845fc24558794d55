// dae::Integrator's own behaviour over the calling protocol: continuing the
// integrator's 500-step calls, the step limit, single steps, interpolation
// in the last step, the stop point, raised tolerances, restart and moves.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "cpp_models.h"
#include "dae/integrator.hpp"
#include "records/console_capture.h"

namespace {

// y' = -k y with k read at each evaluation, so that a test can change it.
struct Decay {
  // The lambda from problem() captures this, so a Decay must outlive each integrator built on it
  // and stay at the same address. In return, an assignment to k takes effect at the next residual
  // evaluation.
  double k = 1.0;
  dae::Problem problem() {
    return [this](double, std::span<const double> y, std::span<const double> yp,
                  std::span<double> d) { d[0] = yp[0] + k * y[0]; };
  }
};

// The stiff Robertson problem, which needs thousands of steps to 4e10.
dae::Integrator robertson(dae::Options options = {.rtol = 1e-4, .atol = 1e-8}) {
  return dae::Integrator(cpp_test::robertson_problem(true), 0.0, cpp_test::robertson_y0,
                         cpp_test::robertson_yp0, options);
}

TEST(CppIntegrator, ContinuesPastTheIntegratorsFiveHundredSteps) {
  // With steps held to at most 1.0, reaching t = 1200 takes at least 1200 steps, so the call must
  // pass the 500-step mark twice, at 500 and at 1000.
  dae::Integrator integrator = robertson({.rtol = 1e-4, .atol = 1e-8, .hmax = 1.0});
  dae::records::testing::ConsoleCapture console;
  const dae::Result r = integrator.advance_to(1200.0);
  EXPECT_EQ(r.status, dae::Status::tout_reached);
  EXPECT_EQ(r.t, 1200.0);
  EXPECT_GE(integrator.statistics().steps, 1200);
  EXPECT_EQ(r.messages, "");  // the 500-step returns were continued, not reported
  EXPECT_EQ(console.bytes(), "");
}

TEST(CppIntegrator, StepLimitEndsAfterExactlyThatManySteps) {
  // The limit counts the steps of one call, not of the whole integration: the second call below
  // gets 30 steps of its own and brings the total to 60.
  dae::Integrator integrator = robertson({.rtol = 1e-4, .atol = 1e-8, .max_steps = 30});
  const dae::Result first = integrator.advance_to(4.0e10);
  EXPECT_EQ(first.status, dae::Status::too_many_steps);
  EXPECT_EQ(integrator.statistics().steps, 30);
  // On this status the result stands at the end of the last step, far short of TOUT.
  EXPECT_EQ(first.t, integrator.last_step().end);
  const dae::Result second = integrator.advance_to(4.0e10);
  EXPECT_EQ(second.status, dae::Status::too_many_steps);
  EXPECT_EQ(integrator.statistics().steps, 60);
}

TEST(CppIntegrator, StepTakesOneStepAndEndsAtItsEnd) {
  dae::Integrator integrator = robertson();
  double previous = 0.0;
  for (int k = 1; k <= 20; ++k) {
    const dae::Result r = integrator.step(1.0e5);
    ASSERT_EQ(r.status, dae::Status::step_taken);
    EXPECT_EQ(integrator.statistics().steps, k);
    EXPECT_GT(r.t, previous);
    EXPECT_EQ(r.t, integrator.last_step().end);
    previous = r.t;
  }
  // Here step() gets no target and the options set no tstop. The temporary Decay lives to the end
  // of the full expression, long enough for the captured pointer.
  EXPECT_THROW(dae::Integrator(Decay{}.problem(), 0.0, {1.0}, {-1.0}).step(), std::logic_error);
}

TEST(CppIntegrator, ValueAtIsTheInterpolationTheIntegratorReturnsAtTout) {
  // Two identical problems: one returns at TOUT by itself, the other stops
  // at the end of the step that passes TOUT and is asked for TOUT.
  dae::Integrator at_tout = robertson();
  dae::Integrator stepped = robertson();
  const double tout = 0.37;
  ASSERT_EQ(at_tout.advance_to(tout).status, dae::Status::tout_reached);
  // The body is empty because the condition itself takes the step. The target 10.0 lies far beyond
  // tout, so the loop ends at the first natural step end at or past 0.37.
  while (stepped.step(10.0).t < tout) {
  }
  const dae::StepInterval step = stepped.last_step();
  // The comparison needs tout strictly inside the step; a step that ended exactly on it would not
  // exercise the interpolation.
  ASSERT_LT(step.begin, tout);
  ASSERT_GT(step.end, tout);
  const dae::State state = stepped.value_at(tout);
  // Bits are compared, not values within a tolerance: both integrators took the same steps, so the
  // same interpolation must give the same rounding.
  EXPECT_TRUE(cpp_test::same_bits(state.y, at_tout.y()));
  EXPECT_TRUE(cpp_test::same_bits(state.yprime, at_tout.yprime()));
  // At the end of the step, the step's own solution (the history holds it
  // as a sum of its own, equal to rounding).
  const dae::State end = stepped.value_at(step.end);
  for (std::size_t i = 0; i < end.y.size(); ++i) {
    // The bound is mixed: for a component near 1 it is about 1.1e-14, while for one near 1e-5 the
    // relative part is only 1e-19 and the absolute 1e-15 decides.
    EXPECT_NEAR(end.y[i], stepped.y()[i], 1e-15 + 1e-14 * std::fabs(stepped.y()[i]));
  }

  EXPECT_THROW(stepped.value_at(step.end * 1.01), std::out_of_range);
  // This relies on begin being above zero, since 0 * 0.99 would be the begin itself and not a
  // point before it.
  EXPECT_THROW(stepped.value_at(step.begin * 0.99), std::out_of_range);
  EXPECT_THROW(dae::Integrator(Decay{}.problem(), 0.0, {1.0}, {-1.0}).value_at(0.0),
               std::logic_error);
}

TEST(CppIntegrator, StopPointIsReachedAndCanBeMoved) {
  Decay decay;
  dae::Integrator integrator(decay.problem(), 0.0, {1.0}, {-1.0},
                             {.rtol = 1e-8, .atol = 1e-10, .tstop = 2.0});
  EXPECT_EQ(integrator.advance_to(1.0).status, dae::Status::tout_reached);
  const dae::Result at_stop = integrator.advance_to(2.0);
  // TOUT and the stop point coincide at 2.0, so either status is a correct answer.
  EXPECT_TRUE(at_stop.status == dae::Status::tstop_reached ||
              at_stop.status == dae::Status::tout_reached);
  EXPECT_EQ(integrator.t(), 2.0);
  // The step may pass the stop point by rounding only, here by no more than 2e-12.
  EXPECT_LE(integrator.last_step().end, 2.0 * (1.0 + 1e-12));
  // The stop point has to go first, because the next target, 3.0, lies beyond it.
  integrator.set_tstop(std::nullopt);
  EXPECT_EQ(integrator.advance_to(3.0).status, dae::Status::tout_reached);
  EXPECT_NEAR(integrator.y()[0], std::exp(-3.0), 1e-7);
}

TEST(CppIntegrator, RaisedTolerancesAreReportedAndTheIntegrationGoesOn) {
  Decay decay;
  // A relative tolerance of 1e-20 is far below the spacing of doubles, about 2.2e-16, so no step
  // can meet it.
  dae::Integrator integrator(decay.problem(), 0.0, {1.0}, {-1.0}, {.rtol = 1e-20, .atol = 1e-20});
  const dae::Result r = integrator.advance_to(1.0);
  ASSERT_EQ(r.status, dae::Status::too_much_accuracy);
  // 45 is the length of the expected text; change the two together.
  EXPECT_EQ(r.messages.substr(0, 45), "DAE--  AT T (=R1) TOO MUCH ACCURACY REQUESTED");
  // The raised values are kept in the integrator's own options, which is why the same call
  // succeeds below without the test changing anything.
  EXPECT_GT(integrator.options().rtol.values()[0], 1e-20);
  EXPECT_GT(integrator.options().atol.values()[0], 1e-20);
  EXPECT_EQ(integrator.advance_to(1.0).status, dae::Status::tout_reached);
  EXPECT_NEAR(integrator.y()[0], std::exp(-1.0), 1e-12);
}

TEST(CppIntegrator, RestartAfterTheProblemChanges) {
  Decay decay;
  dae::Integrator integrator(decay.problem(), 0.0, {1.0}, {-1.0}, {.rtol = 1e-9, .atol = 1e-12});
  ASSERT_EQ(integrator.advance_to(1.0).status, dae::Status::tout_reached);
  // Saved now because restart() sets the step count back to zero.
  const std::int64_t steps_before = integrator.statistics().steps;
  // The rate jumps: y' = -3 y from t = 1 on, with the derivative to match.
  decay.k = 3.0;
  const double y1 = integrator.y()[0];
  // The new y' must satisfy the residual yp + k y = 0 with the new rate, hence -3 y1; k is
  // therefore changed before the restart.
  integrator.restart(1.0, {y1}, {-3.0 * y1});
  EXPECT_EQ(integrator.statistics().steps, 0);
  ASSERT_EQ(integrator.advance_to(2.0).status, dae::Status::tout_reached);
  EXPECT_NEAR(integrator.y()[0], std::exp(-1.0) * std::exp(-3.0), 1e-9);
  EXPECT_GT(steps_before, 0);

  // restart() starts again from where the integrator stands.
  integrator.restart();
  EXPECT_EQ(integrator.t(), 2.0);
  ASSERT_EQ(integrator.advance_to(2.5).status, dae::Status::tout_reached);
  // The rate 3 has acted from t = 1 to 2.5, which gives the exponent 3 * 1.5 = 4.5 on top of the
  // first unit of time at rate 1.
  EXPECT_NEAR(integrator.y()[0], std::exp(-1.0) * std::exp(-4.5), 1e-9);
}

TEST(CppIntegrator, AMovedIntegratorGoesOnAsIfUnmoved) {
  dae::Integrator unmoved = robertson();
  dae::Integrator original = robertson();
  ASSERT_EQ(unmoved.advance_to(1.0).status, dae::Status::tout_reached);
  ASSERT_EQ(original.advance_to(1.0).status, dae::Status::tout_reached);
  // The moves come in mid-integration, at t = 1, so the step history has to travel along.
  // Construction and assignment onto an already built integrator are both covered.
  dae::Integrator moved(std::move(original));
  dae::Integrator assigned = robertson();
  assigned = std::move(moved);
  ASSERT_EQ(unmoved.advance_to(1.0e4).status, dae::Status::tout_reached);
  ASSERT_EQ(assigned.advance_to(1.0e4).status, dae::Status::tout_reached);
  EXPECT_TRUE(cpp_test::same_bits(assigned.y(), unmoved.y()));
  EXPECT_EQ(assigned.statistics().steps, unmoved.statistics().steps);
}

TEST(CppIntegrator, ReturnEveryStepReturnsAtEachStepUntilTout) {
  dae::Integrator integrator = robertson({.rtol = 1e-4, .atol = 1e-8, .return_every_step = true});
  int returns = 0;
  dae::Result r;
  do {
    r = integrator.advance_to(1.0);
    ++returns;
    // This holds for the final return too: the step that reaches or passes TOUT comes back once,
    // as tout_reached and not as step_taken first.
    EXPECT_EQ(integrator.statistics().steps, returns);
  } while (r.status == dae::Status::step_taken);
  EXPECT_EQ(r.status, dae::Status::tout_reached);
  EXPECT_EQ(returns, integrator.statistics().steps);
}

}  // namespace

namespace {

// y' = -y whose residual refuses to be evaluated beyond `stop_beyond`.
struct Refusing {
  double stop_beyond = 1.0e300;
  dae::Problem problem() {
    return [this](double t, std::span<const double> y, std::span<const double> yp,
                  std::span<double> d) {
      // Returns before d is written, so a refused evaluation leaves no residual values behind.
      if (t > stop_beyond) return dae::ResidualStatus::stop;
      d[0] = yp[0] + y[0];
      return dae::ResidualStatus::ok;
    };
  }
};

TEST(CppIntegrator, CallingAgainAfterAFailureContinuesFromWhereItStopped) {
  Refusing model{1.0};
  dae::Integrator integrator(model.problem(), 0.0, {1.0}, {-1.0}, {.rtol = 1e-9, .atol = 1e-12});
  const dae::Result failed = integrator.advance_to(3.0);
  ASSERT_EQ(failed.status, dae::Status::stopped_by_residual);
  const std::int64_t steps = integrator.statistics().steps;
  // Without a step taken before the failure, the later comparison of step counts would show
  // nothing.
  ASSERT_GT(steps, 0);
  model.stop_beyond = 1.0e300;
  const dae::Result r = integrator.advance_to(3.0);
  EXPECT_EQ(r.status, dae::Status::tout_reached);
  EXPECT_EQ(r.messages, "");
  EXPECT_GT(integrator.statistics().steps, steps);  // continued, not started again
  EXPECT_NEAR(integrator.y()[0], std::exp(-3.0), 1e-8);
}

TEST(CppIntegrator, CallingAgainAfterAFailedStartStartsAgain) {
  Refusing model{-1.0};  // refuses even the first evaluation
  // The given y' = 0 does not fit y = 1, where the residual would be 1. The integrator has to find
  // y' = -1 itself, and that needs the residual the model refuses.
  dae::Integrator integrator(model.problem(), 0.0, {1.0}, {0.0},
                             {.rtol = 1e-9, .atol = 1e-12, .compute_initial_yprime = true});
  ASSERT_EQ(integrator.advance_to(1.0).status, dae::Status::initial_yprime_failed);
  model.stop_beyond = 1.0e300;
  // No restart() is called in between: the failed start leaves the integrator able to begin again
  // by itself.
  EXPECT_EQ(integrator.advance_to(1.0).status, dae::Status::tout_reached);
  EXPECT_NEAR(integrator.y()[0], std::exp(-1.0), 1e-8);
}

}  // namespace
