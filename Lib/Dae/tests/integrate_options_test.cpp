// The options of INFO(2) to INFO(11) seen from outside dae_integrate, and the
// answers that a resumed call gives from the stored history.
#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "param_name.h"

#include "integrate_fixture.h"

namespace {

using dae_test::Problem;

// y' = lambda y (lambda = user_reals[0], NEQ = user_ints[0]) that also keeps
// track of where it is evaluated: user_reals[1] is the largest T seen,
// user_reals[2] the largest advance of T beyond everything seen before (an
// attempt at T + h can only go that far beyond the reached point when h is
// that large), user_ints[1] counts the calls.
void tracking_decay(const double* t, const double* y, const double* yp, double* delta,
                    int32_t* ires, double* user_reals, int32_t* user_ints) {
  if (*t > user_reals[1]) {
    user_reals[2] = std::max(user_reals[2], *t - user_reals[1]);
    user_reals[1] = *t;
  }
  ++user_ints[1];
  dae_test::decay_residual(t, y, yp, delta, ires, user_reals, user_ints);
}

// y' = 1 (y = t), with the same tracking.  The history reproduces a linear
// solution exactly, so the error estimates are at rounding level and every
// step doubles the step size.
void tracking_ramp(const double* t, const double*, const double* yp, double* delta,
                   int32_t*, double* user_reals, int32_t* user_ints) {
  if (*t > user_reals[1]) {
    user_reals[2] = std::max(user_reals[2], *t - user_reals[1]);
    user_reals[1] = *t;
  }
  ++user_ints[1];
  delta[0] = yp[0] - 1.0;
}

Problem decay_problem(int32_t neq, double tol, double t0 = 0.0) {
  Problem p(neq, tracking_decay);
  p.t = t0;
  p.user_reals[0] = -1.0;
  p.user_reals[1] = t0;
  p.user_ints[0] = neq;
  std::fill(p.y.begin(), p.y.end(), 1.0);
  std::fill(p.yprime.begin(), p.yprime.end(), -1.0);
  p.set_tolerances(tol, tol);
  return p;
}

// ---- INFO(3): every step --------------------------------------------------------

TEST(EveryStep, ReturnsAfterEachStepThenAtTout) {
  Problem p = decay_problem(1, 1.0e-6);
  p.info_at(DAE_INFO_EVERY_STEP) = 1;
  p.size_workspace();
  const double tout = 2.0;
  double previous_t = p.t;
  int32_t previous_steps = 0;
  int returns = 0;
  while (p.call(tout) == DAE_IDID_STEP_TAKEN) {
    ++returns;
    EXPECT_GT(p.t, previous_t);
    EXPECT_LT(p.t, tout);
    EXPECT_EQ(p.t, p.rwork_at(DAE_RWORK_CURRENT_T));
    EXPECT_EQ(p.iwork_at(DAE_IWORK_STEP_COUNT), previous_steps + 1) << "one step per return";
    EXPECT_LE(std::fabs(p.y[0] - std::exp(-p.t)), 10.0 * (1.0e-6 * std::exp(-p.t) + 1.0e-6));
    previous_t = p.t;
    previous_steps = p.iwork_at(DAE_IWORK_STEP_COUNT);
    ASSERT_LT(returns, 500);
  }
  EXPECT_EQ(p.idid, DAE_IDID_TOUT_REACHED);
  EXPECT_EQ(p.t, tout);
  EXPECT_GE(p.rwork_at(DAE_RWORK_CURRENT_T), tout);
  EXPECT_EQ(p.iwork_at(DAE_IWORK_STEP_COUNT), previous_steps + 1);
  EXPECT_GT(returns, 5);
}

// ---- INFO(4): TSTOP ---------------------------------------------------------------

TEST(Tstop, NeverEvaluatesBeyondTstopAndReturnsTwoThere) {
  Problem p(1, tracking_ramp);
  p.info_at(DAE_INFO_USE_TSTOP) = 1;
  p.yprime[0] = 1.0;
  p.size_workspace();
  p.rwork_at(DAE_RWORK_TSTOP) = 1.0;
  ASSERT_EQ(p.call(1.0), DAE_IDID_TSTOP_REACHED);
  EXPECT_EQ(p.t, 1.0);
  const double reached = p.rwork_at(DAE_RWORK_CURRENT_T);
  const double u = std::ldexp(1.0, -52);
  EXPECT_LE(std::fabs(reached - 1.0),
            100.0 * u * (std::fabs(reached) + std::fabs(p.rwork_at(DAE_RWORK_H))));
  EXPECT_LE(p.user_reals[1], 1.0) << "residual evaluated beyond TSTOP";
  // Y and YPRIME belong to the reached point, not interpolated to TSTOP.
  EXPECT_NEAR(p.y[0], reached, 1.0e-12);

  // Moving TSTOP on lets the integration go on, again without passing it.
  p.rwork_at(DAE_RWORK_TSTOP) = 2.0;
  ASSERT_EQ(p.call(1.5), DAE_IDID_TOUT_REACHED);
  EXPECT_EQ(p.t, 1.5);
  EXPECT_NEAR(p.y[0], 1.5, 1.0e-12);
  EXPECT_LE(p.user_reals[1], 2.0);
}

TEST(Tstop, OutputsBeforeTstopDoNotStepPastIt) {
  Problem p = decay_problem(1, 1.0e-6);
  p.info_at(DAE_INFO_USE_TSTOP) = 1;
  p.size_workspace();
  const double tstop = 0.6;
  p.rwork_at(DAE_RWORK_TSTOP) = tstop;
  for (const double tout : {0.25, 0.5, 0.55}) {
    ASSERT_EQ(p.call(tout), DAE_IDID_TOUT_REACHED);
    EXPECT_EQ(p.t, tout);
    EXPECT_LE(std::fabs(p.y[0] - std::exp(-tout)), 10.0 * (1.0e-6 * std::exp(-tout) + 1.0e-6));
    EXPECT_LE(p.user_reals[1], tstop);
  }
  // TOUT = TSTOP: the last step lands on TSTOP (IDID = 3) or just short of it
  // (IDID = 2); T is TSTOP either way.
  const int32_t idid = p.call(tstop);
  EXPECT_TRUE(idid == DAE_IDID_TOUT_REACHED || idid == DAE_IDID_TSTOP_REACHED) << idid;
  EXPECT_EQ(p.t, tstop);
  EXPECT_LE(p.user_reals[1], tstop);
  EXPECT_LE(std::fabs(p.y[0] - std::exp(-tstop)), 10.0 * (1.0e-6 * std::exp(-tstop) + 1.0e-6));
}

TEST(Tstop, EveryStepModeStopsAtTstop) {
  Problem p(1, tracking_ramp);
  p.info_at(DAE_INFO_USE_TSTOP) = 1;
  p.info_at(DAE_INFO_EVERY_STEP) = 1;
  p.yprime[0] = 1.0;
  p.size_workspace();
  p.rwork_at(DAE_RWORK_TSTOP) = 1.0;
  int returns = 0;
  while (p.call(1.0) == DAE_IDID_STEP_TAKEN) {
    EXPECT_LT(p.t, 1.0);
    ASSERT_LT(++returns, 500);
  }
  EXPECT_EQ(p.idid, DAE_IDID_TSTOP_REACHED);
  EXPECT_EQ(p.t, 1.0);
  EXPECT_LE(p.user_reals[1], 1.0);
}

// ---- INFO(7): HMAX ------------------------------------------------------------------

// The step size bound, with one ulp of slack for H = H / (|H| / HMAX).
bool within_hmax(double step, double hmax) { return std::fabs(step) <= hmax * (1.0 + 1.0e-14); }

TEST(Hmax, NoStepLongerThanHmaxInEveryStepMode) {
  Problem p = decay_problem(1, 1.0e-4);
  p.info_at(DAE_INFO_USE_HMAX) = 1;
  p.info_at(DAE_INFO_EVERY_STEP) = 1;
  p.size_workspace();
  const double hmax = 0.05;
  p.rwork_at(DAE_RWORK_HMAX) = hmax;
  double previous_t = p.t;
  int steps = 0;
  while (p.call(5.0) == DAE_IDID_STEP_TAKEN) {
    EXPECT_TRUE(within_hmax(p.t - previous_t, hmax)) << "step from " << previous_t << " to " << p.t;
    EXPECT_TRUE(within_hmax(p.rwork_at(DAE_RWORK_H_OLD), hmax));
    previous_t = p.t;
    ASSERT_LT(++steps, 500);
  }
  EXPECT_EQ(p.idid, DAE_IDID_TOUT_REACHED);
  EXPECT_TRUE(within_hmax(p.rwork_at(DAE_RWORK_CURRENT_T) - previous_t, hmax));
  EXPECT_TRUE(within_hmax(p.user_reals[2], hmax)) << "an attempt went " << p.user_reals[2];
  EXPECT_GE(p.iwork_at(DAE_IWORK_STEP_COUNT), 100);
}

TEST(Hmax, NoStepLongerThanHmaxWithinOneCall) {
  // Loose tolerances on a decaying solution ask for long steps; in one call
  // of 5 time units no attempt may advance by more than HMAX.
  Problem p = decay_problem(1, 1.0e-4);
  p.info_at(DAE_INFO_USE_HMAX) = 1;
  p.size_workspace();
  const double hmax = 0.05;
  p.rwork_at(DAE_RWORK_HMAX) = hmax;
  ASSERT_EQ(p.call(5.0), DAE_IDID_TOUT_REACHED);
  EXPECT_TRUE(within_hmax(p.user_reals[2], hmax)) << "an attempt went " << p.user_reals[2];
  EXPECT_TRUE(within_hmax(p.rwork_at(DAE_RWORK_H_OLD), hmax));
  EXPECT_GE(p.iwork_at(DAE_IWORK_STEP_COUNT), 100) << "5 / HMAX steps at least";
}

TEST(Hmax, NoStepLongerThanHmaxAcrossCallsAndReadEachCall) {
  Problem p = decay_problem(1, 1.0e-4);
  p.info_at(DAE_INFO_USE_HMAX) = 1;
  p.size_workspace();
  double hmax = 0.1;
  p.rwork_at(DAE_RWORK_HMAX) = hmax;
  for (int k = 1; k <= 10; ++k) {
    if (k == 6) {
      hmax = 0.02;  // a smaller bound from the next call on
      p.rwork_at(DAE_RWORK_HMAX) = hmax;
    }
    const int32_t steps_before = p.iwork_at(DAE_IWORK_STEP_COUNT);
    p.user_reals[2] = 0.0;  // the largest advance within this call
    ASSERT_EQ(p.call(0.5 * k), DAE_IDID_TOUT_REACHED) << "TOUT = " << 0.5 * k;
    EXPECT_TRUE(within_hmax(p.user_reals[2], hmax)) << "call " << k << ": an attempt went "
                                                    << p.user_reals[2];
    EXPECT_TRUE(within_hmax(p.rwork_at(DAE_RWORK_H_OLD), hmax)) << "call " << k;
    if (k > 6) {
      EXPECT_GE(p.iwork_at(DAE_IWORK_STEP_COUNT) - steps_before, 25);
    }
  }
}

// ---- INFO(8): H0 ----------------------------------------------------------------------

class InitialStep : public ::testing::TestWithParam<double> {};

TEST_P(InitialStep, FirstStepHasSizeH0) {
  const double h0 = GetParam();
  Problem p = decay_problem(1, 1.0e-6, 1.0);
  p.y[0] = std::exp(-1.0);
  p.yprime[0] = -std::exp(-1.0);
  p.info_at(DAE_INFO_USE_H0) = 1;
  p.info_at(DAE_INFO_EVERY_STEP) = 1;
  p.size_workspace();
  p.rwork_at(DAE_RWORK_H) = h0;
  const double tout = h0 > 0.0 ? 2.0 : 0.0;
  ASSERT_EQ(p.call(tout), DAE_IDID_STEP_TAKEN);
  EXPECT_EQ(p.t, 1.0 + h0);
  EXPECT_EQ(p.rwork_at(DAE_RWORK_H_OLD), h0);
  EXPECT_EQ(p.iwork_at(DAE_IWORK_STEP_COUNT), 1);
}

INSTANTIATE_TEST_SUITE_P(BothDirections, InitialStep, ::testing::Values(1.0e-4, -1.0e-4, 5.0e-4),
                         NumberName());

// ---- INFO(9): MAXORD ------------------------------------------------------------------

class MaximumOrder : public ::testing::TestWithParam<int32_t> {};

TEST_P(MaximumOrder, OrderNeverExceedsMaxord) {
  const int32_t maxord = GetParam();
  Problem p = decay_problem(1, 1.0e-5);
  p.info_at(DAE_INFO_USE_MAXORD) = 1;
  p.info_at(DAE_INFO_EVERY_STEP) = 1;
  p.maxord = maxord;
  p.size_workspace();
  int32_t highest = 0;
  int returns = 0;
  for (;;) {
    const int32_t idid = p.call(1.0);
    if (idid == DAE_IDID_TOO_MANY_STEPS) {
      p.info_at(DAE_INFO_START) = 1;  // a low order may need more than 500 steps
      continue;
    }
    ASSERT_TRUE(idid == DAE_IDID_STEP_TAKEN || idid == DAE_IDID_TOUT_REACHED) << idid;
    EXPECT_EQ(p.iwork_at(DAE_IWORK_MAXORD), maxord);
    EXPECT_GE(p.iwork_at(DAE_IWORK_LAST_ORDER), 1);
    EXPECT_LE(p.iwork_at(DAE_IWORK_LAST_ORDER), maxord);
    EXPECT_LE(p.iwork_at(DAE_IWORK_ORDER), maxord);
    highest = std::max(highest, p.iwork_at(DAE_IWORK_LAST_ORDER));
    if (idid == DAE_IDID_TOUT_REACHED) break;
    ASSERT_LT(++returns, 20000);
  }
  EXPECT_EQ(p.t, 1.0);
  if (maxord >= 2) {
    EXPECT_GE(highest, 2) << "the order does rise when allowed";
  }
}

INSTANTIATE_TEST_SUITE_P(OneToFive, MaximumOrder, ::testing::Range(1, 6), NumberName());

TEST(MaximumOrder, DefaultIsFiveAndStoredInIwork) {
  Problem p = decay_problem(1, 1.0e-6);
  p.maxord = 0;  // IWORK(3) is not read when INFO(9) = 0
  p.size_workspace();
  ASSERT_EQ(p.call(1.0), DAE_IDID_TOUT_REACHED);
  EXPECT_EQ(p.iwork_at(DAE_IWORK_MAXORD), 5);
}

// ---- INFO(10): non-negative solution ----------------------------------------------------

// y' = -y from 1 with RTOL = ATOL = 1e-3 out to t = 500, stopping after every
// step.  Returns the lowest Y returned and the lowest value of column 1 of
// the history (the solution the next step starts from, RWORK(41 + 3 NEQ)).
struct Lowest {
  double y = 1.0;
  double history = 1.0;
};

Lowest decay_to_zero(int32_t nonnegative, double tol) {
  Problem p = decay_problem(1, tol);
  p.info_at(DAE_INFO_NONNEGATIVE) = nonnegative;
  p.info_at(DAE_INFO_EVERY_STEP) = 1;
  p.size_workspace();
  Lowest lowest;
  for (const double tout : {1.0, 5.0, 10.0, 20.0, 50.0, 100.0, 200.0, 500.0}) {
    int returns = 0;
    while (p.call(tout) == DAE_IDID_STEP_TAKEN) {
      lowest.y = std::min(lowest.y, p.y[0]);
      lowest.history = std::min(lowest.history, p.rwork_at(DAE_RWORK_DELTA + 3 * p.neq));
      EXPECT_LT(++returns, 500);
    }
    EXPECT_EQ(p.idid, DAE_IDID_TOUT_REACHED);
    EXPECT_EQ(p.t, tout);
    lowest.y = std::min(lowest.y, p.y[0]);
  }
  return lowest;
}

TEST(Nonnegative, DecayingSolutionStaysAboveMinusTheTolerance) {
  const double tol = 1.0e-3;
  // Without the option the integration of this problem does go below 0.
  const Lowest free = decay_to_zero(0, tol);
  ASSERT_LT(free.history, 0.0);
  // With it, the returned Y stays above -ATOL (the corrector may leave small
  // negative components, up to a third of the weight) and the history the
  // integration goes on from is non-negative.
  const Lowest kept = decay_to_zero(1, tol);
  EXPECT_GE(kept.y, -tol);
  EXPECT_GE(kept.history, -1.0e-12 * tol);
  RecordProperty("lowest_y", std::to_string(kept.y));
}

// ---- INFO(11): consistent initial values --------------------------------------------------

// y1' = -y1 + y2, 0 = y2 - sin t; the exact solution through y1(t0) is
// y1 = p(t) + (y1(t0) - p(t0)) exp(-(t - t0)), p = (sin t - cos t)/2, y2 = sin t.
void index1_residual(const double* t, const double* y, const double* yp, double* delta,
                     int32_t*, double*, int32_t*) {
  delta[0] = yp[0] + y[0] - y[1];
  delta[1] = y[1] - std::sin(*t);
}

double index1_p(double t) { return (std::sin(t) - std::cos(t)) / 2.0; }

TEST(ConsistentStart, WrongDerivativeAndAlgebraicGuessAreMadeConsistent) {
  const double t0 = 1.0, y10 = 0.7;
  Problem p(2, index1_residual);
  p.t = t0;
  // A wrong algebraic value (the weight of y2 allows an initial error of this
  // size: the initial computation accepts a change of at most 1 in the
  // weighted norm) and a derivative guess that is wrong in both components.
  p.y = {y10, std::sin(t0) + 0.05};
  p.yprime = {25.0, -3.0};
  p.info_at(DAE_INFO_VECTOR_TOLERANCES) = 1;
  p.rtol = {1.0e-6, 1.0e-6};
  p.atol = {1.0e-6, 0.1};
  p.info_at(DAE_INFO_COMPUTE_YPRIME) = 1;
  p.info_at(DAE_INFO_EVERY_STEP) = 1;
  p.size_workspace();
  auto exact1 = [&](double t) { return index1_p(t) + (y10 - index1_p(t0)) * std::exp(-(t - t0)); };

  ASSERT_EQ(p.call(3.0), DAE_IDID_STEP_TAKEN);
  EXPECT_GT(p.t, t0);
  // At the end of a step the corrector has solved G = 0 to within its
  // convergence test: a remaining error of at most about WT in Y shows in G
  // multiplied by dG/dY + jac_coef dG/dYPRIME.
  const std::vector<double> g = p.residual_now();
  const double cj = p.rwork_at(DAE_RWORK_JAC_COEF);
  for (std::size_t i = 0; i < 2; ++i) {
    const double wt = p.rtol[i] * std::fabs(p.y[i]) + p.atol[i];
    EXPECT_LE(std::fabs(g[i]), (cj + 2.0) * wt) << "G(" << i + 1 << ")";
  }
  EXPECT_LE(std::fabs(p.y[1] - std::sin(p.t)), 1.0e-6);
  EXPECT_LE(std::fabs(p.y[0] - exact1(p.t)), 10.0 * (1.0e-6 * std::fabs(exact1(p.t)) + 1.0e-6));
  // The derivative is now the consistent one.
  EXPECT_NEAR(p.yprime[0], -p.y[0] + p.y[1], 1.0e-2);

  // From here on y2 too is wanted to 1e-6 (tolerances may change between
  // calls); the values at TOUT are interpolated, so both components are
  // held to ten times their tolerance.
  p.info_at(DAE_INFO_EVERY_STEP) = 0;
  p.atol[1] = 1.0e-6;
  for (const double tout : {1.5, 2.0, 3.0}) {
    ASSERT_EQ(p.call(tout), DAE_IDID_TOUT_REACHED);
    EXPECT_LE(std::fabs(p.y[0] - exact1(tout)), 10.0 * (1.0e-6 * std::fabs(exact1(tout)) + 1.0e-6))
        << "at " << tout;
    EXPECT_LE(std::fabs(p.y[1] - std::sin(tout)), 10.0 * (1.0e-6 * std::fabs(std::sin(tout)) + 1.0e-6))
        << "at " << tout;
  }
}

TEST(ConsistentStart, HeatEquationFromZeroDerivative) {
  const int32_t n = 30;
  const double tol = 1.0e-6;
  Problem p(n, dae_test::heat_residual, dae_test::heat_band_jacobian);
  dae_test::setup_heat(p, n);
  std::fill(p.yprime.begin(), p.yprime.end(), 0.0);  // far from u_xx
  p.set_tolerances(tol, tol);
  p.info_at(DAE_INFO_COMPUTE_YPRIME) = 1;
  p.info_at(DAE_INFO_BANDED) = 1;
  p.info_at(DAE_INFO_USER_JACOBIAN) = 1;
  p.ml = p.mu = 1;
  p.size_workspace();
  std::vector<double> exact(static_cast<std::size_t>(n));
  for (const double tout : {0.01, 0.05, 0.1}) {
    ASSERT_EQ(p.call(tout), DAE_IDID_TOUT_REACHED);
    for (int32_t i = 0; i < n; ++i) exact[static_cast<std::size_t>(i)] = dae_test::heat_exact(n, i, tout);
    EXPECT_LE(dae_test::scaled_error(p.y, exact, tol, tol), 10.0) << "at " << tout;
  }
}

// ---- INFO(2): vector tolerances -----------------------------------------------------------

TEST(VectorTolerances, EachComponentMeetsItsOwnTolerance) {
  // Two copies of y' = -y; the second asks for far more accuracy than the
  // first, and only a per-component weight gives it.
  Problem p = decay_problem(2, 0.0);
  p.info_at(DAE_INFO_VECTOR_TOLERANCES) = 1;
  p.rtol = {1.0e-3, 1.0e-9};
  p.atol = {1.0e-3, 1.0e-9};
  p.size_workspace();
  for (const double tout : {0.5, 1.0, 2.0, 4.0}) {
    ASSERT_EQ(p.call(tout), DAE_IDID_TOUT_REACHED);
    const double e = std::exp(-tout);
    EXPECT_LE(std::fabs(p.y[0] - e), 10.0 * (1.0e-3 * e + 1.0e-3)) << "at " << tout;
    EXPECT_LE(std::fabs(p.y[1] - e), 10.0 * (1.0e-9 * e + 1.0e-9)) << "at " << tout;
  }
}

// ---- Answers from the stored history on a resumed call ---------------------------------------

TEST(Resume, ToutAlreadyPassedIsAnsweredWithoutAStep) {
  Problem p = decay_problem(1, 1.0e-7);
  p.size_workspace();
  ASSERT_EQ(p.call(0.3), DAE_IDID_TOUT_REACHED);
  const double reached = p.rwork_at(DAE_RWORK_CURRENT_T);
  ASSERT_GT(reached, 0.3) << "the last step went past TOUT";
  const int32_t steps = p.iwork_at(DAE_IWORK_STEP_COUNT);
  const int32_t calls = p.user_ints[1];
  const double tout = 0.5 * (0.3 + reached);
  ASSERT_EQ(p.call(tout), DAE_IDID_TOUT_REACHED);
  EXPECT_EQ(p.t, tout);
  EXPECT_EQ(p.iwork_at(DAE_IWORK_STEP_COUNT), steps);
  EXPECT_EQ(p.user_ints[1], calls) << "no residual evaluation";
  EXPECT_LE(std::fabs(p.y[0] - std::exp(-tout)), 10.0 * (1.0e-7 * std::exp(-tout) + 1.0e-7));
  EXPECT_NEAR(p.yprime[0], -std::exp(-tout), 1.0e-4);
}

TEST(Resume, EveryStepModeAfterToutReturnsTheReachedPoint) {
  Problem p = decay_problem(1, 1.0e-7);
  p.size_workspace();
  ASSERT_EQ(p.call(0.3), DAE_IDID_TOUT_REACHED);
  const double reached = p.rwork_at(DAE_RWORK_CURRENT_T);
  ASSERT_GT(reached, 0.3);
  const int32_t steps = p.iwork_at(DAE_IWORK_STEP_COUNT);
  p.info_at(DAE_INFO_EVERY_STEP) = 1;
  ASSERT_EQ(p.call(1.0), DAE_IDID_STEP_TAKEN);
  EXPECT_EQ(p.t, reached);
  EXPECT_EQ(p.iwork_at(DAE_IWORK_STEP_COUNT), steps);
  EXPECT_LE(std::fabs(p.y[0] - std::exp(-reached)), 10.0 * (1.0e-7 * std::exp(-reached) + 1.0e-7));
  // The next call steps on.
  ASSERT_EQ(p.call(1.0), DAE_IDID_STEP_TAKEN);
  EXPECT_GT(p.t, reached);
  EXPECT_EQ(p.iwork_at(DAE_IWORK_STEP_COUNT), steps + 1);
}

TEST(Resume, FirstCallLeavesAProblemToContinue) {
  Problem p = decay_problem(1, 1.0e-6);
  p.size_workspace();
  ASSERT_EQ(p.call(1.0), DAE_IDID_TOUT_REACHED);
  EXPECT_EQ(p.info_at(DAE_INFO_START), 1);
  EXPECT_GE(p.iwork_at(DAE_IWORK_STEP_COUNT), 1);
  EXPECT_GE(p.rwork_at(DAE_RWORK_CURRENT_T), 1.0);
  EXPECT_EQ(p.iwork_at(DAE_IWORK_MATRIX_TYPE), DAE_MATRIX_DENSE_DIFFERENCES);
  EXPECT_EQ(p.iwork_at(DAE_IWORK_MATRIX_SIZE), 1);
}

}  // namespace
