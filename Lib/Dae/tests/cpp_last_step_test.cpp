// The last step of a call as dae::Integrator reports it: the step begins
// exactly where the step before it ended, also when the call took several
// steps and the step's end less its size rounds elsewhere (for a step of
// half a unit of t's last place, to the end itself: the fuzz corpus entry
// found-step-below-resolution-counted-as-taken); and a call whose
// values interpolated at TOUT are not finite fails at the step's end with
// the step's values.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cpp_models.h"
#include "dae/integrator.hpp"

namespace {

using dae::Integrator;
using dae::Status;
using Values = std::span<const double>;

// y' = 0: the error estimates vanish and the step size doubles from step
// to step.
dae::Problem at_rest() {
  return [](double, Values, Values yp, std::span<double> d) { d[0] = yp[0]; };
}

struct LastStepCase {
  const char* name;
  double t0;
  double h0;
  double tout;
};

class CppLastStepOfACall : public testing::TestWithParam<LastStepCase> {};

// The same steps taken one call at a time give the end of the step before
// the last one of a single call to TOUT.
TEST_P(CppLastStepOfACall, BeginsWhereTheStepBeforeEnded) {
  const LastStepCase& c = GetParam();
  const dae::Options options{.h0 = c.h0};
  Integrator one_by_one(at_rest(), c.t0, {1.0}, {0.0}, options);
  std::vector<dae::StepInterval> steps;
  while (one_by_one.step(c.tout).status == Status::step_taken) {
    steps.push_back(one_by_one.last_step());
  }
  steps.push_back(one_by_one.last_step());
  ASSERT_GE(steps.size(), 3u);
  const dae::StepInterval last = steps.back();
  const dae::StepInterval before = steps[steps.size() - 2];
  ASSERT_EQ(last.begin, before.end);
  // The fixture's point: the end less the step's size is not the begin.
  ASSERT_NE(last.end - one_by_one.statistics().last_step_size, last.begin);

  Integrator at_once(at_rest(), c.t0, {1.0}, {0.0}, options);
  ASSERT_EQ(at_once.advance_to(c.tout).status, Status::tout_reached);
  EXPECT_EQ(at_once.statistics().steps, static_cast<std::int64_t>(steps.size()));
  EXPECT_EQ(at_once.last_step().end, last.end);
  EXPECT_EQ(at_once.last_step().begin, last.begin);
}

INSTANTIATE_TEST_SUITE_P(
    , CppLastStepOfACall,
    testing::Values(
        // Steps of 0.1, 0.2, 0.4 from -0.1: the last, from 0.2 to 0.6, less
        // its size gives 0.20000000000000007.
        LastStepCase{"Doubling", -0.1, 0.1, 0.5},
        LastStepCase{"DoublingFromAFraction", -0.3, 0.07, 1.0}),
    [](const testing::TestParamInfo<LastStepCase>& info) {
      return std::string(info.param.name);
    });

// y' = 0 from y = -1e200 with y >= 0 and an absolute tolerance so large
// that the projection onto y >= 0 passes: the step's values are finite
// (y = -1e200, y' = 0), but its history goes to 0 within 1e-110, and y'
// interpolated in the step is beyond the range of double.
TEST(CppOutputNotFinite, FailsAtTheStepsEndWithTheStepsValues) {
  const double h = 1e-110;
  Integrator integrator(at_rest(), 0.0, {-1e200}, {0.0},
                        {.rtol = 0.0, .atol = 1e300, .h0 = h, .nonnegative = true});
  const dae::Result r = integrator.advance_to(0.5 * h);
  ASSERT_EQ(r.status, Status::output_not_finite);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.t, h);
  EXPECT_EQ(integrator.t(), h);
  EXPECT_EQ(integrator.last_step().end, h);
  EXPECT_EQ(integrator.y()[0], -1e200);
  EXPECT_EQ(integrator.yprime()[0], 0.0);
  EXPECT_EQ(std::string(dae::to_string(r.status)), "output_not_finite");
  EXPECT_NE(r.message.find("beyond the range of double"), std::string::npos) << r.message;
  EXPECT_NE(r.messages.find("IS NOT FINITE"), std::string::npos) << r.messages;
}

}  // namespace

// The same step with a terminal event whose zero lies in it beyond TOUT:
// the step's points have no finite values to report an event with, and
// the call fails at the step's end with no event.  The next call goes on
// from there.
TEST(CppOutputNotFinite, LooksForNoEventInTheStep) {
  const double h = 1e-110;
  Integrator integrator(at_rest(), 0.0, {-1e200}, {0.0},
                        {.rtol = 0.0, .atol = 1e300, .h0 = h, .nonnegative = true});
  integrator.set_events({{[h](double t, Values, Values) { return t - 0.75 * h; },
                          dae::Direction::both, true}});
  const dae::Result r = integrator.advance_to(0.5 * h);
  ASSERT_EQ(r.status, Status::output_not_finite);
  EXPECT_EQ(r.t, h);
  EXPECT_TRUE(r.events.empty());
  EXPECT_EQ(integrator.y()[0], -1e200);
  EXPECT_EQ(integrator.yprime()[0], 0.0);
}
