// J v by residual differences against the exact product, on a nonlinear
// residual whose Jacobians are known.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "dae/krylov.h"

namespace {

// G(i) = y'(i) + y(i)^3 + sin(y(i+1)) - y(i-1) y(i) - 1, with the ends left
// out; user_ints[0] counts the calls, user_ints[1] is ires to report.
void nonlinear(const double*, const double* y, const double* yp, double* g, int32_t* ires,
               double* reals, int32_t* ints) {
  const auto n = static_cast<int32_t>(reals[0]);
  ++ints[0];
  *ires = ints[1];
  for (int32_t i = 0; i < n; ++i) {
    g[i] = yp[i] + y[i] * y[i] * y[i] - 1.0;
    if (i + 1 < n) g[i] += std::sin(y[i + 1]);
    if (i > 0) g[i] -= y[i - 1] * y[i];
  }
}

std::vector<double> exact_jv(const std::vector<double>& y, const std::vector<double>& v,
                             double cj) {
  const auto n = static_cast<int32_t>(y.size());
  std::vector<double> jv(n);
  for (int32_t i = 0; i < n; ++i) {
    jv[i] = (cj + 3.0 * y[i] * y[i]) * v[i];
    if (i + 1 < n) jv[i] += std::cos(y[i + 1]) * v[i + 1];
    if (i > 0) jv[i] -= y[i] * v[i - 1] + y[i - 1] * v[i];
  }
  return jv;
}

struct Point {
  int32_t n = 30;
  double t = 0.0;
  double cj = 250.0;
  std::vector<double> y, yp, g, wt, work;
  double reals[1];
  int32_t ints[2] = {0, 0};
  explicit Point(double rtol) {
    reals[0] = n;
    for (int32_t i = 0; i < n; ++i) {
      y.push_back(1.0 + 0.5 * std::sin(0.3 * i));
      yp.push_back(std::cos(0.7 * i));
      wt.push_back(rtol * std::fabs(y.back()) + rtol);
    }
    g.resize(n);
    work.resize(3 * static_cast<size_t>(n));
    int32_t ires = 0;
    nonlinear(&t, y.data(), yp.data(), g.data(), &ires, reals, ints);
    ints[0] = 0;
  }
  int32_t jv(const std::vector<double>& v, std::vector<double>& out, double factor = 1.0) {
    int32_t ires = 0;
    dae_krylov_jv_difference(nonlinear, &n, &t, y.data(), yp.data(), g.data(), v.data(),
                             out.data(), &cj, wt.data(), &factor, work.data(), &ires, reals,
                             ints);
    return ires;
  }
};

double max_abs(const std::vector<double>& v) {
  double m = 0.0;
  for (double x : v) m = std::max(m, std::fabs(x));
  return m;
}

TEST(KrylovJvDifference, MatchesTheExactProductToTheIncrementsOrder) {
  for (double rtol : {1e-4, 1e-6, 1e-8}) {
    Point p(rtol);
    // Vectors of very different sizes: the increment follows 1 / ||v||, so
    // the accuracy does not depend on the scale of v.
    for (double scale : {1e-9, 1.0, 1e7}) {
      std::vector<double> v(p.n), jv(p.n);
      for (int32_t i = 0; i < p.n; ++i) v[i] = scale * std::cos(1.3 * i + 0.2);
      ASSERT_EQ(p.jv(v, jv), 0);
      const std::vector<double> exact = exact_jv(p.y, v, p.cj);
      double error = 0.0;
      for (int32_t i = 0; i < p.n; ++i) error = std::max(error, std::fabs(jv[i] - exact[i]));
      // Truncation about rtol (the perturbation is the weight's size),
      // rounding about u / rtol, relative to J v.
      const double bound = 10.0 * (rtol + 1e-16 / rtol) * max_abs(exact);
      EXPECT_LE(error, bound) << rtol << " " << scale;
    }
    EXPECT_EQ(p.ints[0], 3);
  }
}

TEST(KrylovJvDifference, ZeroVectorGivesZeroWithoutAResidual) {
  Point p(1e-6);
  std::vector<double> v(p.n, 0.0), jv(p.n, 7.0);
  ASSERT_EQ(p.jv(v, jv), 0);
  for (double x : jv) EXPECT_EQ(x, 0.0);
  EXPECT_EQ(p.ints[0], 0);
}

TEST(KrylovJvDifference, ResidualFailureIsPassedOn) {
  Point p(1e-6);
  std::vector<double> v(p.n, 1.0), jv(p.n);
  p.ints[1] = -1;
  EXPECT_EQ(p.jv(v, jv), -1);
  p.ints[1] = -2;
  EXPECT_EQ(p.jv(v, jv), -2);
}

}  // namespace
