// Dense output: the polynomial of each step (Integrator::interpolant) gives
// the values value_at gives, bit for bit, inside the step; a Solution of the
// steps gives at every step's end the y and y' that step returned, bit for
// bit, and between them values of the accuracy the tolerances ask for.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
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

// A problem and a way of stepping it, for the table of step ends below.
struct StepEndCase {
  const char* name;
  std::function<Integrator()> make;
  double t_end;
  bool toward;  // step_toward(t_end) instead of step(t_end)
};

std::vector<StepEndCase> step_end_cases() {
  return {
      {"decay forwards",
       [] { return Integrator(decay, 0.0, {1.0, 0.0}, {-1.0, 1.0}, {.rtol = 1e-8, .atol = 1e-10}); },
       5.0, false},
      {"decay backwards",
       [] { return Integrator(decay, 0.0, {1.0, 0.0}, {-1.0, 1.0}, {.rtol = 1e-8, .atol = 1e-10}); },
       -5.0, false},
      {"decay, computed y'",
       [] {
         return Integrator(decay, 0.0, {1.0, 0.0}, {0.0, 0.0},
                           {.rtol = 1e-7, .atol = 1e-9, .compute_initial_yprime = true});
       },
       3.0, false},
      {"Robertson, step_toward",
       [] {
         return Integrator(cpp_test::robertson_problem(true), 0.0, cpp_test::robertson_y0,
                           cpp_test::robertson_yp0, {.rtol = 1e-6, .atol = 1e-10});
       },
       4e5, true},
      {"heat, banded",
       [] {
         return Integrator(cpp_test::heat_problem(8, true), 0.0, cpp_test::heat_u0(8),
                           cpp_test::heat_up0(8),
                           {.rtol = 1e-7, .atol = 1e-9, .band = dae::Band{1, 1}});
       },
       0.05, false},
  };
}

// At every step's end the solution gives the y and y' that the step
// returned, bit for bit, where value_at gives the polynomial's values, which
// the differences hold to within a few roundings.
TEST(CppDenseOutput, AtEveryStepsEndTheStepsOwnBits) {
  int polynomial_differs = 0;
  for (const StepEndCase& c : step_end_cases()) {
    SCOPED_TRACE(c.name);
    Integrator integrator = c.make();
    dae::Solution solution;
    std::vector<StepEnd> ends;
    for (;;) {
      const dae::Result r = c.toward ? integrator.step_toward(c.t_end) : integrator.step(c.t_end);
      ASSERT_TRUE(r.ok()) << r.message;
      solution.append(integrator.interpolant());
      const dae::State at = integrator.value_at(r.t);
      ends.push_back({r.t, {integrator.y().begin(), integrator.y().end()},
                      {integrator.yprime().begin(), integrator.yprime().end()}, at.y, at.yprime});
      if (r.status != Status::step_taken) break;
    }
    ASSERT_GT(ends.size(), 10u);
    ASSERT_EQ(solution.steps(), ends.size());
    const auto n = static_cast<std::size_t>(integrator.size());
    for (std::size_t k = 0; k < ends.size(); ++k) {
      const StepEnd& e = ends[k];
      std::vector<double> y(n), yp(n), y1(n), yp1(n);
      solution.evaluate(e.t, y, yp);
      EXPECT_TRUE(cpp_test::same_bits(y, e.y)) << k << " t = " << e.t;
      EXPECT_TRUE(cpp_test::same_bits(yp, e.yprime)) << k << " t = " << e.t;
      EXPECT_TRUE(cpp_test::same_bits(solution(e.t), e.y)) << k;
      solution.derivative(e.t, 1, yp1);
      EXPECT_TRUE(cpp_test::same_bits(yp1, e.yprime)) << k;
      // The step's own interpolant says the same at its end.
      solution.step(k).evaluate(e.t, y1, yp1);
      EXPECT_TRUE(cpp_test::same_bits(y1, e.y)) << k;
      if (!cpp_test::same_bits(e.y_at, e.y) || !cpp_test::same_bits(e.yprime_at, e.yprime)) {
        ++polynomial_differs;
      }
      for (std::size_t i = 0; i < n; ++i) {
        EXPECT_LE(std::fabs(e.y_at[i] - e.y[i]), 8 * 2.2e-16 * std::fabs(e.y[i]) + 1e-300)
            << k << " " << i;
      }
    }
  }
  // The polynomial alone would miss some of them.
  EXPECT_GT(polynomial_differs, 0);
}

// A step's end values are those of a call that returned there: the last
// step of a call that returned inside it (TOUT interpolated) has none, and
// its end is the polynomial's; the next call, returning that step's end
// from the history, gives them.  A refused call changes none of this.
TEST(CppDenseOutput, EndValuesOnlyWhereACallReturned) {
  Integrator integrator(decay, 0.0, {1.0, 0.0}, {-1.0, 1.0}, {.rtol = 1e-8, .atol = 1e-10});
  for (int k = 0; k < 10; ++k) ASSERT_EQ(integrator.step(1.0).status, Status::step_taken);
  ASSERT_TRUE(integrator.interpolant().has_end_values());
  // TOUT inside the next step: returned there, not at the step's end.
  const dae::Result inside =
      integrator.step(integrator.t() + 0.25 * integrator.statistics().next_step_size);
  ASSERT_EQ(inside.status, Status::tout_reached);
  const dae::Interpolant p = integrator.interpolant();
  ASSERT_FALSE(p.has_end_values());
  std::vector<double> y(2), yp(2);
  p.evaluate(p.end(), y, yp);
  EXPECT_TRUE(cpp_test::same_bits(y, integrator.value_at(p.end()).y));
  // The end of that step, returned by the next call without a step.
  const std::int64_t steps = integrator.statistics().steps;
  ASSERT_EQ(integrator.step(1.0).status, Status::step_taken);
  ASSERT_EQ(integrator.statistics().steps, steps);
  ASSERT_EQ(integrator.t(), p.end());
  const dae::Interpolant q = integrator.interpolant();
  ASSERT_TRUE(q.has_end_values());
  q.evaluate(q.end(), y, yp);
  EXPECT_TRUE(cpp_test::same_bits(y, integrator.y()));
  EXPECT_TRUE(cpp_test::same_bits(yp, integrator.yprime()));
  // A TOUT behind t() is refused and leaves the interpolant as it was.
  EXPECT_THROW(integrator.advance_to(0.0), dae::IllegalInput);
  const dae::Interpolant after = integrator.interpolant();
  ASSERT_TRUE(after.has_end_values());
  EXPECT_TRUE(cpp_test::same_bits(after.end_y(), q.end_y()));
  EXPECT_TRUE(cpp_test::same_bits(after.end_yprime(), q.end_yprime()));
}

// A terminal event returns inside the step: its interpolant has no end
// values, and at the event the solution gives the event's values.
TEST(CppDenseOutput, ATerminalEventReturnsInsideTheStep) {
  Integrator integrator(decay, 0.0, {1.0, 0.0}, {-1.0, 1.0}, {.rtol = 1e-8, .atol = 1e-10});
  integrator.set_events({dae::EventFunction{
      [](double, std::span<const double> y, std::span<const double>) { return y[0] - 0.5; },
      dae::Direction::both, true}});
  dae::Solution solution;
  dae::Result r;
  do {
    r = integrator.step(5.0);
    ASSERT_TRUE(r.ok()) << r.message;
    solution.append(integrator.interpolant());
  } while (r.status == Status::step_taken);
  ASSERT_EQ(r.status, Status::terminal_event);
  EXPECT_FALSE(solution.step(solution.steps() - 1).has_end_values());
  const dae::Event& e = r.events.back();
  std::vector<double> y(2), yp(2);
  solution.evaluate(e.t, y, yp);
  EXPECT_TRUE(cpp_test::same_bits(y, e.y));
  EXPECT_TRUE(cpp_test::same_bits(yp, e.yprime));
}

TEST(CppDenseOutput, AnInterpolantWithEndValuesRefusesWrongLengths) {
  const std::vector<double> differences(4, 0.0), psi{1.0, 2.0};
  EXPECT_THROW(dae::Interpolant(0.0, 1.0, 1, 2, differences, psi, {1.0}, {1.0, 2.0}),
               std::invalid_argument);
  const dae::Interpolant p(0.0, 1.0, 1, 2, differences, psi, {3.0, 4.0}, {5.0, 6.0});
  ASSERT_TRUE(p.has_end_values());
  std::vector<double> y(2), yp(2);
  p.evaluate(1.0, y, yp);
  EXPECT_EQ(y, (std::vector<double>{3.0, 4.0}));
  EXPECT_EQ(yp, (std::vector<double>{5.0, 6.0}));
  p.evaluate(0.5, y, yp);  // the polynomial inside: all differences zero
  EXPECT_EQ(y, (std::vector<double>{0.0, 0.0}));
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
