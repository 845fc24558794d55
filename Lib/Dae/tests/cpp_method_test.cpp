// dae::Method: classic gives the bits of dae_integrate, robust integrates
// the textbook Robertson problem to 4e10 in one call and step by step, and
// the rate measured at roundoff on the 2-D heat equation.

#include <gtest/gtest.h>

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

}  // namespace
