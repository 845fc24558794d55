// The state that one step leaves in IWORK and RWORK, seen step by step
// through returns after every step: the first step of a problem, the
// start-up phase and a maximum order of 1.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "core/routines.h"
#include "integrate_fixture.h"

namespace {

using dae_test::Problem;

// y' = -y from y = 1, returning after every step, starting with h = H0.
Problem every_step_decay(double h0, double tol) {
  Problem p(1, dae_test::decay_residual);
  p.user_reals[0] = -1.0;
  p.user_ints[0] = 1;
  p.y[0] = 1.0;
  p.yprime[0] = -1.0;
  p.set_tolerances(tol, tol);
  p.info_at(DAE_INFO_EVERY_STEP) = 1;
  p.info_at(DAE_INFO_USE_H0) = 1;
  p.size_workspace();
  p.rwork_at(DAE_RWORK_H) = h0;
  return p;
}

TEST(FirstStep, BackwardEulerAtOrderOneThenOrderTwoWithTwiceTheStep) {
  const double h0 = 1.0e-3;
  Problem p = every_step_decay(h0, 1.0e-6);
  ASSERT_EQ(p.call(1.0), DAE_IDID_STEP_TAKEN);

  EXPECT_EQ(p.t, h0);
  EXPECT_EQ(p.info_at(DAE_INFO_START), 1);
  EXPECT_EQ(p.iwork_at(DAE_IWORK_STEP_COUNT), 1);
  EXPECT_EQ(p.iwork_at(DAE_IWORK_LAST_ORDER), 1);
  EXPECT_EQ(p.iwork_at(DAE_IWORK_ORDER), 2);
  EXPECT_EQ(p.iwork_at(DAE_IWORK_PHASE), 0);
  EXPECT_EQ(p.iwork_at(DAE_IWORK_JACOBIAN_COUNT), 1);
  EXPECT_EQ(p.iwork_at(DAE_IWORK_ERROR_TEST_FAILURES), 0);
  EXPECT_EQ(p.iwork_at(DAE_IWORK_CONVERGENCE_FAILURES), 0);
  EXPECT_EQ(p.rwork_at(DAE_RWORK_H_OLD), h0);
  EXPECT_EQ(p.rwork_at(DAE_RWORK_H), 2.0 * h0);
  EXPECT_EQ(p.rwork_at(DAE_RWORK_JAC_COEF), 1.0 / h0);
  EXPECT_EQ(p.rwork_at(DAE_RWORK_CURRENT_T), h0);
  // One backward Euler step of y' = -y: y1 = y0 / (1 + h), y1' = -y1.
  const double y1 = 1.0 / (1.0 + h0);
  EXPECT_NEAR(p.y[0], y1, 1.0e-12);
  EXPECT_NEAR(p.yprime[0], -y1, 1.0e-9);
}

TEST(StartUp, OrderRisesByOneAndStepDoublesUntilTheFirstChoice) {
  Problem p = every_step_decay(1.0e-6, 1.0e-4);
  int32_t previous_order = 1;
  double previous_h = 1.0e-6;
  int startup_steps = 0;
  for (int n = 0; n < 40; ++n) {
    ASSERT_EQ(p.call(10.0), DAE_IDID_STEP_TAKEN);
    // The step just taken used the order and size proposed by the one before.
    EXPECT_EQ(p.iwork_at(DAE_IWORK_LAST_ORDER), previous_order);
    EXPECT_EQ(p.rwork_at(DAE_RWORK_H_OLD), previous_h);
    if (p.iwork_at(DAE_IWORK_PHASE) == 1) break;
    ++startup_steps;
    EXPECT_EQ(p.iwork_at(DAE_IWORK_ORDER), previous_order + 1);
    EXPECT_EQ(p.rwork_at(DAE_RWORK_H), 2.0 * previous_h);
    previous_order = p.iwork_at(DAE_IWORK_ORDER);
    previous_h = p.rwork_at(DAE_RWORK_H);
  }
  // A tiny first step on a smooth problem leaves the start-up phase only at
  // the maximum order or when a lower order is proposed.
  EXPECT_GE(startup_steps, 2);
  EXPECT_EQ(p.iwork_at(DAE_IWORK_PHASE), 1);
}

TEST(MaximumOrderOne, NormalPhaseAfterTheFirstSuccessAndOrderOneThroughout) {
  Problem p = every_step_decay(1.0e-3, 1.0e-5);
  p.info_at(DAE_INFO_USE_MAXORD) = 1;
  p.maxord = 1;
  const double h0 = p.rwork_at(DAE_RWORK_H);
  p.size_workspace();
  p.rwork_at(DAE_RWORK_H) = h0;

  ASSERT_EQ(p.call(1.0), DAE_IDID_STEP_TAKEN);
  EXPECT_EQ(p.iwork_at(DAE_IWORK_PHASE), 1);
  for (int n = 0; n < 30 && p.idid == DAE_IDID_STEP_TAKEN; ++n) {
    EXPECT_EQ(p.iwork_at(DAE_IWORK_ORDER), 1);
    EXPECT_EQ(p.iwork_at(DAE_IWORK_LAST_ORDER), 1);
    p.call(1.0);
  }
}

}  // namespace

namespace {

// G = y' - 2 with its exact iteration matrix PD = jac_coef.
void constant_slope(const double*, const double*, const double* yp, double* delta, int32_t*,
                    double*, int32_t*) {
  delta[0] = yp[0] - 2.0;
}
void constant_slope_jacobian(const double*, const double*, const double*, double* pd,
                             const double* jac_coef, double*, int32_t*) {
  pd[0] = *jac_coef;
}

// Everything dae_step reads and writes, for one equation and MAXORD = 5:
// RWORK holds 40 fixed slots, delta, error_acc, WT, the six history columns
// and the 1 x 1 matrix.
struct OneEquationStep {
  double t = 0.0;
  double y[1] = {0.0};
  double yprime[1] = {0.0};
  int32_t neq = 1;
  double h = 1.0;
  double hmin = 0.0;
  int32_t idid = 0;
  int32_t info[11] = {};
  double user_reals[1] = {0.0};
  int32_t user_ints[1] = {0};
  double rwork[50] = {};
  int32_t iwork[21] = {};
  dae::Workspace ws{1, info, rwork, iwork};
  dae::Callbacks cb{constant_slope, constant_slope_jacobian, user_reals, user_ints};

  OneEquationStep() {
    iwork[DAE_IWORK_MAXORD - 1] = 5;
    iwork[DAE_IWORK_MATRIX_TYPE - 1] = DAE_MATRIX_DENSE_USER;
    iwork[DAE_IWORK_MATRIX_SIZE - 1] = 1;
    rwork[DAE_RWORK_UNIT_ROUNDOFF - 1] = std::ldexp(1.0, -52);
    ws.place_vectors();
    ws.wt()[0] = 1.0;
  }
  void take() { dae_step(ws, cb, t, y, yprime, h, hmin, idid); }
  double& wt() { return ws.wt()[0]; }
  double diff_table(int32_t j) { return ws.phi(j)[0]; }
  double h_old() { return ws.h_old(); }
};

// From y = 0, y' = 0 with h = 1 the corrector moves y to 2 exactly, so the
// first step's error test compares err_const * |2| / WT = 1 / WT with 1.
struct ErrorTestCase {
  const char* name;
  double wt;
  int32_t error_test_failures;
};

class ErrorTestBoundary : public ::testing::TestWithParam<ErrorTestCase> {};

TEST_P(ErrorTestBoundary, ExactlyOnePassesAndAboveFails) {
  OneEquationStep s;
  s.wt() = GetParam().wt;
  s.take();
  ASSERT_EQ(s.idid, 1);
  EXPECT_EQ(s.iwork[DAE_IWORK_ERROR_TEST_FAILURES - 1], GetParam().error_test_failures);
  if (GetParam().error_test_failures == 0) {
    EXPECT_EQ(s.t, 1.0);
    EXPECT_EQ(s.y[0], 2.0);
    EXPECT_EQ(s.yprime[0], 2.0);
    EXPECT_EQ(s.diff_table(1), 2.0);  // the history ends at the new solution
  } else {
    EXPECT_LT(s.h_old(), 1.0);  // the step was retried with a smaller h
  }
}

INSTANTIATE_TEST_SUITE_P(
    FirstStep, ErrorTestBoundary,
    ::testing::Values(ErrorTestCase{"exactly_one", 1.0, 0},
                      ErrorTestCase{"just_above_one", std::nextafter(1.0, 0.0), 1},
                      ErrorTestCase{"well_below_one", 2.0, 0}),
    [](const ::testing::TestParamInfo<ErrorTestCase>& info) { return info.param.name; });

}  // namespace
