// dae::Method: classic gives the bits of dae_integrate, robust integrates
// the textbook Robertson problem to 4e10 in one call and step by step, and
// the rate measured at roundoff on the 2-D heat equation.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "cpp_models.h"
#include "dae/integrator.hpp"

namespace {

using dae::Integrator;
using dae::Method;
using dae::Status;

// scipy.integrate.solve_ivp, Radau, rtol 1e-12, on the equivalent ODE.
constexpr double reference_4e10[3] = {5.208345176797e-08, 2.083338177925e-13,
                                      9.999999479163e-01};

TEST(Method, ClassicGivesTheBitsOfTheCInterface) {
  cpp_test::CCall c(3, cpp_test::robertson_residual, nullptr);
  c.y = cpp_test::robertson_y0;
  c.yprime = cpp_test::robertson_yp0;
  c.size_workspace();
  dae::Options options;
  options.method = Method::classic;
  Integrator classic(cpp_test::robertson_problem(false), 0.0, cpp_test::robertson_y0,
                     cpp_test::robertson_yp0, options);
  Integrator robust(cpp_test::robertson_problem(false), 0.0, cpp_test::robertson_y0,
                    cpp_test::robertson_yp0, {.method = Method::robust});
  bool robust_differs = false;
  for (double tout = 0.4; tout < 5.0e3; tout *= 10.0) {
    ASSERT_EQ(c.call(tout), DAE_IDID_TOUT_REACHED);
    ASSERT_EQ(classic.advance_to(tout).status, Status::tout_reached);
    ASSERT_EQ(robust.advance_to(tout).status, Status::tout_reached);
    EXPECT_TRUE(cpp_test::same_bits(classic.y(), c.y)) << tout;
    EXPECT_TRUE(cpp_test::same_bits(classic.yprime(), c.yprime)) << tout;
    robust_differs = robust_differs || !cpp_test::same_bits(robust.y(), c.y);
  }
  EXPECT_EQ(classic.statistics().steps, c.iwork_at(DAE_IWORK_STEP_COUNT));
  EXPECT_EQ(classic.statistics().residual_evaluations, c.iwork_at(DAE_IWORK_RESIDUAL_COUNT));
  EXPECT_TRUE(robust_differs);
}

Integrator textbook_robertson(Method method) {
  dae::Options options;
  options.rtol = 1.0e-6;
  options.atol = 1.0e-10;
  options.method = method;
  return Integrator(cpp_test::robertson_problem(false), 0.0, cpp_test::robertson_y0,
                    cpp_test::robertson_yp0, options);
}

void expect_near_reference(std::span<const double> y) {
  // y1 ~ 5e-8 lies below ATOL / RTOL = 1e-4: a few parts in 10^3 of it are
  // within the tolerances.
  EXPECT_LT(std::fabs(y[0] - reference_4e10[0]) / reference_4e10[0], 5.0e-3);
  EXPECT_LT(std::fabs(y[1] - reference_4e10[1]), 1.0e-10);
  EXPECT_LT(std::fabs(y[2] - reference_4e10[2]) / reference_4e10[2], 1.0e-6);
}

TEST(Method, RobustReachesFourTimesTenToTheTenInOneCall) {
  Integrator classic = textbook_robertson(Method::classic);
  EXPECT_EQ(classic.advance_to(4.0e10).status, Status::corrector_failed);

  Integrator robust = textbook_robertson(Method::robust);
  ASSERT_EQ(robust.advance_to(4.0e10).status, Status::tout_reached);
  expect_near_reference(robust.y());
  RecordProperty("steps", static_cast<int>(robust.statistics().steps));
  RecordProperty("y1_relative_error",
                 std::to_string(std::fabs(robust.y()[0] - reference_4e10[0]) / reference_4e10[0]));
  RecordProperty("y3_relative_error",
                 std::to_string(std::fabs(robust.y()[2] - reference_4e10[2]) / reference_4e10[2]));
}

TEST(Method, RobustStepByStepAgreesWithOneCall) {
  Integrator one = textbook_robertson(Method::robust);
  ASSERT_EQ(one.advance_to(4.0e10).status, Status::tout_reached);
  Integrator stepped = textbook_robertson(Method::robust);
  Status status = Status::step_taken;
  for (int guard = 0; guard < 100000 && status == Status::step_taken; ++guard) {
    status = stepped.step(4.0e10).status;
  }
  ASSERT_EQ(status, Status::tout_reached);
  EXPECT_EQ(stepped.t(), 4.0e10);
  expect_near_reference(stepped.y());
  EXPECT_TRUE(cpp_test::same_bits(stepped.y(), one.y()));
}

// u_t = u_xx + u_yy on the unit square, u = 0 on the boundary, n x n
// interior points, dense, with the exact iteration matrix.
dae::Problem heat_2d(std::int32_t n, bool with_jacobian) {
  const double c = (n + 1.0) * (n + 1.0);
  auto at = [n](std::int32_t i, std::int32_t j) { return i * n + j; };
  auto residual = [=](double, std::span<const double> u, std::span<const double> up,
                      std::span<double> delta) {
    for (std::int32_t i = 0; i < n; ++i) {
      for (std::int32_t j = 0; j < n; ++j) {
        const double west = i > 0 ? u[at(i - 1, j)] : 0.0;
        const double east = i < n - 1 ? u[at(i + 1, j)] : 0.0;
        const double south = j > 0 ? u[at(i, j - 1)] : 0.0;
        const double north = j < n - 1 ? u[at(i, j + 1)] : 0.0;
        delta[at(i, j)] = up[at(i, j)] - c * (west + east + south + north - 4.0 * u[at(i, j)]);
      }
    }
  };
  if (!with_jacobian) return dae::Problem(residual);
  auto jacobian = [=](double, std::span<const double>, std::span<const double>, double cj,
                      dae::MatrixView pd) {
    for (std::int32_t i = 0; i < n; ++i) {
      for (std::int32_t j = 0; j < n; ++j) {
        const std::int32_t r = at(i, j);
        pd(r, r) = cj + 4.0 * c;
        if (i > 0) pd(r, at(i - 1, j)) = -c;
        if (i < n - 1) pd(r, at(i + 1, j)) = -c;
        if (j > 0) pd(r, at(i, j - 1)) = -c;
        if (j < n - 1) pd(r, at(i, j + 1)) = -c;
      }
    }
  };
  return dae::Problem(residual, jacobian);
}

TEST(RoundoffRate, TheTwoDimensionalHeatEquationNeedsFewerResiduals) {
  constexpr std::int32_t n = 6;
  std::vector<double> u0(n * n);
  std::vector<double> up0(n * n);
  const double lambda = 2.0 * std::numbers::pi * std::numbers::pi;
  for (std::int32_t i = 0; i < n; ++i) {
    for (std::int32_t j = 0; j < n; ++j) {
      const double x = (i + 1.0) / (n + 1.0);
      const double y = (j + 1.0) / (n + 1.0);
      u0[i * n + j] = std::sin(std::numbers::pi * x) * std::sin(std::numbers::pi * y);
    }
  }
  // The consistent derivative of the discrete problem: -A u0.
  {
    const dae::Problem p = heat_2d(n, false);
    std::vector<double> zero(n * n, 0.0);
    std::vector<double> g(n * n);
    p.residual()(0.0, u0, zero, g);
    for (std::size_t k = 0; k < g.size(); ++k) up0[k] = -g[k];
  }
  std::int64_t residuals[3] = {};
  for (int run = 0; run < 3; ++run) {
    dae::Options options;
    options.extensions.roundoff_rate = run == 1;
    Integrator heat(heat_2d(n, run != 2), 0.0, u0, up0, options);
    ASSERT_EQ(heat.advance_to(0.1).status, Status::tout_reached);
    residuals[run] = heat.statistics().residual_evaluations;
    const double decay = std::exp(-lambda * 0.1);
    EXPECT_NEAR(heat.y()[0] / u0[0], decay, 0.05 * decay);
  }
  RecordProperty("residuals_jacobian", static_cast<int>(residuals[0]));
  RecordProperty("residuals_jacobian_rule", static_cast<int>(residuals[1]));
  RecordProperty("residuals_differences", static_cast<int>(residuals[2]));
  EXPECT_LT(residuals[1], residuals[0]);
}

// A half-wave rectifier, an index-1 DAE (the test set's diode problem): the
// source drives node 1 through Rs, a diode leads to node 2 with C and RL
// to ground.  Node 1's equation is algebraic:
//   0 = (Vs(t) - v1) / Rs - i(v1 - v2),   0 = C v2' - i(v1 - v2) + v2 / RL.
namespace rectifier {
constexpr double Vm = 10.0, freq = 50.0, Rs = 10.0, C = 100e-6, RL = 1000.0, Is = 1e-12,
                 nVt = 0.026, x_max = 40.0;
double source(double t) { return Vm * std::sin(2.0 * std::numbers::pi * freq * t); }
// i and di/dv, the exponential continued by its tangent beyond 40 nVt.
void diode(double v, double& i, double& di) {
  const double e = std::exp(std::min(v / nVt, x_max));
  i = Is * (e * (1.0 + std::max(v / nVt - x_max, 0.0)) - 1.0);
  di = Is * e / nVt;
}
dae::Problem problem() {
  return dae::Problem(
      [](double t, std::span<const double> y, std::span<const double> yp,
         std::span<double> d) {
        double i, di;
        diode(y[0] - y[1], i, di);
        d[0] = (source(t) - y[0]) / Rs - i;
        d[1] = C * yp[1] - i + y[1] / RL;
      },
      [](double, std::span<const double> y, std::span<const double>, double cj,
         dae::MatrixView pd) {
        double i, di;
        diode(y[0] - y[1], i, di);
        pd(0, 0) = -1.0 / Rs - di;
        pd(0, 1) = di;
        pd(1, 0) = -di;
        pd(1, 1) = di + 1.0 / RL + cj * C;
      });
}
// How far, in error weights of v1, a point lies off node 1's equation: the
// Newton correction of v1 that the equation asks for.
double weights_off(double t, std::span<const double> y, double tol) {
  double i, di;
  diode(y[0] - y[1], i, di);
  const double g = (source(t) - y[0]) / Rs - i;
  return std::fabs(g / (1.0 / Rs + di)) / (tol * std::fabs(y[0]) + tol);
}
}  // namespace rectifier

// An old, small rate estimate accepts a first Newton correction of several
// weights as converged: steps of the rectifier are taken several weights
// off its algebraic equation.  The strict first correction keeps every step
// within about a weight of it.
class StrictFirstCorrection : public ::testing::TestWithParam<double> {};

TEST_P(StrictFirstCorrection, KeepsTheRectifierOnItsAlgebraicEquation) {
  const double tol = GetParam();
  double worst[2] = {};
  for (int strict = 0; strict < 2; ++strict) {
    dae::Options options;
    options.rtol = tol;
    options.atol = tol;
    options.return_every_step = true;
    options.extensions.strict_first_correction = strict == 1;
    const double dvs0 = rectifier::Vm * 2.0 * std::numbers::pi * rectifier::freq;
    Integrator rectifier(rectifier::problem(), 0.0, {0.0, 0.0},
                         {dvs0 / (1.0 + rectifier::Rs * rectifier::Is / rectifier::nVt), 0.0},
                         options);
    Status status = Status::step_taken;
    while (status == Status::step_taken) {
      status = rectifier.advance_to(0.1).status;
      ASSERT_TRUE(dae::succeeded(status));
      worst[strict] =
          std::max(worst[strict], rectifier::weights_off(rectifier.t(), rectifier.y(), tol));
    }
  }
  RecordProperty("classic_weights_off", std::to_string(worst[0]));
  RecordProperty("strict_weights_off", std::to_string(worst[1]));
  EXPECT_GT(worst[0], 3.0);
  EXPECT_LT(worst[1], 2.0);
}

INSTANTIATE_TEST_SUITE_P(Tolerances, StrictFirstCorrection,
                         ::testing::Values(1.0e-5, 1.0e-6, 1.0e-7, 1.0e-8));

}  // namespace
