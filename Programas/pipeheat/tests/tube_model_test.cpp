#include "tube_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr int32_t n80 = 80;

// Inputs of one residual evaluation, laid out as the integrator passes them.
struct Evaluation {
  explicit Evaluation(int32_t n, double dx)
      : y(n, 0.0), yprime(n, 0.0), delta(n + 1, sentinel) {
    user_ints[0] = n;
    user_reals[0] = dx;
  }
  void evaluate(double t = 0.0) { tube_residual(&t, y.data(), yprime.data(), delta.data(), &ires, user_reals, user_ints); }

  static constexpr double sentinel = 12345.0;
  std::vector<double> y, yprime, delta;  // delta has one guard element
  int32_t ires = 0;
  double user_reals[1];
  int32_t user_ints[1];
};

TEST(TubeResidual, InletStateLeavesOnlyTheWallEquation) {
  Evaluation e(n80, 1.0 / n80);
  e.evaluate();
  for (int32_t i = 0; i < n80 - 1; ++i) EXPECT_EQ(e.delta[i], 0.0) << "equation " << i + 1;

  // The wall value 1 enters only the last equation: -1/dx2 - 1/(2 dx r_N).
  const double dx = 1.0 / n80;
  const double r_n = (n80 - 1) * dx;
  const double expected = -1.0 / (dx * dx) - 1.0 / (2.0 * dx * r_n);
  EXPECT_NEAR(e.delta[n80 - 1], expected, 1e-9 * std::fabs(expected));
  EXPECT_NEAR(e.delta[n80 - 1], -6440.506329, 1e-6);
  EXPECT_EQ(e.delta[n80], Evaluation::sentinel);
}

TEST(TubeResidual, HeatedStateIsExactlyStationary) {
  Evaluation e(n80, 1.0 / n80);
  for (double& v : e.y) v = 1.0;
  e.evaluate();
  for (int32_t i = 0; i < n80; ++i) EXPECT_EQ(e.delta[i], 0.0) << "equation " << i + 1;
}

// theta = r^2 is reproduced exactly by central differences (its Laplacian is
// 4 everywhere, the wall value 1 is r^2 at r = 1), so with
// YPRIME = 4/(1 - r^2) every equation holds up to rounding.
TEST(TubeResidual, QuadraticProfileSatisfiesEveryEquation) {
  const double dx = 1.0 / n80;
  Evaluation e(n80, dx);
  for (int32_t i = 0; i < n80; ++i) {
    const double r = i * dx;
    e.y[i] = r * r;
    e.yprime[i] = 4.0 / (1.0 - r * r);
  }
  e.evaluate();
  for (int32_t i = 0; i < n80; ++i) EXPECT_NEAR(e.delta[i], 0.0, 1e-9) << "equation " << i + 1;
}

// Two nodes: only the axis and the last-node equations.  With dx = 1/2,
// Y = (1/4, 1/2), YPRIME = (1, 2), r_2 = 1/2:
//   delta(1) = 1 - ((1/2 - 1/4) * 4) / (1/4)             = -3
//   A = ((1 - 2 * 1/2) + 1/4) / (1/4)                    = 1
//   B = (((1 - 1/4) / 2) / (1/2)) / (1/2)                = 3/2
//   delta(2) = ((1 - 1/4) * 2 - A) - B                   = -1
TEST(TubeResidual, TwoNodesHaveNoInteriorEquation) {
  Evaluation e(2, 0.5);
  e.y = {0.25, 0.5};
  e.yprime = {1.0, 2.0};
  e.evaluate();
  EXPECT_EQ(e.delta[0], -3.0);
  EXPECT_EQ(e.delta[1], -1.0);
  EXPECT_EQ(e.delta[2], Evaluation::sentinel);
}

TEST(TubeResidual, IgnoresTAndLeavesIresAlone) {
  Evaluation reference(n80, 1.0 / n80);
  for (int32_t i = 0; i < n80; ++i) {
    reference.y[i] = std::sqrt(static_cast<double>(i) / n80);
    reference.yprime[i] = static_cast<double>(n80 - i) / 7.0;
  }
  reference.evaluate(0.0);

  const struct {
    double t;
    int32_t ires;
  } cases[] = {{0.51, 0}, {-3.0, -1}, {1e300, -2}, {std::numeric_limits<double>::quiet_NaN(), 7}};
  for (const auto& c : cases) {
    Evaluation e = reference;
    e.ires = c.ires;
    e.delta.assign(n80 + 1, Evaluation::sentinel);
    e.evaluate(c.t);
    EXPECT_EQ(e.ires, c.ires);
    for (int32_t i = 0; i < n80; ++i) EXPECT_EQ(e.delta[i], reference.delta[i]) << "T " << c.t << " equation " << i + 1;
  }
}

TEST(TubeJacobian, ChangesNothing) {
  double t = 0.0, jac_coef = 2.0, user_reals[1] = {0.5};
  int32_t user_ints[1] = {2};
  const double y[2] = {1.0, 2.0}, yprime[2] = {3.0, 4.0};
  double matrix[4] = {5.0, 6.0, 7.0, 8.0};
  tube_jacobian(&t, y, yprime, matrix, &jac_coef, user_reals, user_ints);
  EXPECT_EQ(matrix[0], 5.0);
  EXPECT_EQ(matrix[1], 6.0);
  EXPECT_EQ(matrix[2], 7.0);
  EXPECT_EQ(matrix[3], 8.0);
}

}  // namespace
