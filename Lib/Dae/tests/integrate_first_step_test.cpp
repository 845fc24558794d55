// The first step of a problem after failed attempts: every retry is judged by
// the error test of a first step, whatever the step size tried first.  A
// first step that keeps the history of the first size tried passes a step
// far outside the tolerance once that size has been cut back far enough.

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

// y' = cos t - y.
void forced_decay(const double* t, const double* y, const double* yp, double* delta, int32_t*,
                  double*, int32_t*) {
  delta[0] = yp[0] - (std::cos(*t) - y[0]);
}

// From y(0) = 1, where y' = 0: y = (cos t + sin t + e^-t) / 2.
double forced_decay_exact(double t) {
  return 0.5 * (std::cos(t) + std::sin(t) + std::exp(-t));
}

double scaled(double value, double exact, double tol) {
  return std::fabs(value - exact) / (tol * std::fabs(exact) + tol);
}

class FirstStepFromLargeH0 : public testing::TestWithParam<double> {};

// y' = -y from y(0) = 1 to t = 1 with an initial step size far beyond the
// interval: the first attempts fail and shrink it, and y(1) must still meet
// the tolerance.
TEST_P(FirstStepFromLargeH0, ReachesToutWithinTheTolerance) {
  const double tol = 1.0e-6;
  Problem p(1, dae_test::decay_residual);
  p.user_reals[0] = -1.0;
  p.user_ints[0] = 1;
  p.y[0] = 1.0;
  p.yprime[0] = -1.0;
  p.set_tolerances(tol, tol);
  p.info_at(DAE_INFO_USE_H0) = 1;
  p.size_workspace();
  p.rwork_at(DAE_RWORK_H) = GetParam();
  ConsoleCapture console;
  ASSERT_EQ(p.call(1.0), DAE_IDID_TOUT_REACHED);
  EXPECT_GT(p.iwork_at(DAE_IWORK_ERROR_TEST_FAILURES), 0);
  EXPECT_LE(scaled(p.y[0], std::exp(-1.0), tol), 5.0) << "y(1) = " << p.y[0];
}

std::string h0_name(const testing::TestParamInfo<double>& info) {
  const char* const names[] = {"ten", "1e5", "1e300"};
  return names[info.index];
}

INSTANTIATE_TEST_SUITE_P(H0, FirstStepFromLargeH0, testing::Values(10.0, 1.0e5, 1.0e300),
                         h0_name);

// The default initial step size over a long interval, from a point where
// y' = 0: H0 is 0.001 of the interval, the first step is retried many times,
// and the step finally taken has an error within the tolerance.
TEST(FirstStepRetry, RetriedWithTheDefaultH0StaysWithinTheTolerance) {
  const double tol = 1.0e-6;
  Problem p(1, forced_decay);
  p.y[0] = 1.0;
  p.yprime[0] = 0.0;
  p.set_tolerances(tol, tol);
  p.info_at(DAE_INFO_EVERY_STEP) = 1;
  p.size_workspace();
  ConsoleCapture console;
  ASSERT_EQ(p.call(1.0e5), DAE_IDID_STEP_TAKEN);
  EXPECT_GT(p.iwork_at(DAE_IWORK_ERROR_TEST_FAILURES), 0);
  EXPECT_LE(scaled(p.y[0], forced_decay_exact(p.t), tol), 1.0)
      << "first step to t = " << p.t << ": y = " << p.y[0];
  // And the whole of the first decade.
  for (int calls = 0; p.t < 10.0 && calls < 2000; ++calls) {
    ASSERT_EQ(p.call(1.0e5), DAE_IDID_STEP_TAKEN);
    ASSERT_LE(scaled(p.y[0], forced_decay_exact(p.t), tol), 10.0) << "at t = " << p.t;
  }
}

}  // namespace
