// The sign constraints and the error test without the algebraic components,
// through dae::Integrator: a concentration that undershoots zero without a
// constraint and stays positive with one; >= 0 on every component is
// Options::nonnegative; a component left out of the error test no longer
// sets the step size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "cpp_models.h"
#include "dae/integrator.hpp"

namespace {

using Span = std::span<const double>;

// A + B -> C at rate k a b: b is used up and decays to 0 like exp(-k t / 2),
// a tends to 1/2.
constexpr double rate = 100.0;

void reaction(double, Span y, Span yp, std::span<double> g) {
  g[0] = yp[0] + rate * y[0] * y[1];
  g[1] = yp[1] + rate * y[0] * y[1];
}

struct ReactionRun {
  double smallest_b = std::numeric_limits<double>::infinity();
  double a_end = 0.0;
  std::int64_t steps = 0;
  dae::Status status = dae::Status::tout_reached;
};

ReactionRun run_reaction(std::vector<dae::Constraint> constraints) {
  dae::Options o{.rtol = 1e-3, .atol = 1e-4};
  o.extensions.constraints = std::move(constraints);
  dae::Integrator integ(reaction, 0.0, {1.0, 0.5}, {-0.5 * rate, -0.5 * rate}, o);
  ReactionRun r;
  while (integ.t() < 1000.0) {
    const dae::Result step = integ.step(1000.0);
    r.status = step.status;
    if (!step.ok()) break;
    r.smallest_b = std::min(r.smallest_b, integ.y()[1]);
  }
  r.a_end = integ.y()[0];
  r.steps = integ.statistics().steps;
  return r;
}

TEST(Constraints, APositiveConcentrationStaysPositiveWhereItWouldUndershoot) {
  const ReactionRun unconstrained = run_reaction({});
  const ReactionRun positive = run_reaction({dae::Constraint::none, dae::Constraint::positive});
  ASSERT_TRUE(dae::succeeded(unconstrained.status));
  ASSERT_TRUE(dae::succeeded(positive.status));
  std::printf("[ figures  ] without: min b %.3g, %lld steps; b > 0: min b %.3g, %lld steps\n",
              unconstrained.smallest_b, static_cast<long long>(unconstrained.steps), positive.smallest_b,
              static_cast<long long>(positive.steps));
  EXPECT_LT(unconstrained.smallest_b, 0.0);      // the fault the constraint mends
  EXPECT_GT(positive.smallest_b, 0.0);  // at every step
  EXPECT_NEAR(positive.a_end, 0.5, 1e-3);
}

TEST(Constraints, NonnegativeOnEveryComponentIsOptionsNonnegative) {
  const dae::Problem p = cpp_test::robertson_problem(true);
  dae::Options info10{.rtol = 1e-3, .atol = 1e-4, .nonnegative = true};
  dae::Options constrained{.rtol = 1e-3, .atol = 1e-4};
  constrained.extensions.constraints.assign(3, dae::Constraint::nonnegative);
  dae::Integrator a(p, 0.0, cpp_test::robertson_y0, cpp_test::robertson_yp0, info10);
  dae::Integrator b(p, 0.0, cpp_test::robertson_y0, cpp_test::robertson_yp0, constrained);
  for (const double tout : {1.0, 1e3, 1e6}) {
    ASSERT_TRUE(a.advance_to(tout).ok());
    ASSERT_TRUE(b.advance_to(tout).ok());
    EXPECT_TRUE(cpp_test::same_bits(a.y(), b.y())) << tout;
  }
}

// y0' = -y0 with a loose tolerance; y1 = 1e6 y0 is algebraic with a tight
// absolute tolerance, so that it alone sets the step size.
void scaled_copy(double, Span y, Span yp, std::span<double> g) {
  g[0] = yp[0] + y[0];
  g[1] = y[1] - 1e6 * y[0];
}

TEST(Constraints, AnAlgebraicComponentOutOfTheErrorTestNoLongerSetsTheSteps) {
  const std::vector<double> y0{1.0, 1e6}, yp0{-1.0, -1e6};
  dae::Options o{.rtol = 1e-6, .atol = {1e-6, 1e-6}};
  dae::Integrator with(scaled_copy, 0.0, y0, yp0, o);
  o.algebraic = {false, true};
  o.extensions.exclude_algebraic_from_error_test = true;
  dae::Integrator without(scaled_copy, 0.0, y0, yp0, o);
  ASSERT_TRUE(with.advance_to(10.0).ok());
  ASSERT_TRUE(without.advance_to(10.0).ok());
  std::printf("[ figures  ] steps with the algebraic component tested %lld, without %lld\n",
              static_cast<long long>(with.statistics().steps),
              static_cast<long long>(without.statistics().steps));
  EXPECT_LT(without.statistics().steps, with.statistics().steps);
  EXPECT_NEAR(without.y()[0], std::exp(-10.0), 1e-5);
}

TEST(Constraints, ArraysOfTheWrongLengthAreRefused) {
  const auto refusal = [](const dae::Options& o) {
    try {
      dae::Integrator integ(reaction, 0.0, {1.0, 0.5}, {-50.0, -50.0}, o);
    } catch (const dae::IllegalInput& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  dae::Options short_constraints;
  short_constraints.extensions.constraints = {dae::Constraint::positive};
  EXPECT_NE(refusal(short_constraints).find("constraints has 1 values for 2 equations"),
            std::string::npos);
  dae::Options no_mask;
  no_mask.extensions.exclude_algebraic_from_error_test = true;
  EXPECT_NE(refusal(no_mask).find("needs algebraic"), std::string::npos);
}

}  // namespace
