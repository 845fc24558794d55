// The values interpolated at an output point are checked as a step's own
// values are: when they are not finite, the call ends with IDID = -5 at the
// end of the step, with the step's values, instead of a success with an
// infinite YPRIME.
//
// The fixture: y' = 0 from y(0) = -1e200 with INFO(10) = 1 and an ATOL so
// large that projecting Y onto y >= 0 passes.  The step's own values are
// finite (Y = -1e200, YPRIME = 0), but its history holds the projected
// solution, 0, reached over a step of 1e-110: the interpolant's YPRIME is
// 1e200 / 1e-110, beyond the range of double.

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

void at_rest(const double*, const double*, const double* yp, double* delta, int32_t*, double*,
             int32_t*) {
  delta[0] = yp[0];
}

constexpr double step_size = 1.0e-110;

Problem projected_problem(bool every_step) {
  Problem p(1, at_rest);
  p.y[0] = -1.0e200;
  p.yprime[0] = 0.0;
  p.set_tolerances(0.0, 1.0e300);
  p.info_at(DAE_INFO_NONNEGATIVE) = 1;
  p.info_at(DAE_INFO_EVERY_STEP) = every_step ? 1 : 0;
  p.info_at(DAE_INFO_USE_H0) = 1;
  p.size_workspace();
  p.rwork_at(DAE_RWORK_H) = step_size;
  return p;
}

void expect_messages(const std::vector<std::string>& lines, double t, double point) {
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], dae_test::message(695));
  EXPECT_EQ(lines[1], dae_test::real_line(t, point));
  EXPECT_EQ(lines[2], dae_test::message(696));
}

struct OutputCase {
  const char* name;
  double tout;  // in units of the first step
};

class OutputNotFinite : public testing::TestWithParam<OutputCase> {};

// The step that reaches TOUT (at its end, or with TOUT inside it).
TEST_P(OutputNotFinite, EndsAtTheStepWithItsValues) {
  Problem p = projected_problem(false);
  const double tout = GetParam().tout * step_size;
  ConsoleCapture console;
  ASSERT_EQ(p.call(tout), DAE_IDID_OUTPUT_NOT_FINITE);
  EXPECT_EQ(p.t, step_size);
  EXPECT_EQ(p.t, p.rwork_at(DAE_RWORK_CURRENT_T));
  EXPECT_EQ(p.iwork_at(DAE_IWORK_STEP_COUNT), 1);
  EXPECT_EQ(p.info_at(DAE_INFO_START), -1);
  EXPECT_EQ(p.y[0], -1.0e200);
  EXPECT_EQ(p.yprime[0], 0.0);
  expect_messages(console.take(), step_size, tout);
}

INSTANTIATE_TEST_SUITE_P(Tout, OutputNotFinite,
                         testing::Values(OutputCase{"at_the_step_end", 1.0},
                                         OutputCase{"inside_the_step", 0.5}),
                         [](const testing::TestParamInfo<OutputCase>& info) {
                           return std::string(info.param.name);
                         });

// The same problem without the projection has a history that agrees with
// the step's values: TOUT is reached.
TEST(OutputNotFinite, WithoutTheProjectionTheStepReachesTout) {
  Problem p = projected_problem(false);
  p.info_at(DAE_INFO_NONNEGATIVE) = 0;
  ConsoleCapture console;
  ASSERT_EQ(p.call(0.5 * step_size), DAE_IDID_TOUT_REACHED) << console.bytes();
  EXPECT_EQ(p.t, 0.5 * step_size);
  EXPECT_EQ(p.y[0], -1.0e200);
  EXPECT_EQ(p.yprime[0], 0.0);
}

}  // namespace
