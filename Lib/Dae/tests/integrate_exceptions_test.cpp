// A C++ exception thrown by a callback: it leaves dae_integrate and
// dae_integrate_ext unchanged, and the problem it interrupted cannot be
// continued (the next call with INFO(1) = 1 is refused with message 26),
// while INFO(1) = 0 starts it again.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "dae/dae.h"
#include "integrate_fixture.h"

namespace {

using dae_test::ConsoleCapture;
using dae_test::Problem;

struct Thrown : std::runtime_error {
  Thrown() : std::runtime_error("thrown by a callback") {}
};

// y' = -y.  The residual throws on its evaluation number user_ints[1]
// (counted in user_ints[2]) when user_ints[0] is 1; the Jacobian throws
// when user_ints[0] is 2.
void decay_residual(const double*, const double* y, const double* yp, double* delta, int32_t*,
                    double*, int32_t* user_ints) {
  user_ints[2] += 1;
  if (user_ints[0] == 1 && user_ints[2] == user_ints[1]) throw Thrown();
  delta[0] = yp[0] + y[0];
}

void decay_jacobian(const double*, const double*, const double*, double* pd, const double* cj,
                    double*, int32_t* user_ints) {
  if (user_ints[0] == 2) throw Thrown();
  pd[0] = 1.0 + *cj;
}

struct ExceptionCase {
  const char* name;
  int32_t thrower;  // 1 residual, 2 Jacobian
  bool extended;    // through dae_integrate_ext
};

class CallbackException : public testing::TestWithParam<ExceptionCase> {};

TEST_P(CallbackException, PropagatesAndTheProblemCannotBeContinued) {
  const ExceptionCase& c = GetParam();
  Problem p(1, decay_residual, decay_jacobian);
  const dae_extensions defaults = dae_extensions_default();
  p.use_extensions = c.extended;
  p.extensions_or_null = &defaults;
  p.y[0] = 1.0;
  p.yprime[0] = -1.0;
  p.set_tolerances(1.0e-8, 1.0e-8);
  p.info_at(DAE_INFO_USER_JACOBIAN) = 1;
  p.size_workspace();
  ConsoleCapture console;
  if (c.thrower == 1) {
    ASSERT_EQ(p.call(0.5), DAE_IDID_TOUT_REACHED);
    // The exception comes in the middle of the next call's steps.
    p.user_ints[0] = 1;
    p.user_ints[1] = p.user_ints[2] + 7;
    EXPECT_THROW(p.call(1.0), Thrown);
  } else {
    // The Jacobian of the first step: the step has set up the history.
    p.user_ints[0] = 2;
    EXPECT_THROW(p.call(0.5), Thrown);
    ASSERT_EQ(p.info_at(DAE_INFO_START), 1);
  }
  EXPECT_EQ(p.iwork_at(DAE_IWORK_STEP_STATE), 0);

  p.user_ints[0] = 0;
  console.take();
  EXPECT_EQ(p.call(1.0), DAE_IDID_ILLEGAL_INPUT);
  const std::vector<std::string> lines = console.take();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], dae_test::message(26));

  // Starting again from a consistent point is accepted.
  p.info_at(DAE_INFO_START) = 0;
  p.t = 0.5;
  p.y[0] = std::exp(-0.5);
  p.yprime[0] = -p.y[0];
  p.rwork_at(DAE_RWORK_H) = 0.0;
  ASSERT_EQ(p.call(1.0), DAE_IDID_TOUT_REACHED);
  EXPECT_NEAR(p.y[0], std::exp(-1.0), 1.0e-6);
}

INSTANTIATE_TEST_SUITE_P(Callbacks, CallbackException,
                         testing::Values(ExceptionCase{"residual", 1, false},
                                         ExceptionCase{"jacobian", 2, false},
                                         ExceptionCase{"residual_ext", 1, true}),
                         [](const testing::TestParamInfo<ExceptionCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
