// Run-time failures of dae_integrate: each result code from -1 to -12,
// provoked by a small problem made to fail that way, with its messages, the
// state it leaves for a continuation, and INFO(1) = -1.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "integrate_fixture.h"

namespace {

using dae_test::ConsoleCapture;
using dae_test::message;
using dae_test::Problem;
using dae_test::real_line;
using dae_test::Snapshot;
using Lines = std::vector<std::string>;

const double u = std::ldexp(1.0, -52);

// The state every run-time error leaves: INFO(1) = -1, T = current_t.
void expect_error_state(Problem& p) {
  EXPECT_EQ(p.info_at(DAE_INFO_START), -1);
  EXPECT_EQ(p.t, p.rwork_at(DAE_RWORK_CURRENT_T));
}

// Lines of a step failure: the first message with current_t and H, then the
// text lines that follow it.
Lines step_failure_lines(int first, std::initializer_list<int> rest, const Problem& p) {
  Lines lines{message(first), real_line(p.t, p.rwork[DAE_RWORK_H - 1])};
  for (const int m : rest) lines.push_back(message(m));
  return lines;
}

// ---- -1: too many steps, and the continuation -----------------------------------

// y1' = y2, y2' = -w^2 y1: a fast oscillation over a long interval takes
// far more than 500 steps.
void oscillator_residual(const double*, const double* y, const double* yp, double* delta,
                         int32_t*, double* user_reals, int32_t*) {
  const double w = user_reals[0];
  delta[0] = yp[0] - y[1];
  delta[1] = yp[1] + w * w * y[0];
}

TEST(TooManySteps, FiveHundredStepsPerCallAndContinuation) {
  Problem p(2, oscillator_residual);
  p.user_reals[0] = 50.0;
  p.y = {1.0, 0.0};
  p.yprime = {0.0, -2500.0};
  p.set_tolerances(1.0e-8, 1.0e-8);
  p.size_workspace();
  ConsoleCapture console;
  double previous_t = p.t;
  for (int call = 1; call <= 3; ++call) {
    ASSERT_EQ(p.call(1000.0), DAE_IDID_TOO_MANY_STEPS) << "call " << call;
    EXPECT_EQ(p.iwork_at(DAE_IWORK_STEP_COUNT), 500 * call);
    EXPECT_GT(p.t, previous_t);
    EXPECT_LT(p.t, 1000.0);
    expect_error_state(p);
    EXPECT_EQ(console.take(), (Lines{message(610), real_line(p.t), message(611)}));
    // Y belongs to T: still on the oscillation of amplitude 1.
    EXPECT_NEAR(p.y[0], std::cos(50.0 * p.t), 1.0e-3);
    previous_t = p.t;
    p.info_at(DAE_INFO_START) = 1;  // go on: 500 more steps are allowed
  }
}

// ---- -2: too much accuracy -------------------------------------------------------

TEST(TooMuchAccuracy, TolerancesRaisedBeforeTheFirstStep) {
  Problem p(1, dae_test::decay_residual);
  p.user_reals[0] = -1.0;
  p.user_ints[0] = 1;
  p.y[0] = 1.0;
  p.yprime[0] = -1.0;
  // Scalar tolerances: only element 1 is read and raised.
  p.rtol = {1.0e-20, 7.0};
  p.atol = {1.0e-20, 8.0};
  p.size_workspace();
  ConsoleCapture console;
  ASSERT_EQ(p.call(1.0), DAE_IDID_TOO_MUCH_ACCURACY);
  EXPECT_EQ(console.take(), (Lines{message(620), real_line(0.0), message(621), message(622)}));
  EXPECT_EQ(p.t, 0.0);
  EXPECT_EQ(p.y[0], 1.0);
  expect_error_state(p);
  EXPECT_EQ(p.iwork_at(DAE_IWORK_STEP_COUNT), 0);
  // r = 100 u ||Y||, with WT = 2e-20 and so ||Y|| = 1 / 2e-20.
  const double r = 1.0 / (1.0e-20 * 1.0 + 1.0e-20) * u * 100.0;
  EXPECT_EQ(p.rtol[0], 1.0e-20 * r);
  EXPECT_EQ(p.atol[0], 1.0e-20 * r);
  EXPECT_EQ(p.rtol[1], 7.0);
  EXPECT_EQ(p.atol[1], 8.0);
}

TEST(TooMuchAccuracy, VectorTolerancesAreAllRaised) {
  Problem p(2, dae_test::decay_residual);
  p.user_reals[0] = -1.0;
  p.user_ints[0] = 2;
  p.y = {1.0, 1.0};
  p.yprime = {-1.0, -1.0};
  p.info_at(DAE_INFO_VECTOR_TOLERANCES) = 1;
  p.rtol = {1.0e-20, 1.0e-20};
  p.atol = {1.0e-20, 1.0e-20};
  p.size_workspace();
  ConsoleCapture console;
  ASSERT_EQ(p.call(1.0), DAE_IDID_TOO_MUCH_ACCURACY);
  const double r = 1.0 / (1.0e-20 * 1.0 + 1.0e-20) * u * 100.0;
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(p.rtol[i], 1.0e-20 * r);
    EXPECT_EQ(p.atol[i], 1.0e-20 * r);
  }
}

// ---- -3: an error weight that has become 0 ------------------------------------------

// A weight RTOL(i) |Y(i)| + ATOL(i) is 0 when both tolerances of a component
// are 0 (a first call rejects that with message 13), or when RTOL(i) |Y(i)|
// underflows with ATOL(i) = 0.  Here a continuing call sets both tolerances
// of the second component to 0, which the calling protocol allows.
TEST(WeightBecameZero, ReportedBeforeTheNextStep) {
  Problem p(2, dae_test::decay_residual);
  p.user_reals[0] = -1.0;
  p.user_ints[0] = 2;
  p.y = {1.0, 1.0};
  p.yprime = {-1.0, -1.0};
  p.info_at(DAE_INFO_VECTOR_TOLERANCES) = 1;
  p.set_tolerances(1.0e-6, 1.0e-6);
  p.size_workspace();
  ASSERT_EQ(p.call(1.0), DAE_IDID_TOUT_REACHED);
  const double reached = p.rwork_at(DAE_RWORK_CURRENT_T);
  const int32_t steps = p.iwork_at(DAE_IWORK_STEP_COUNT);
  p.rtol[1] = 0.0;
  p.atol[1] = 0.0;
  ConsoleCapture console;
  ASSERT_EQ(p.call(2.0), DAE_IDID_BAD_WEIGHT);
  EXPECT_EQ(p.t, reached);
  expect_error_state(p);
  EXPECT_EQ(p.iwork_at(DAE_IWORK_STEP_COUNT), steps);
  EXPECT_EQ(console.take(), (Lines{message(630), real_line(reached), message(631)}));
}

// ---- -6: repeated error-test failures --------------------------------------------

// 0 = y - s(t) with s = 0 up to t = 0 and 1 after it: every attempt from
// t = 0 jumps by 1 in a component of weight ATOL = 1e-6.  At order 1 the
// error test compares h / (h + psi_1) times that jump with 1, where psi_1
// stays the first step size H0 through the failed attempts; with a tiny
// H0 = 1e-10 it fails for every h down to HMIN = 4 u, so the failures go
// on until |H| < HMIN.  (From H0 = 0.01 an attempt of about 1e-8 would pass.)
// user_reals[0] > 0 makes the residual refuse (IRES = -1) on
// 0 < t < user_reals[0].
void jump_residual(const double* t, const double* y, const double*, double* delta,
                   int32_t* ires, double* user_reals, int32_t*) {
  delta[0] = y[0] - (*t > 0.0 ? 1.0 : 0.0);
  if (*t > 0.0 && *t < user_reals[0]) *ires = -1;
}

Problem jump_problem(double h0) {
  Problem p(1, jump_residual);
  p.info_at(DAE_INFO_USE_H0) = 1;
  p.size_workspace();
  p.rwork_at(DAE_RWORK_H) = h0;
  return p;
}

TEST(ErrorTestFailures, RepeatedUntilHBelowHmin) {
  Problem p = jump_problem(1.0e-10);
  ConsoleCapture console;
  ASSERT_EQ(p.call(1.0), DAE_IDID_ERROR_TEST_FAILED);
  expect_error_state(p);
  EXPECT_EQ(p.t, 0.0);
  EXPECT_EQ(p.y[0], 0.0);
  const double hmin = 4.0 * u * 1.0;
  const double h = p.rwork_at(DAE_RWORK_H);
  EXPECT_LT(h, hmin);
  EXPECT_GE(h, 0.25 * hmin) << "the last reduction is the one that passed HMIN";
  // 1e-10 down to below 4 u takes at least 8 reductions by 0.25 or more.
  EXPECT_GE(p.iwork_at(DAE_IWORK_ERROR_TEST_FAILURES), 8);
  EXPECT_EQ(p.iwork_at(DAE_IWORK_STEP_COUNT), 0);
  EXPECT_EQ(console.take(), step_failure_lines(640, {641}, p));
}

// ---- -7: the corrector fails to converge ------------------------------------------

// y' = -y with a Jacobian of the wrong sign, started from an inconsistent
// YPRIME = 0: every Newton correction doubles the previous one.
void decay_one_residual(const double*, const double* y, const double* yp, double* delta,
                        int32_t*, double*, int32_t*) {
  delta[0] = yp[0] + y[0];
}

void negated_jacobian(const double*, const double*, const double*, double* pd,
                      const double* cj, double*, int32_t*) {
  pd[0] = -(1.0 + *cj);
}

TEST(CorrectorFailures, TenFailuresWithAWrongJacobian) {
  Problem p(1, decay_one_residual, negated_jacobian);
  p.y[0] = 1.0;
  p.yprime[0] = 0.0;
  p.set_tolerances(1.0e-9, 1.0e-9);
  p.info_at(DAE_INFO_USER_JACOBIAN) = 1;
  p.info_at(DAE_INFO_USE_H0) = 1;
  p.size_workspace();
  p.rwork_at(DAE_RWORK_H) = 1.0e-3;
  ConsoleCapture console;
  ASSERT_EQ(p.call(1.0), DAE_IDID_CORRECTOR_FAILED);
  expect_error_state(p);
  EXPECT_EQ(p.t, 0.0);
  EXPECT_EQ(p.rwork_at(DAE_RWORK_H), 1.0e-3 * std::pow(0.25, 10));
  EXPECT_EQ(p.iwork_at(DAE_IWORK_CONVERGENCE_FAILURES), 10);
  EXPECT_EQ(p.y[0], 1.0);
  EXPECT_EQ(console.take(), step_failure_lines(650, {651, 652}, p));
}

// ---- -8: singular iteration matrix ------------------------------------------------

// Two equations, neither depending on y2 or y2': column 2 of the matrix is 0.
void singular_residual(const double*, const double* y, const double* yp, double* delta,
                       int32_t* ires, double* user_reals, int32_t*) {
  delta[0] = yp[0] + y[0];
  delta[1] = yp[0] + y[0];
  if (user_reals[0] != 0.0) *ires = -2;  // used by the initial-derivative case
}

TEST(SingularMatrix, ThreeSingularMatricesEndTheStep) {
  Problem p(2, singular_residual);
  p.y = {1.0, 1.0};
  p.yprime = {-1.0, 0.0};
  p.info_at(DAE_INFO_USE_H0) = 1;
  p.size_workspace();
  p.rwork_at(DAE_RWORK_H) = 0.01;
  ConsoleCapture console;
  ASSERT_EQ(p.call(1.0), DAE_IDID_SINGULAR_MATRIX);
  expect_error_state(p);
  EXPECT_EQ(p.t, 0.0);
  EXPECT_EQ(p.rwork_at(DAE_RWORK_H), 0.01 / 64.0);
  EXPECT_EQ(p.iwork_at(DAE_IWORK_JACOBIAN_COUNT), 3);
  EXPECT_EQ(console.take(), step_failure_lines(660, {661}, p));
}

// ---- -9: error-test failures, then corrector failures -----------------------------------

TEST(ErrorTestThenCorrectorFailures, ReportedAsMinusNine) {
  // The jump fails the error test at 0.01, 0.0025 and 0.000625; from
  // 0.00015625 on the residual refuses (IRES = -1) up to 0.0003, and ten
  // corrector failures follow the three error-test failures.
  Problem p = jump_problem(0.01);
  p.user_reals[0] = 3.0e-4;
  ConsoleCapture console;
  ASSERT_EQ(p.call(1.0), DAE_IDID_CORRECTOR_AND_ERROR_TEST);
  expect_error_state(p);
  EXPECT_EQ(p.t, 0.0);
  EXPECT_EQ(p.iwork_at(DAE_IWORK_ERROR_TEST_FAILURES), 3);
  EXPECT_EQ(p.iwork_at(DAE_IWORK_CONVERGENCE_FAILURES), 10);
  EXPECT_EQ(p.rwork_at(DAE_RWORK_H), 0.01 * std::pow(0.25, 13));
  EXPECT_EQ(console.take(), step_failure_lines(670, {671, 672}, p));
}

// ---- -10 and -11: the residual refuses --------------------------------------------------

// y' = -y; beyond t = user_reals[1] the residual sets IRES = user_ints[1]
// and records in user_reals[2] the T at which it last did.
void refusing_residual(const double* t, const double* y, const double* yp, double* delta,
                       int32_t* ires, double* user_reals, int32_t* user_ints) {
  delta[0] = yp[0] + y[0];
  if (*t > user_reals[1]) {
    *ires = user_ints[1];
    user_reals[2] = *t;
  }
}

Problem refusing_problem(double t1, int32_t ires) {
  Problem p(1, refusing_residual);
  p.y[0] = 1.0;
  p.yprime[0] = -1.0;
  p.user_reals[1] = t1;
  p.user_ints[1] = ires;
  return p;
}

TEST(ResidualRefuses, MinusOneAtEveryCallGivesTenAttempts) {
  Problem p = refusing_problem(-1.0, -1);
  p.info_at(DAE_INFO_USE_H0) = 1;
  p.size_workspace();
  p.rwork_at(DAE_RWORK_H) = 0.01;
  ConsoleCapture console;
  ASSERT_EQ(p.call(1.0), DAE_IDID_IRES_MINUS_ONE);
  expect_error_state(p);
  EXPECT_EQ(p.t, 0.0);
  EXPECT_EQ(p.rwork_at(DAE_RWORK_H), 0.01 * std::pow(0.25, 10));
  EXPECT_EQ(p.iwork_at(DAE_IWORK_CONVERGENCE_FAILURES), 10);
  EXPECT_EQ(console.take(), step_failure_lines(675, {676, 677}, p));
}

TEST(ResidualRefuses, MinusOneBeyondAPoint) {
  Problem p = refusing_problem(0.5, -1);
  p.size_workspace();
  ConsoleCapture console;
  ASSERT_EQ(p.call(1.0), DAE_IDID_IRES_MINUS_ONE);
  expect_error_state(p);
  EXPECT_LE(p.t, 0.5);
  EXPECT_GT(p.t, 0.4);
  EXPECT_NEAR(p.y[0], std::exp(-p.t), 1.0e-4);
  EXPECT_EQ(console.take(), step_failure_lines(675, {676, 677}, p));
}

TEST(ResidualRefuses, MinusTwoEndsTheCallAtOnce) {
  Problem p = refusing_problem(0.5, -2);
  p.size_workspace();
  ConsoleCapture console;
  ASSERT_EQ(p.call(1.0), DAE_IDID_IRES_MINUS_TWO);
  expect_error_state(p);
  EXPECT_LE(p.t, 0.5);
  // H is left as the failing attempt had it: that attempt was at T + H.
  EXPECT_EQ(p.t + p.rwork_at(DAE_RWORK_H), p.user_reals[2]);
  EXPECT_NEAR(p.y[0], std::exp(-p.t), 1.0e-4);
  EXPECT_EQ(console.take(), step_failure_lines(680, {681}, p));
}

TEST(ResidualRefuses, MinusThreeActsLikeMinusTwo) {
  Problem p = refusing_problem(0.5, -3);
  p.size_workspace();
  ASSERT_EQ(p.call(1.0), DAE_IDID_IRES_MINUS_TWO);
}

// The status of the last factorisation belongs to its problem: after
// another problem's singular matrix, a residual that refuses at every call
// still ends with -10, without ever forming a matrix.
TEST(SingularMatrix, AnotherProblemsStatusDoesNotCount) {
  Problem singular(2, singular_residual);
  singular.y = {1.0, 1.0};
  singular.size_workspace();
  ConsoleCapture console;
  ASSERT_EQ(singular.call(1.0), DAE_IDID_SINGULAR_MATRIX);

  Problem p = refusing_problem(-1.0, -1);
  p.info_at(DAE_INFO_USE_H0) = 1;
  p.size_workspace();
  p.rwork_at(DAE_RWORK_H) = 0.01;
  console.take();
  ASSERT_EQ(p.call(1.0), DAE_IDID_IRES_MINUS_ONE);
  EXPECT_EQ(p.iwork_at(DAE_IWORK_JACOBIAN_COUNT), 0);
  EXPECT_EQ(console.take(), step_failure_lines(675, {676, 677}, p));
}

// ---- -12: the initial derivative could not be computed -------------------------------------

Lines initial_failure_lines(const Problem& p) {
  return {message(685), real_line(p.t, p.rwork[DAE_RWORK_H - 1]), message(686)};
}

TEST(InitialDerivative, ResidualMinusTwoLeavesEverythingAsPassedIn) {
  Problem p = refusing_problem(-1.0, -2);
  p.t = 0.0;
  p.yprime[0] = 3.0;  // the guess
  p.info_at(DAE_INFO_COMPUTE_YPRIME) = 1;
  p.info_at(DAE_INFO_USE_H0) = 1;
  p.size_workspace();
  p.rwork_at(DAE_RWORK_H) = 0.01;
  const Snapshot before(p);
  ConsoleCapture console;
  ASSERT_EQ(p.call(1.0), DAE_IDID_INITIAL_YPRIME_FAILED);
  expect_error_state(p);
  EXPECT_TRUE(dae_test::same_bits(p.t, before.t));
  EXPECT_TRUE(dae_test::same_bits(p.y, before.y));
  EXPECT_TRUE(dae_test::same_bits(p.yprime, before.yprime));
  EXPECT_EQ(p.rwork_at(DAE_RWORK_H), 0.01) << "H0 unchanged after IRES = -2";
  EXPECT_EQ(console.take(), initial_failure_lines(p));

  // No step was ever set up, so there is nothing to continue: the call is
  // refused and changes nothing.
  p.info_at(DAE_INFO_START) = 1;
  ASSERT_EQ(p.call(1.0), DAE_IDID_ILLEGAL_INPUT);
  EXPECT_EQ(p.t, 0.0);
  EXPECT_EQ(p.rwork_at(DAE_RWORK_H), 0.01);
  EXPECT_EQ(console.take(), Lines{message(26)});
}

TEST(InitialDerivative, SingularMatrixThreeTimes) {
  Problem p(2, singular_residual);
  p.y = {1.0, 1.0};
  p.info_at(DAE_INFO_COMPUTE_YPRIME) = 1;
  p.info_at(DAE_INFO_USE_H0) = 1;
  p.size_workspace();
  p.rwork_at(DAE_RWORK_H) = 0.01;
  const Snapshot before(p);
  ConsoleCapture console;
  ASSERT_EQ(p.call(1.0), DAE_IDID_INITIAL_YPRIME_FAILED);
  EXPECT_EQ(p.rwork_at(DAE_RWORK_H), 0.01 / 64.0);
  EXPECT_TRUE(dae_test::same_bits(p.y, before.y));
  EXPECT_TRUE(dae_test::same_bits(p.yprime, before.yprime));
  EXPECT_EQ(console.take(), initial_failure_lines(p));
}

TEST(InitialDerivative, ResidualMinusOneTenTimes) {
  Problem p = refusing_problem(-1.0, -1);
  p.info_at(DAE_INFO_COMPUTE_YPRIME) = 1;
  p.info_at(DAE_INFO_USE_H0) = 1;
  p.size_workspace();
  p.rwork_at(DAE_RWORK_H) = 0.01;
  ConsoleCapture console;
  ASSERT_EQ(p.call(1.0), DAE_IDID_INITIAL_YPRIME_FAILED);
  EXPECT_EQ(p.rwork_at(DAE_RWORK_H), 0.01 * std::pow(0.25, 10));
  EXPECT_EQ(p.t, 0.0);
  EXPECT_EQ(console.take(), initial_failure_lines(p));
}

// ---- INFO(1) = -1 after each kind of failure --------------------------------------------

TEST(UnattendedError, ChangesNothingAfterAStepFailure) {
  Problem p = jump_problem(1.0e-10);
  ConsoleCapture console;
  ASSERT_EQ(p.call(1.0), DAE_IDID_ERROR_TEST_FAILED);
  console.take();
  const Snapshot before(p);
  EXPECT_EQ(p.call(1.0), DAE_IDID_ERROR_TEST_FAILED);
  EXPECT_EQ(console.take(),
            (Lines{message(201), message(202), dae_test::int_line(-6), message(203)}));
  EXPECT_TRUE(dae_test::same_bits(p.rwork, before.rwork));
  EXPECT_EQ(p.iwork, before.iwork);
  EXPECT_EQ(p.info, before.info);
  EXPECT_EQ(p.idid, before.idid);
  EXPECT_TRUE(dae_test::same_bits(p.t, before.t));
  EXPECT_TRUE(dae_test::same_bits(p.y, before.y));
  EXPECT_TRUE(dae_test::same_bits(p.yprime, before.yprime));
}

}  // namespace
