// Dense output: the polynomial of each step (Integrator::interpolant) gives
// the values value_at gives, bit for bit; a Solution of the steps gives at
// every step's end the values of that step, and between them values of the
// accuracy the tolerances ask for.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "cpp_models.h"
#include "dae/integrator.hpp"

namespace {

using dae::Integrator;
using dae::Status;

// y' = -y, y(0) = 1, and y1' = y0 for a second component: y0 = e^-t,
// y1 = 1 - e^-t.
void decay(double, std::span<const double> y, std::span<const double> yp, std::span<double> d) {
  d[0] = yp[0] + y[0];
  d[1] = yp[1] - y[0];
}

struct StepEnd {
  double t;
  std::vector<double> y;       // returned by the step
  std::vector<double> yprime;
  std::vector<double> y_at;    // value_at(t) right after the step
  std::vector<double> yprime_at;
};

// Steps one at a time to t_end, keeping every step's polynomial and values.
dae::Solution collect(Integrator& integrator, double t_end, std::vector<StepEnd>& ends) {
  dae::Solution solution;
  for (;;) {
    const dae::Result r = integrator.step(t_end);
    if (!r.ok()) ADD_FAILURE() << r.message;
    if (r.status != Status::step_taken) break;
    solution.append(integrator.interpolant());
    const dae::State at = integrator.value_at(r.t);
    ends.push_back({r.t, {integrator.y().begin(), integrator.y().end()},
                    {integrator.yprime().begin(), integrator.yprime().end()}, at.y, at.yprime});
  }
  return solution;
}

TEST(CppDenseOutput, AtEveryStepsEndTheStepsOwnBits) {
  for (const double t_end : {5.0, -5.0}) {
    Integrator integrator(decay, 0.0, {1.0, 0.0}, {t_end > 0 ? -1.0 : -1.0, 1.0},
                          {.rtol = 1e-8, .atol = 1e-10});
    std::vector<StepEnd> ends;
    const dae::Solution solution = collect(integrator, t_end, ends);
    ASSERT_GT(ends.size(), 20u);
    ASSERT_EQ(solution.steps(), ends.size());
    for (const StepEnd& e : ends) {
      std::vector<double> y(2), yp(2);
      solution.evaluate(e.t, y, yp);
      EXPECT_TRUE(cpp_test::same_bits(y, e.y_at)) << e.t;
      EXPECT_TRUE(cpp_test::same_bits(yp, e.yprime_at)) << e.t;
      // The step returned its corrector's y, which the polynomial's
      // differences hold to within a rounding.
      EXPECT_LE(std::fabs(e.y_at[0] - e.y[0]), 4 * 2.2e-16 * std::fabs(e.y[0])) << e.t;
    }
  }
}

TEST(CppDenseOutput, InsideTheStepsTheClosedFormAndItsDerivatives) {
  Integrator integrator(decay, 0.0, {1.0, 0.0}, {-1.0, 1.0}, {.rtol = 1e-9, .atol = 1e-12});
  std::vector<StepEnd> ends;
  const dae::Solution solution = collect(integrator, 4.0, ends);
  double worst = 0.0;
  for (double t = 0.0; t <= solution.end(); t += 0.0137) {
    const std::vector<double> y = solution(t);
    worst = std::max({worst, std::fabs(y[0] - std::exp(-t)), std::fabs(y[1] - (1 - std::exp(-t)))});
    // The first derivative is value_at's y', the same routine.
    std::vector<double> yv(2), ypv(2), yp1(2);
    solution.evaluate(t, yv, ypv);
    solution.derivative(t, 1, yp1);
    EXPECT_TRUE(cpp_test::same_bits(yp1, ypv));
    EXPECT_TRUE(cpp_test::same_bits(yv, y));
  }
  EXPECT_LT(worst, 1e-7);
  // Each higher derivative is the slope of the one below it: central
  // differences inside the step, where the polynomial is smooth.
  int checked = 0;
  for (std::size_t k = 0; k < solution.steps(); ++k) {
    const dae::Interpolant& p = solution.step(k);
    const double h = p.end() - p.begin();
    const double mid = p.begin() + 0.5 * h;
    const double delta = 1e-2 * h;
    if (std::fabs(h) < 1e-3) continue;  // rounding would swamp the differences
    for (std::int32_t q = 1; q < p.order(); ++q) {
      std::vector<double> above(2), left(2), right(2);
      p.derivative(mid, q + 1, above);
      p.derivative(mid - delta, q, left);
      p.derivative(mid + delta, q, right);
      const double slope = (right[0] - left[0]) / (2 * delta);
      EXPECT_NEAR(above[0], slope, 1e-5 * std::max(1.0, std::fabs(slope))) << k << " " << q;
      ++checked;
    }
  }
  EXPECT_GT(checked, 5);
  // Beyond the order every derivative is zero.
  const dae::Interpolant& last = solution.step(solution.steps() - 1);
  std::vector<double> high(2, 1.0);
  last.derivative(last.end(), last.order() + 1, high);
  EXPECT_EQ(high, (std::vector<double>{0.0, 0.0}));
}

TEST(CppDenseOutput, VectorisedGivesTheScalarBits) {
  Integrator integrator(decay, 0.0, {1.0, 0.0}, {-1.0, 1.0});
  std::vector<StepEnd> ends;
  const dae::Solution solution = collect(integrator, 2.0, ends);
  const std::vector<double> ts{0.0, 0.3, ends[3].t, 1.7, solution.end()};
  std::vector<double> many(2 * ts.size());
  solution.derivative(ts, 0, many);
  for (std::size_t k = 0; k < ts.size(); ++k) {
    const std::vector<double> one = solution(ts[k]);
    EXPECT_TRUE(cpp_test::same_bits(std::span<const double>(many).subspan(2 * k, 2), one));
  }
  EXPECT_THROW(solution(solution.end() + 1.0), std::out_of_range);
  EXPECT_THROW(solution(-1e-3), std::out_of_range);
}

TEST(CppDenseOutput, ValueAtIsTheInterpolantsEvaluation) {
  Integrator integrator(cpp_test::robertson_problem(true), 0.0, cpp_test::robertson_y0,
                        cpp_test::robertson_yp0, {.rtol = 1e-6, .atol = 1e-10});
  EXPECT_THROW(integrator.interpolant(), std::logic_error);
  ASSERT_EQ(integrator.advance_to(40.0).status, Status::tout_reached);
  const dae::Interpolant p = integrator.interpolant();
  const dae::StepInterval step = integrator.last_step();
  EXPECT_EQ(p.begin(), step.begin);
  EXPECT_EQ(p.end(), step.end);
  EXPECT_EQ(p.order(), integrator.statistics().last_order);
  for (const double f : {0.0, 0.25, 0.5, 1.0}) {
    const double t = step.begin + f * (step.end - step.begin);
    std::vector<double> y(3), yp(3);
    p.evaluate(t, y, yp);
    const dae::State s = integrator.value_at(t);
    EXPECT_TRUE(cpp_test::same_bits(y, s.y));
    EXPECT_TRUE(cpp_test::same_bits(yp, s.yprime));
  }
  // The t = 40 that advance_to returned is interpolated by the same polynomial.
  std::vector<double> y(3), yp(3);
  p.evaluate(40.0, y, yp);
  EXPECT_TRUE(cpp_test::same_bits(y, integrator.y()));
  EXPECT_TRUE(cpp_test::same_bits(yp, integrator.yprime()));
}

// With a computed initial y' the first step's polynomial reaches back to t0
// over the backward Euler step that made the values consistent.
TEST(CppDenseOutput, TheInitialSegmentOfAComputedDerivative) {
  Integrator integrator(decay, 0.0, {1.0, 0.0}, {0.0, 0.0},
                        {.rtol = 1e-8, .atol = 1e-10, .compute_initial_yprime = true});
  std::vector<StepEnd> ends;
  const dae::Solution solution = collect(integrator, 1.0, ends);
  ASSERT_FALSE(ends.empty());
  EXPECT_EQ(solution.begin(), 0.0);
  const std::vector<double> y0 = solution(0.0);
  EXPECT_NEAR(y0[0], 1.0, 1e-7);
  EXPECT_NEAR(y0[1], 0.0, 1e-7);
  std::vector<double> y(2), yp(2);
  solution.evaluate(0.0, y, yp);
  EXPECT_NEAR(yp[0], -1.0, 1e-3);
  EXPECT_NEAR(yp[1], 1.0, 1e-3);

  // The same numbers value_at gives there right after the first step.
  Integrator again(decay, 0.0, {1.0, 0.0}, {0.0, 0.0},
                   {.rtol = 1e-8, .atol = 1e-10, .compute_initial_yprime = true});
  ASSERT_EQ(again.step(1.0).status, Status::step_taken);
  const double inside = 0.5 * again.last_step().begin;
  EXPECT_TRUE(cpp_test::same_bits(again.value_at(inside).y, solution(inside)));
}

TEST(CppDenseOutput, AppendRefusesAStepThatDoesNotFollow) {
  Integrator integrator(decay, 0.0, {1.0, 0.0}, {-1.0, 1.0});
  ASSERT_EQ(integrator.step(1.0).status, Status::step_taken);
  dae::Solution solution;
  solution.append(integrator.interpolant());
  EXPECT_THROW(solution.append(integrator.interpolant()), std::invalid_argument);
  EXPECT_THROW(solution.append(dae::Interpolant()), std::invalid_argument);
}

}  // namespace
