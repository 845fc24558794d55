// The rules of the robust method through dae_integrate_ext: the checks of
// their fields and storage, adaptive difference increments (lost increments,
// a perturbed point the residual refuses), the hold after an error-test
// failure at order 1, the rate measured at roundoff, the propagated error
// estimate, and the C helper of the preset.  (With every rule off nothing
// changes: integrate_trace_test.)

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "dae/dae.h"
#include "integrate_fixture.h"

namespace {

using dae_test::ConsoleCapture;
using dae_test::Problem;

// The textbook Robertson problem with the mass balance as third equation.
void robertson(const double*, const double* y, const double* yp, double* delta, int32_t*,
               double*, int32_t*) {
  delta[0] = yp[0] + 0.04 * y[0] - 1.0e4 * y[1] * y[2];
  delta[1] = yp[1] - 0.04 * y[0] + 1.0e4 * y[1] * y[2] + 3.0e7 * y[1] * y[1];
  delta[2] = y[0] + y[1] + y[2] - 1.0;
}

// scipy.integrate.solve_ivp, Radau, rtol 1e-12, on the equivalent ODE.
constexpr double robertson_4e10[3] = {5.208345176797e-08, 2.083338177925e-13,
                                      9.999999479163e-01};

// A problem with its extension storage.
struct Robust {
  Problem p;
  std::vector<double> work;
  dae_extensions e = dae_extensions_default();

  Robust(Problem problem) : p(std::move(problem)) {  // NOLINT
    work.assign(static_cast<std::size_t>(dae_extensions_work_length(p.neq)), -7.0);
    e.work = work.data();
    e.work_length = static_cast<int64_t>(work.size());
    p.use_extensions = true;
    p.extensions_or_null = &e;
  }
  // dae_integrate_ext to tout, continuing its 500-step calls.
  int32_t run_to(double tout) {
    int32_t idid = 0;
    do {
      idid = p.call(tout);
      if (idid == DAE_IDID_TOO_MANY_STEPS) p.info_at(DAE_INFO_START) = 1;
    } while (idid == DAE_IDID_TOO_MANY_STEPS);
    return idid;
  }
};

Problem robertson_problem() {
  Problem p(3, robertson);
  p.y = {1.0, 0.0, 0.0};
  p.yprime = {-0.04, 0.04, 0.0};
  p.set_tolerances(1.0e-6, 1.0e-10);
  p.size_workspace();
  return p;
}

TEST(RobustRules, StorageAndFlagsAreChecked) {
  ConsoleCapture console;
  {
    Robust r(robertson_problem());
    r.e.adaptive_increments = 1;
    r.e.work = nullptr;  // a rule with state but no storage
    EXPECT_EQ(r.p.call(0.4), DAE_IDID_ILLEGAL_INPUT);
  }
  {
    Robust r(robertson_problem());
    r.e.order_one_hold = 1;
    r.e.work_length = dae_extensions_work_length(3) - 1;
    EXPECT_EQ(r.p.call(0.4), DAE_IDID_ILLEGAL_INPUT);
  }
  {
    Robust r(robertson_problem());
    r.e.roundoff_rate = 2;
    EXPECT_EQ(r.p.call(0.4), DAE_IDID_ILLEGAL_INPUT);
  }
  {
    // Rules without state need no storage.
    Robust r(robertson_problem());
    r.e.work = nullptr;
    r.e.work_length = 0;
    r.e.strict_first_correction = 1;
    r.e.roundoff_rate = 1;
    EXPECT_NE(r.p.call(1.0e-3), DAE_IDID_ILLEGAL_INPUT);
  }
  EXPECT_EQ(dae_extensions_work_length(0), -1);
  EXPECT_EQ(dae_extensions_work_length(10), 34);
}

TEST(RobustRules, ThePresetHelperSetsTheRulesAndNothingElse) {
  dae_extensions e = dae_extensions_default();
  e.max_steps_per_call = 77;
  dae_extensions_robust(&e);
  EXPECT_EQ(e.hmin_rule, DAE_HMIN_CURRENT_T);
  EXPECT_EQ(e.order_one_hold, 1);
  EXPECT_EQ(e.strict_first_correction, 1);
  EXPECT_EQ(e.roundoff_rate, 1);
  EXPECT_EQ(e.adaptive_increments, 1);
  EXPECT_EQ(e.propagated_error, 0);
  EXPECT_EQ(e.increment_floor, 0);
  EXPECT_EQ(e.max_steps_per_call, 77);
  EXPECT_EQ(e.work, nullptr);
}

// The increments of y2 and y3 at 0, sqrt(u) times their weights, are lost
// against y1 = 1 in the mass balance; classic fails at once (integrate_
// extensions_test), the adaptive increments find the lost differences.
TEST(AdaptiveIncrements, TheTextbookRobertsonReachesFourTimesTenToTheTen) {
  Robust r(robertson_problem());
  r.e.adaptive_increments = 1;
  ConsoleCapture console;
  for (double tout = 0.4; tout < 5.0e10; tout *= 10.0) {
    ASSERT_EQ(r.run_to(tout), DAE_IDID_TOUT_REACHED) << tout;
  }
  // y1 ~ 5e-8 is below ATOL = 1e-10 / RTOL: a few parts in 10^3 of it are
  // within the tolerances.
  EXPECT_LT(std::fabs(r.p.y[0] - robertson_4e10[0]) / robertson_4e10[0], 5.0e-3);
  EXPECT_LT(std::fabs(r.p.y[2] - robertson_4e10[2]) / robertson_4e10[2], 1.0e-6);
  RecordProperty("y1_relative_error", std::to_string(std::fabs(r.p.y[0] - robertson_4e10[0]) / robertson_4e10[0]));
  // The factors are kept in the caller's storage: some column needed one.
  bool raised = false;
  for (int i = 0; i < 3; ++i) raised = raised || r.work[4 + i] > 1.0;
  EXPECT_TRUE(raised);
}

// y1' = -y1, y2' = -y2 with y2 starting at 1e-30: the residual refuses a
// negative y2 (outside the model's domain).  The fixed increment of y2 is
// sqrt(u) WT_2 ~ 1.5e-14 in the direction of h y2' < 0, so every matrix by
// differences asks for a y2 below 0 and the integration ends with IRES = -1
// repeatedly; the adaptive increments retry that column with the opposite
// sign.
void guarded_decay(const double*, const double* y, const double* yp, double* delta,
                   int32_t* ires, double*, int32_t*) {
  if (y[1] < 0.0) {
    *ires = -1;
    return;
  }
  delta[0] = yp[0] + y[0];
  delta[1] = yp[1] + y[1];
}

Problem guarded_problem() {
  Problem p(2, guarded_decay);
  p.y = {1.0, 1.0e-30};
  p.yprime = {-1.0, -1.0e-30};
  p.set_tolerances(1.0e-6, 1.0e-6);
  p.size_workspace();
  return p;
}

TEST(AdaptiveIncrements, ARefusedPerturbationIsRetriedWithTheOppositeSign) {
  ConsoleCapture console;
  Problem classic = guarded_problem();
  EXPECT_EQ(classic.call(1.0), DAE_IDID_IRES_MINUS_ONE);

  Robust r(guarded_problem());
  r.e.adaptive_increments = 1;
  ASSERT_EQ(r.run_to(1.0), DAE_IDID_TOUT_REACHED);
  EXPECT_NEAR(r.p.y[0], std::exp(-1.0), 1.0e-4);
}

// After an error-test failure at order 1 the next two steps are not longer
// than the one that passed, so that three steps of one size let the order
// rise.  y' = 1 for t >= 0.5, 0 before: the solution is constant, the
// step size doubles at order 1 until a step crosses the jump and fails its
// error test; the step that passes has an estimate far below 1, and by
// default the next step is twice as long (and fails again).
void jump(const double* t, const double*, const double* yp, double* delta, int32_t*, double*,
          int32_t*) {
  delta[0] = yp[0] - (*t >= 0.5 ? 1.0 : 0.0);
}

struct StepRecord {
  double h;
  int32_t order;
  int32_t error_test_failures;
};

TEST(OrderOneHold, HoldsTheStepSizeForTwoStepsAfterAFailureAtOrderOne) {
  ConsoleCapture console;
  for (const int32_t hold : {0, 1}) {
    SCOPED_TRACE(hold);
    Problem p(1, jump);
    p.y = {0.0};
    p.yprime = {0.0};
    p.size_workspace();
    Robust r(std::move(p));
    r.e.order_one_hold = hold;
    r.p.info_at(DAE_INFO_EVERY_STEP) = 1;
    std::vector<StepRecord> steps;
    for (int guard = 0; guard < 3000; ++guard) {
      const int32_t idid = r.p.call(1.0);
      ASSERT_GT(idid, 0);
      steps.push_back({r.p.rwork_at(DAE_RWORK_H_OLD), r.p.iwork_at(DAE_IWORK_LAST_ORDER),
                       r.p.iwork_at(DAE_IWORK_ERROR_TEST_FAILURES)});
      if (idid == DAE_IDID_TOUT_REACHED) break;
    }
    // The first step that failed its error test before it passed.
    std::size_t i = 0;
    while (i + 2 < steps.size() && !(steps[i].error_test_failures > 0)) ++i;
    ASSERT_LT(i + 2, steps.size());
    ASSERT_EQ(steps[i].order, 1);
    if (hold == 1) {
      EXPECT_EQ(steps[i + 1].h, steps[i].h);
      EXPECT_EQ(steps[i + 2].h, steps[i].h);
    } else {
      EXPECT_EQ(steps[i + 1].h, 2.0 * steps[i].h);
    }
  }
}

// The heat equation with its exact Jacobian is linear: the second Newton
// correction is at the roundoff level and by default measures no rate, so
// every step takes two iterations; the rule keeps the rate it sees.
TEST(RoundoffRate, TheHeatEquationWithItsJacobianNeedsFewerResiduals) {
  auto make = [](bool jacobian) {
    Problem p(8, dae_test::heat_residual, jacobian ? dae_test::heat_dense_jacobian : nullptr);
    p.info_at(DAE_INFO_USER_JACOBIAN) = jacobian ? 1 : 0;
    p.size_workspace();
    dae_test::setup_heat(p, 8);
    return p;
  };
  ConsoleCapture console;
  int32_t residuals[3] = {};
  for (int c = 0; c < 3; ++c) {
    Robust r(make(c != 2));
    r.e.roundoff_rate = c == 1 ? 1 : 0;
    ASSERT_EQ(r.run_to(0.5), DAE_IDID_TOUT_REACHED);
    residuals[c] = r.p.iwork_at(DAE_IWORK_RESIDUAL_COUNT);
    std::vector<double> exact(8);
    for (int i = 0; i < 8; ++i) exact[static_cast<std::size_t>(i)] = dae_test::heat_exact(8, i, 0.5);
    EXPECT_LT(dae_test::scaled_error(r.p.y, exact, 1.0e-6, 1.0e-6), 20.0);
  }
  RecordProperty("residuals_jacobian", residuals[0]);
  RecordProperty("residuals_jacobian_rule", residuals[1]);
  RecordProperty("residuals_differences", residuals[2]);
  EXPECT_LT(residuals[1], residuals[0]);
  EXPECT_LE(residuals[1], residuals[2] + residuals[2] / 10);
}

// For y' = -diag(1, 30) y the corrector's response to an error v is
// (I + J / c)^-1 v, no larger than v: the propagated estimate changes no
// step and costs one residual per error test.
TEST(PropagatedError, AnOdeWhoseResponseIsSmallerChangesOnlyTheResidualCount) {
  auto make = [] {
    Problem p(2, [](const double*, const double* y, const double* yp, double* delta, int32_t*,
                    double*, int32_t*) {
      delta[0] = yp[0] + y[0];
      delta[1] = yp[1] + 30.0 * y[1];
    });
    p.y = {1.0, 1.0};
    p.yprime = {-1.0, -30.0};
    p.size_workspace();
    return p;
  };
  ConsoleCapture console;
  Robust classic(make());
  Robust propagated(make());
  propagated.e.propagated_error = 1;
  ASSERT_EQ(classic.run_to(2.0), DAE_IDID_TOUT_REACHED);
  ASSERT_EQ(propagated.run_to(2.0), DAE_IDID_TOUT_REACHED);
  EXPECT_TRUE(dae_test::same_bits(classic.p.y, propagated.p.y));
  const int32_t steps = classic.p.iwork_at(DAE_IWORK_STEP_COUNT);
  const int32_t tests = steps + classic.p.iwork_at(DAE_IWORK_ERROR_TEST_FAILURES);
  EXPECT_EQ(propagated.p.iwork_at(DAE_IWORK_STEP_COUNT), steps);
  EXPECT_EQ(propagated.p.iwork_at(DAE_IWORK_RESIDUAL_COUNT),
            classic.p.iwork_at(DAE_IWORK_RESIDUAL_COUNT) + tests);
}

// The preset through the C helper: one call to 4e10.
TEST(RobustPreset, TheTextbookRobertsonInOneCall) {
  Robust r(robertson_problem());
  dae_extensions_robust(&r.e);
  ConsoleCapture console;
  ASSERT_EQ(r.run_to(4.0e10), DAE_IDID_TOUT_REACHED);
  // y1 ~ 5e-8 is below ATOL = 1e-10 / RTOL: a few parts in 10^3 of it are
  // within the tolerances.
  EXPECT_LT(std::fabs(r.p.y[0] - robertson_4e10[0]) / robertson_4e10[0], 5.0e-3);
  EXPECT_LT(std::fabs(r.p.y[2] - robertson_4e10[2]) / robertson_4e10[2], 1.0e-6);
  RecordProperty("y1_relative_error", std::to_string(std::fabs(r.p.y[0] - robertson_4e10[0]) / robertson_4e10[0]));
  RecordProperty("steps", r.p.iwork_at(DAE_IWORK_STEP_COUNT));
}

}  // namespace
