// A solution that grows without bound: every step the integrator reports as
// taken moves T, and no success leaves a Y or YPRIME that is not finite.
// Once the step size falls below the resolution of T the call ends with
// IDID = -4 and its messages.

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

// y' = y^2, from y(0) = 1: y = 1 / (1 - t), which blows up at t = 1.
void square_growth(const double*, const double* y, const double* yp, double* delta, int32_t*,
                   double*, int32_t*) {
  delta[0] = yp[0] - y[0] * y[0];
}

// The same with an algebraic companion: y0' = y0^2, 0 = y1 - 2 y0.
void square_growth_dae(const double*, const double* y, const double* yp, double* delta,
                       int32_t*, double*, int32_t*) {
  delta[0] = yp[0] - y[0] * y[0];
  delta[1] = y[1] - 2.0 * y[0];
}

struct BlowUpCase {
  const char* name;
  int32_t neq;
  dae_residual_fn residual;
  double y0;  // y(0); the solution blows up at t = 1 / y0
  double tout;
};

class BlowUp : public testing::TestWithParam<BlowUpCase> {};

TEST_P(BlowUp, EveryStepTakenAdvancesTAndStaysFinite) {
  const BlowUpCase& c = GetParam();
  Problem p(c.neq, c.residual);
  p.y[0] = c.y0;
  p.yprime[0] = c.y0 * c.y0;
  if (c.neq == 2) {
    p.y[1] = 2.0 * p.y[0];
    p.yprime[1] = 2.0 * p.yprime[0];
  }
  p.set_tolerances(1.0e-10, 1.0e-10);
  p.info_at(DAE_INFO_EVERY_STEP) = 1;
  p.size_workspace();

  ConsoleCapture console;
  int32_t idid = DAE_IDID_STEP_TAKEN;
  int64_t steps_taken = 0;
  double last_t = p.t;
  for (int calls = 0; calls < 100000; ++calls) {
    idid = p.call(c.tout);
    if (idid != DAE_IDID_STEP_TAKEN) break;
    ++steps_taken;
    ASSERT_GT(p.t, last_t) << "a step reported as taken left T at " << p.t;
    last_t = p.t;
    for (int32_t i = 0; i < c.neq; ++i) {
      ASSERT_TRUE(std::isfinite(p.y[i]) && std::isfinite(p.yprime[i]))
          << "IDID = 1 at t = " << p.t << " with y[" << i << "] = " << p.y[i]
          << ", yprime[" << i << "] = " << p.yprime[i];
    }
  }
  ASSERT_LT(idid, 0) << "after " << steps_taken << " steps";
  EXPECT_LT(p.t, 1.0 / c.y0) << "y = " << p.y[0];
  if (c.y0 != 1.0) return;  // the overflow case ends as the corrector fails
  ASSERT_EQ(idid, DAE_IDID_STEP_BELOW_RESOLUTION) << "after " << steps_taken << " steps";
  EXPECT_GT(p.t, 0.999) << "y = " << p.y[0];
  EXPECT_EQ(p.t + p.rwork_at(DAE_RWORK_H), p.t);
  const std::vector<std::string> lines = console.take();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], dae_test::message(690));
  EXPECT_EQ(lines[1], dae_test::real_line(p.t, p.rwork_at(DAE_RWORK_H)));
  EXPECT_EQ(lines[2], dae_test::message(691));
}

INSTANTIATE_TEST_SUITE_P(Problems, BlowUp,
                         testing::Values(BlowUpCase{"ode", 1, square_growth, 1.0, 2.0},
                                         BlowUpCase{"dae", 2, square_growth_dae, 1.0, 2.0},
                                         // Near t = 0, where the resolution of T
                                         // is fine, y^2 overflows first.
                                         BlowUpCase{"overflow", 1, square_growth, 1.0e150,
                                                    2.0e-150},
                                         BlowUpCase{"overflow_dae", 2, square_growth_dae,
                                                    1.0e150, 2.0e-150}),
                         [](const testing::TestParamInfo<BlowUpCase>& info) {
                           return std::string(info.param.name);
                         });

// A first step of the user's H0 that cannot move T ends the call at once.
TEST(StepBelowResolution, AnInitialStepThatCannotMoveTIsRefused) {
  Problem p(1, dae_test::decay_residual);
  p.user_reals[0] = -1.0;
  p.user_ints[0] = 1;
  p.t = 1.0;
  p.y[0] = 1.0;
  p.yprime[0] = -1.0;
  p.info_at(DAE_INFO_USE_H0) = 1;
  p.size_workspace();
  p.rwork_at(DAE_RWORK_H) = 1.0e-300;
  ConsoleCapture console;
  ASSERT_EQ(p.call(2.0), DAE_IDID_STEP_BELOW_RESOLUTION);
  EXPECT_EQ(p.t, 1.0);
  EXPECT_EQ(p.y[0], 1.0);
  EXPECT_EQ(p.iwork_at(DAE_IWORK_STEP_COUNT), 0);
}

// y' = c, a constant slope.
void constant_slope(const double*, const double*, const double* yp, double* delta, int32_t*,
                    double* rpar, int32_t*) {
  delta[0] = yp[0] - rpar[0];
}

// The default first step is 0.5 / ||YPRIME|| when that is shorter than
// 0.001 |TOUT - T|.  Far from T = 0 and with a steep YPRIME it lies below the
// resolution of T; the integrator then starts with the smallest step it
// allows, which moves T, instead of refusing a valid problem.
TEST(StepBelowResolution, ADefaultInitialStepStartsAtTheSmallestStepThatMovesT) {
  Problem p(1, constant_slope);
  p.user_reals[0] = 1.0e8;
  p.t = 1.0e6;
  p.y[0] = 0.0;
  p.yprime[0] = 1.0e8;
  p.size_workspace();
  ConsoleCapture console;
  ASSERT_EQ(p.call(1.0e6 + 1.0), DAE_IDID_TOUT_REACHED) << console.bytes();
  EXPECT_EQ(p.t, 1.0e6 + 1.0);
  EXPECT_NEAR(p.y[0], 1.0e8, 1.0e8 * 1.0e-6);
}

}  // namespace
