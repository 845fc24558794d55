// Paths of dae_integrate that the ordinary problems never take: a residual
// that refuses at the perturbed points of the difference quotients, or at
// the corrected point inside the corrector, but not at the predicted point;
// a converged solution whose negative part is too large for the
// non-negativity projection; and the projection inside the computation of
// consistent initial values.  The residuals refuse depending on Y, never on
// T, so the failure is one of the point the integrator evaluates.
#include <cmath>
#include <cstdint>
#include <ostream>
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

double h_now(Problem& p) { return p.rwork_at(DAE_RWORK_H); }

int32_t count(Problem& p, int position) { return p.iwork_at(position); }

// ---- The residual refuses inside the difference quotients -----------------------

// G1 = y1', G2 = y2' + y2 from y = (1, 1): y1 stays exactly 1 at every
// predicted and corrected point, but the difference quotient of column 1
// raises it by a positive increment (Y1 = 1, H YPRIME1 = 0), and the model
// is defined only for y1 <= 1.  Beyond that the residual sets IRES to
// user_ints[0].  user_ints[1] counts every evaluation, those of the
// difference quotients included.
void bounded_residual(const double*, const double* y, const double* yp, double* delta,
                      int32_t* ires, double*, int32_t* user_ints) {
  user_ints[1] += 1;
  delta[0] = yp[0];
  delta[1] = yp[1] + y[1];
  if (y[0] > 1.0) *ires = user_ints[0];
}

struct DifferencingCase {
  const char* name;
  bool banded;          // one group of all columns (ML = MU = 0), or dense
  bool initial_yprime;  // in the initial-derivative computation, or in the step
  int32_t ires;
};

void PrintTo(const DifferencingCase& c, std::ostream* os) { *os << c.name; }

class RefusalWhileDifferencing : public ::testing::TestWithParam<DifferencingCase> {};

Problem bounded_problem(const DifferencingCase& c) {
  Problem p(2, bounded_residual);
  p.user_ints[0] = c.ires;
  p.y = {1.0, 1.0};
  p.yprime = {0.0, -1.0};
  p.info_at(DAE_INFO_USE_H0) = 1;
  p.info_at(DAE_INFO_BANDED) = c.banded ? 1 : 0;
  p.info_at(DAE_INFO_COMPUTE_YPRIME) = c.initial_yprime ? 1 : 0;
  p.ml = 0;
  p.mu = 0;
  p.size_workspace();
  p.rwork_at(DAE_RWORK_H) = 0.01;
  return p;
}

TEST_P(RefusalWhileDifferencing, EndsAsSpecifiedForIres) {
  const DifferencingCase c = GetParam();
  Problem p = bounded_problem(c);
  const Snapshot entry(p);
  ConsoleCapture console;
  p.call(1.0);

  // Every attempt evaluates the residual once at the predicted point, which
  // is fine, then fails in its first difference quotient.  IRES = -1 cuts H
  // to a quarter and retries, ten times in all; IRES <= -2 ends at once with
  // H as it was.
  const bool retried = c.ires == -1;
  const int32_t attempts = retried ? 10 : 1;
  const double h_left = retried ? 0.01 * std::pow(0.25, 10) : 0.01;
  EXPECT_EQ(h_now(p), h_left);
  EXPECT_EQ(count(p, DAE_IWORK_RESIDUAL_COUNT), attempts);
  EXPECT_EQ(count(p, DAE_IWORK_JACOBIAN_COUNT), attempts);
  // The difference quotients stop at the refused evaluation: column 2 (or
  // a second group) is never differenced.
  EXPECT_EQ(p.user_ints[1], 2 * attempts);
  EXPECT_EQ(count(p, DAE_IWORK_STEP_COUNT), 0);
  EXPECT_EQ(p.info_at(DAE_INFO_START), -1);
  EXPECT_EQ(p.t, 0.0);

  if (c.initial_yprime) {
    // Y and YPRIME as passed in, not the perturbed values of the quotient.
    ASSERT_EQ(p.idid, DAE_IDID_INITIAL_YPRIME_FAILED);
    EXPECT_TRUE(dae_test::same_bits(p.y, entry.y));
    EXPECT_TRUE(dae_test::same_bits(p.yprime, entry.yprime));
    EXPECT_EQ(console.take(), (Lines{message(685), real_line(0.0, h_left), message(686)}));
  } else {
    ASSERT_EQ(p.idid, retried ? DAE_IDID_IRES_MINUS_ONE : DAE_IDID_IRES_MINUS_TWO);
    // Every attempt was a corrector failure; Y is the restored history.
    EXPECT_EQ(count(p, DAE_IWORK_CONVERGENCE_FAILURES), attempts);
    EXPECT_EQ(count(p, DAE_IWORK_ERROR_TEST_FAILURES), 0);
    EXPECT_EQ(p.y, (std::vector<double>{1.0, 1.0}));
    const Lines expected =
        retried ? Lines{message(675), real_line(0.0, h_left), message(676), message(677)}
                : Lines{message(680), real_line(0.0, h_left), message(681)};
    EXPECT_EQ(console.take(), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    RarePaths, RefusalWhileDifferencing,
    ::testing::Values(DifferencingCase{"DenseStepMinusOne", false, false, -1},
                      DifferencingCase{"DenseStepMinusTwo", false, false, -2},
                      DifferencingCase{"BandStepMinusOne", true, false, -1},
                      DifferencingCase{"BandStepMinusFive", true, false, -5},
                      DifferencingCase{"DenseInitialMinusOne", false, true, -1},
                      DifferencingCase{"DenseInitialMinusTwo", false, true, -2},
                      DifferencingCase{"BandInitialMinusOne", true, true, -1}),
    [](const ::testing::TestParamInfo<DifferencingCase>& info) { return info.param.name; });

// ---- The residual refuses inside the corrector -------------------------------------

// y' = -y, with its exact iteration matrix.  From y = 1 with H = 0.5 the
// prediction is 0.5 and the first correction lands on the backward Euler
// value 2/3; the model refuses for 0.6 < y < 0.7, so the residual fails at
// the second evaluation of the corrector, never at a prediction.  With
// H = 0.125 every point the step evaluates lies near 0.88.
void gap_residual(const double*, const double* y, const double* yp, double* delta,
                  int32_t* ires, double*, int32_t* user_ints) {
  delta[0] = yp[0] + y[0];
  if (y[0] > 0.6 && y[0] < 0.7) *ires = user_ints[0];
}

void gap_jacobian(const double*, const double*, const double*, double* pd, const double* cj,
                  double*, int32_t*) {
  pd[0] = 1.0 + *cj;
}

Problem gap_problem(int32_t ires) {
  Problem p(1, gap_residual, gap_jacobian);
  p.user_ints[0] = ires;
  p.y = {1.0};
  p.yprime = {-1.0};
  p.set_tolerances(0.1, 0.1);
  p.info_at(DAE_INFO_USE_H0) = 1;
  p.info_at(DAE_INFO_USER_JACOBIAN) = 1;
  p.info_at(DAE_INFO_EVERY_STEP) = 1;
  p.size_workspace();
  p.rwork_at(DAE_RWORK_H) = 0.5;
  return p;
}

TEST(RefusalInTheCorrector, MinusOneRetriesWithAQuarterOfTheStep) {
  Problem p = gap_problem(-1);
  ConsoleCapture console;
  ASSERT_EQ(p.call(10.0), DAE_IDID_STEP_TAKEN);
  // The first attempt failed inside its corrector; the second, at h/4,
  // formed a new matrix (jac_coef changed fourfold) and succeeded.
  EXPECT_EQ(p.t, 0.125);
  EXPECT_EQ(count(p, DAE_IWORK_STEP_COUNT), 1);
  EXPECT_EQ(count(p, DAE_IWORK_CONVERGENCE_FAILURES), 1);
  EXPECT_EQ(count(p, DAE_IWORK_ERROR_TEST_FAILURES), 0);
  EXPECT_EQ(count(p, DAE_IWORK_JACOBIAN_COUNT), 2);
  // Two evaluations in each attempt: the prediction and one corrected point.
  EXPECT_EQ(count(p, DAE_IWORK_RESIDUAL_COUNT), 4);
  EXPECT_NEAR(p.y[0], 1.0 / 1.125, 1.0e-12);
  EXPECT_TRUE(console.take().empty());
}

TEST(RefusalInTheCorrector, MinusTwoEndsTheCallWithHUnchanged) {
  Problem p = gap_problem(-2);
  ConsoleCapture console;
  ASSERT_EQ(p.call(10.0), DAE_IDID_IRES_MINUS_TWO);
  EXPECT_EQ(p.info_at(DAE_INFO_START), -1);
  EXPECT_EQ(p.t, 0.0);
  EXPECT_EQ(h_now(p), 0.5);
  EXPECT_EQ(p.y[0], 1.0);
  EXPECT_EQ(count(p, DAE_IWORK_STEP_COUNT), 0);
  EXPECT_EQ(count(p, DAE_IWORK_CONVERGENCE_FAILURES), 1);
  EXPECT_EQ(count(p, DAE_IWORK_JACOBIAN_COUNT), 1);
  EXPECT_EQ(count(p, DAE_IWORK_RESIDUAL_COUNT), 2);
  EXPECT_EQ(console.take(), (Lines{message(680), real_line(0.0, 0.5), message(681)}));
}

// ---- The non-negativity projection rejects a converged solution --------------------

// y' = -1: every corrected point is the prediction itself, Y = y0 - h.
void falling_residual(const double*, const double*, const double* yp, double* delta, int32_t*,
                      double*, int32_t*) {
  delta[0] = yp[0] + 1.0;
}

Problem falling_problem(double y0, double rtol, double atol) {
  Problem p(1, falling_residual);
  p.y = {y0};
  p.yprime = {-1.0};
  p.set_tolerances(rtol, atol);
  p.info_at(DAE_INFO_USE_H0) = 1;
  p.info_at(DAE_INFO_NONNEGATIVE) = 1;
  p.info_at(DAE_INFO_EVERY_STEP) = 1;
  p.size_workspace();
  p.rwork_at(DAE_RWORK_H) = 0.5;
  return p;
}

TEST(NonnegativeProjection, TooLargeANegativePartIsACorrectorFailure) {
  // From 0.1 with WT = 0.1 * 0.1 + 0.1: at h = 0.5 the amount below zero, 0.4,
  // has norm 3.6 > 0.33 and the attempt fails; at h = 0.125 it is 0.025,
  // norm 0.23, and the step is taken.
  Problem p = falling_problem(0.1, 0.1, 0.1);
  ASSERT_EQ(p.call(10.0), DAE_IDID_STEP_TAKEN);
  EXPECT_EQ(p.t, 0.125);
  EXPECT_EQ(count(p, DAE_IWORK_CONVERGENCE_FAILURES), 1);
  EXPECT_EQ(count(p, DAE_IWORK_ERROR_TEST_FAILURES), 0);
  EXPECT_EQ(count(p, DAE_IWORK_JACOBIAN_COUNT), 2);
  EXPECT_EQ(count(p, DAE_IWORK_RESIDUAL_COUNT), 2);
  // Y keeps its negative value; the history holds the projected one, 0.
  EXPECT_EQ(p.y[0], 0.1 + (-0.125));
  EXPECT_EQ(p.yprime[0], -1.0);
  const int64_t phi1 = DAE_RWORK_DELTA + 3 * int64_t{p.neq};
  EXPECT_NEAR(p.rwork_at(static_cast<int>(phi1)), 0.0, 1.0e-16);
}

TEST(NonnegativeProjection, RejectedTenTimesIsMinusSeven) {
  // From 0 with WT = 1e-6 the negative part h / 1e-6 exceeds 0.33 for every
  // h down to 0.5 / 4^9: ten corrector failures, no residual refusal.
  Problem p = falling_problem(0.0, 0.0, 1.0e-6);
  ConsoleCapture console;
  ASSERT_EQ(p.call(10.0), DAE_IDID_CORRECTOR_FAILED);
  const double h_left = 0.5 * std::pow(0.25, 10);
  EXPECT_EQ(h_now(p), h_left);
  EXPECT_EQ(p.t, 0.0);
  EXPECT_EQ(p.y[0], 0.0);
  EXPECT_EQ(count(p, DAE_IWORK_CONVERGENCE_FAILURES), 10);
  EXPECT_EQ(count(p, DAE_IWORK_STEP_COUNT), 0);
  EXPECT_EQ(console.take(),
            (Lines{message(650), real_line(0.0, h_left), message(651), message(652)}));
}

// ---- Non-negativity together with consistent initial values ----------------------

// y' = -1 again, from y = 0.1 with the guess YPRIME = 0.  The backward Euler
// step of the initial-derivative computation converges to about -0.37 at
// H = 0.5 (projection norm 3.4: rejected) and to about -0.017 at
// H = 0.125, whose projection is accepted: Y = 0 and YPRIME = (0 - 0.1) /
// 0.125 = -0.8.  The residual then ends the first step at once (IRES = -2
// at its prediction, t = 0.25), so the call returns those values.
void falling_then_stop(const double* t, const double*, const double* yp, double* delta,
                       int32_t* ires, double*, int32_t*) {
  delta[0] = yp[0] + 1.0;
  if (*t > 0.2 && *t < 0.3) *ires = -2;
}

Problem consistent_nonnegative_problem(double y0, double rtol, double atol) {
  Problem p(1, falling_then_stop);
  p.y = {y0};
  p.yprime = {0.0};
  p.set_tolerances(rtol, atol);
  p.info_at(DAE_INFO_USE_H0) = 1;
  p.info_at(DAE_INFO_NONNEGATIVE) = 1;
  p.info_at(DAE_INFO_COMPUTE_YPRIME) = 1;
  p.size_workspace();
  p.rwork_at(DAE_RWORK_H) = 0.5;
  return p;
}

TEST(NonnegativeConsistentStart, ProjectedValuesStartTheIntegration) {
  Problem p = consistent_nonnegative_problem(0.1, 0.1, 0.1);
  ConsoleCapture console;
  ASSERT_EQ(p.call(10.0), DAE_IDID_IRES_MINUS_TWO);
  EXPECT_EQ(p.t, 0.125);
  EXPECT_EQ(h_now(p), 0.125);
  EXPECT_EQ(p.y[0], 0.0);
  EXPECT_NEAR(p.yprime[0], -0.8, 1.0e-14);
  // Two attempts of two evaluations each, then the step's prediction; one
  // matrix per attempt, none in the step.
  EXPECT_EQ(count(p, DAE_IWORK_RESIDUAL_COUNT), 5);
  EXPECT_EQ(count(p, DAE_IWORK_JACOBIAN_COUNT), 2);
  EXPECT_EQ(console.take(), (Lines{message(680), real_line(0.125, 0.125), message(681)}));
}

TEST(NonnegativeConsistentStart, ProjectionRejectedTenTimesIsMinusTwelve) {
  Problem p = consistent_nonnegative_problem(0.0, 0.0, 1.0e-6);
  const Snapshot entry(p);
  ConsoleCapture console;
  ASSERT_EQ(p.call(10.0), DAE_IDID_INITIAL_YPRIME_FAILED);
  const double h_left = 0.5 * std::pow(0.25, 10);
  EXPECT_EQ(h_now(p), h_left);
  EXPECT_EQ(p.t, 0.0);
  EXPECT_TRUE(dae_test::same_bits(p.y, entry.y));
  EXPECT_TRUE(dae_test::same_bits(p.yprime, entry.yprime));
  EXPECT_EQ(count(p, DAE_IWORK_STEP_COUNT), 0);
  EXPECT_EQ(console.take(), (Lines{message(685), real_line(0.0, h_left), message(686)}));
}

}  // namespace
