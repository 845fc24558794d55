// The extensions through dae::Options, and the diagnosis of failed
// integrations in dae::Result.

#include <gtest/gtest.h>

#include "param_name.h"

#include <cmath>
#include <span>
#include <vector>

#include "dae/integrator.hpp"

namespace {

using dae::Integrator;
using dae::Status;

// The textbook Robertson problem, the conservation law written as
// y1 + y2 + y3 - 1 = 0.
void robertson(double, std::span<const double> y, std::span<const double> yp,
               std::span<double> g) {
  // g[2] contains no y', so y[2] is fixed algebraically by the sum. The start used below satisfies
  // all three equations: with y = (1, 0, 0) and y' = (-0.04, 0.04, 0), g[0] = -0.04 + 0.04 = 0,
  // g[1] = 0.04 - 0.04 = 0 and g[2] = 1 - 1 = 0.
  g[0] = yp[0] + 0.04 * y[0] - 1.0e4 * y[1] * y[2];
  g[1] = yp[1] - 0.04 * y[0] + 1.0e4 * y[1] * y[2] + 3.0e7 * y[1] * y[1];
  g[2] = y[0] + y[1] + y[2] - 1.0;
}

// scipy.integrate.solve_ivp, method Radau, rtol = 1e-12, atol = (1e-20,
// 1e-24, 1e-20), on the equivalent ODE (LSODA agrees to 1e-11 relative).
constexpr double reference_4e10[3] = {5.208345176797e-08, 2.083338177925e-13,
                                      9.999999479163e-01};
constexpr double reference_1e11[3] = {2.083340149700e-08, 8.333360770328e-14,
                                      9.999999791665e-01};

Integrator robertson_integrator(double rtol, dae::Extensions extensions = {}) {
  dae::Options options;
  options.rtol = rtol;
  // One absolute tolerance serves all three components. At t = 4e10 the reference y[1] is 2.1e-13,
  // far below it, so the tests compare y[0] and y[2] instead.
  options.atol = 1.0e-10;
  options.extensions = extensions;
  return Integrator(robertson, 0.0, {1.0, 0.0, 0.0}, {-0.04, 0.04, 0.0}, options);
}

// Without extensions the run fails before 0.4. y[1] and y[2] both start at zero, and in y[0] +
// y[1] + y[2] - 1 an increment below about 1e-16 is rounded away next to y[0] = 1.
TEST(Diagnosis, NamesTheColumnsWhoseIncrementsAreLost) {
  Integrator robertson = robertson_integrator(1.0e-6);
  const dae::Result r = robertson.advance_to(0.4);
  ASSERT_EQ(r.status, Status::corrector_failed);
  // Asserted, not just expected: the lines below dereference the optional.
  ASSERT_TRUE(r.diagnosis.has_value());
  EXPECT_EQ(r.diagnosis->lost_increment_columns, (std::vector<std::int32_t>{1, 2}));
  EXPECT_NE(r.diagnosis->text().find("y[1], y[2]"), std::string::npos) << r.diagnosis->text();
  EXPECT_NE(r.diagnosis->text().find("increment_floor"), std::string::npos);
}

TEST(Extensions, IncrementFloorIntegratesTheTextbookRobertson) {
  Integrator robertson = robertson_integrator(1.0e-6, {.increment_floor = true});
  // The outputs are 0.4, 4, ..., 4e10, twelve in all. The bound 5e10 leaves room for rounding in
  // the repeated product, and the last output must be 4e10 to match the reference.
  for (double tout = 0.4; tout < 5.0e10; tout *= 10.0) {
    ASSERT_EQ(robertson.advance_to(tout).status, Status::tout_reached) << tout;
  }
  const auto y = robertson.y();
  EXPECT_LT(std::fabs(y[0] - reference_4e10[0]) / reference_4e10[0], 1.0e-3);
  EXPECT_LT(std::fabs(y[2] - reference_4e10[2]) / reference_4e10[2], 1.0e-3);
  RecordProperty("steps", static_cast<int>(robertson.statistics().steps));
  RecordProperty("y1_relative_error", std::to_string(std::fabs(y[0] - reference_4e10[0]) /
                                                     reference_4e10[0]));
}

// The parameter is the relative tolerance.
class HminFromCurrentT : public ::testing::TestWithParam<double> {};

TEST_P(HminFromCurrentT, OneCallToTenToTheEleven) {
  // Both integrators differ in hmin_rule alone. The first has to fail its error test on the single
  // call to 1e11, which shows that the rule, not the increment floor, lets the second one arrive.
  Integrator specified = robertson_integrator(GetParam(), {.increment_floor = true});
  EXPECT_EQ(specified.advance_to(1.0e11).status, Status::error_test_failed);

  Integrator robertson = robertson_integrator(
      GetParam(), {.increment_floor = true, .hmin_rule = dae::HminRule::current_t});
  ASSERT_EQ(robertson.advance_to(1.0e11).status, Status::tout_reached);
  // One percent of the reference 2.08e-8 is about 2e-10, only twice the absolute tolerance, so a
  // much tighter relative bound would not be justified.
  EXPECT_LT(std::fabs(robertson.y()[0] - reference_1e11[0]) / reference_1e11[0], 1.0e-2);
  EXPECT_LT(std::fabs(robertson.y()[2] - reference_1e11[2]), 1.0e-6);
}

INSTANTIATE_TEST_SUITE_P(Tolerances, HminFromCurrentT, ::testing::Values(1.0e-6, 1.0e-8),
                         NumberName());

TEST(Extensions, StepsPerCallShowInTheMessagesOnly) {
  auto decay = [](double, std::span<const double> y, std::span<const double> yp,
                  std::span<double> g) { g[0] = yp[0] + y[0]; };
  dae::Options options;
  options.extensions.steps_per_call = 5;
  Integrator limited(decay, 0.0, {1.0}, {-1.0}, options);
  Integrator plain(decay, 0.0, {1.0}, {-1.0});
  const dae::Result r = limited.advance_to(10.0);
  ASSERT_EQ(r.status, Status::tout_reached);
  ASSERT_EQ(plain.advance_to(10.0).status, Status::tout_reached);
  // Exact equality is intended: a limit on steps per call must not change the step sequence, so
  // values and step counts agree.
  EXPECT_EQ(limited.y()[0], plain.y()[0]);
  EXPECT_EQ(limited.statistics().steps, plain.statistics().steps);
}

// y0' = -y0 and y1' = -y1 are smooth; y2' jumps from 0 to 1e4 at t = 0.5.
// With HMIN given as 1e-3 the steps across the jump fail their error test
// until they would have to be smaller than that.
TEST(Diagnosis, AnErrorTestFailureNamesTheComponentToBlame) {
  auto jump = [](double t, std::span<const double> y, std::span<const double> yp,
                 std::span<double> g) {
    g[0] = yp[0] + y[0];
    g[1] = yp[1] + y[1];
    // A step of 1e-3 that lies beyond the jump changes y[2] by 1e4 * 1e-3 = 10, against a
    // tolerance near 1e-6 while y[2] is still about zero.
    g[2] = yp[2] - (t < 0.5 ? 0.0 : 1.0e4);
  };
  dae::Options options;
  options.rtol = 1.0e-6;
  options.atol = 1.0e-6;
  // The fixed minimum keeps the integrator from shrinking its step until the jump is resolved.
  options.extensions.hmin_rule = dae::HminRule::given;
  options.extensions.hmin = 1.0e-3;
  Integrator integrator(jump, 0.0, {1.0, 1.0, 0.0}, {-1.0, -1.0, 0.0}, options);
  const dae::Result r = integrator.advance_to(1.0);
  ASSERT_EQ(r.status, Status::error_test_failed);
  ASSERT_TRUE(r.diagnosis.has_value());
  ASSERT_FALSE(r.diagnosis->components.empty());
  EXPECT_EQ(r.diagnosis->components[0].index, 2);
  EXPECT_NE(r.diagnosis->text().find("local error estimates: y[2]"), std::string::npos)
      << r.diagnosis->text();
}

TEST(Diagnosis, ASingularMatrixNamesItsZeroPivot) {
  // Both equations are the same: the second column of the matrix is zero.
  auto twice = [](double, std::span<const double> y, std::span<const double> yp,
                  std::span<double> g) {
    // The start y[0] = 1, y'[0] = -1 makes both residuals zero, so the matrix is at fault and not
    // the initial values.
    g[0] = yp[0] + y[0];
    g[1] = yp[0] + y[0];
  };
  Integrator integrator(twice, 0.0, {1.0, 1.0}, {-1.0, 0.0});
  const dae::Result r = integrator.advance_to(1.0);
  ASSERT_EQ(r.status, Status::singular_matrix);
  ASSERT_TRUE(r.diagnosis.has_value());
  EXPECT_EQ(r.diagnosis->zero_pivot_column, 1);
  // Column 1 is zero because no equation reads y[1] or y'[1], which must not be reported as an
  // increment lost to rounding.
  EXPECT_TRUE(r.diagnosis->lost_increment_columns.empty());
  EXPECT_NE(r.diagnosis->text().find("zero pivot in column 1"), std::string::npos);
}

TEST(Diagnosis, SaysWhenTheResidualAskedForSmallerSteps) {
  auto refuses = [](double t, std::span<const double> y, std::span<const double> yp,
                    std::span<double> g) {
    g[0] = yp[0] + y[0];
    // The start itself can be evaluated, but every later time is refused, so no reduction of the
    // step can help.
    return t > 0.0 ? dae::ResidualStatus::reduce_step : dae::ResidualStatus::ok;
  };
  Integrator integrator(refuses, 0.0, {1.0}, {-1.0});
  const dae::Result r = integrator.advance_to(1.0);
  ASSERT_EQ(r.status, Status::residual_cannot_evaluate);
  ASSERT_TRUE(r.diagnosis.has_value());
  EXPECT_TRUE(r.diagnosis->residual_asked_smaller_step);
  EXPECT_NE(r.diagnosis->text().find("asked for a smaller step"), std::string::npos);
}

TEST(Diagnosis, CoversAFailedInitialDerivative) {
  auto never = [](double, std::span<const double>, std::span<const double>,
                  std::span<double> g) {
    g[0] = 1.0;  // G does not depend on y or y': the matrix is zero
  };
  dae::Options options;
  // The matrix is already needed for the initial derivative, so the failure comes before a first
  // step and must still carry a diagnosis.
  options.compute_initial_yprime = true;
  Integrator integrator(never, 0.0, {1.0}, {0.0}, options);
  const dae::Result r = integrator.advance_to(1.0);
  ASSERT_EQ(r.status, Status::initial_yprime_failed);
  ASSERT_TRUE(r.diagnosis.has_value());
  EXPECT_EQ(r.diagnosis->zero_pivot_column, 0);
}

TEST(Diagnosis, NoneForSuccessOrTheCallsOwnLimits) {
  auto decay = [](double, std::span<const double> y, std::span<const double> yp,
                  std::span<double> g) { g[0] = yp[0] + y[0]; };
  Integrator integrator(decay, 0.0, {1.0}, {-1.0});
  EXPECT_FALSE(integrator.advance_to(1.0).diagnosis.has_value());
}

}  // namespace
