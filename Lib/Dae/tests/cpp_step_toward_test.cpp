// step_toward(bound): the steps of step(bound) wherever that succeeds, and
// a stiff start far from the bound that step(bound) cannot make, because
// the bound sets its smallest step size 4 u max(|t|, |TOUT|).
#include <gtest/gtest.h>

#include <vector>

#include "cpp_models.h"
#include "dae/integrator.hpp"

namespace {

using dae::Integrator;
using dae::Status;

dae::Options robertson_options(double rtol) {
  return {.rtol = rtol, .atol = {rtol * 1e-2, rtol * 1e-6, rtol * 1e-2}};
}

Integrator robertson(double rtol) {
  return Integrator(cpp_test::robertson_problem(true), 0.0, cpp_test::robertson_y0,
                    cpp_test::robertson_yp0, robertson_options(rtol));
}

struct Steps {
  Status last = Status::step_taken;
  std::vector<double> t;
  std::vector<double> y;
};

template <class Step>
Steps run(Integrator& integrator, Step step) {
  Steps r;
  for (;;) {
    const dae::Result result = step(integrator);
    r.last = result.status;
    if (result.status != Status::step_taken) break;
    r.t.push_back(result.t);
    r.y.insert(r.y.end(), integrator.y().begin(), integrator.y().end());
  }
  return r;
}

TEST(CppStepToward, TheStepsOfStepWhereThatSucceeds) {
  Integrator plain = robertson(1e-6);
  Integrator toward = robertson(1e-6);
  const Steps a = run(plain, [](Integrator& i) { return i.step(4e10); });
  const Steps b = run(toward, [](Integrator& i) { return i.step_toward(4e10); });
  ASSERT_EQ(a.last, Status::tout_reached);
  ASSERT_EQ(b.last, Status::tout_reached);
  ASSERT_GT(a.t.size(), 500u);
  EXPECT_TRUE(cpp_test::same_bits(a.t, b.t));
  EXPECT_TRUE(cpp_test::same_bits(a.y, b.y));
  EXPECT_TRUE(cpp_test::same_bits(plain.y(), toward.y()));
  EXPECT_EQ(plain.statistics().residual_evaluations, toward.statistics().residual_evaluations);
}

TEST(CppStepToward, AStiffStartFarFromTheBound) {
  Integrator plain = robertson(1e-8);
  Integrator toward = robertson(1e-8);
  const Steps a = run(plain, [](Integrator& i) { return i.step(4e10); });
  EXPECT_EQ(a.last, Status::error_test_failed);
  EXPECT_LT(plain.t(), 1e-3);
  const Steps b = run(toward, [](Integrator& i) { return i.step_toward(4e10); });
  ASSERT_EQ(b.last, Status::tout_reached);
  EXPECT_EQ(toward.t(), 4e10);
  // The reference of cpp_extensions_test.cpp (Radau at rtol 1e-12).
  EXPECT_NEAR(toward.y()[0], 5.208345176797e-08, 1e-2 * 5.208345176797e-08);
  // A target short of the bound answered by interpolation is no step: every
  // step_taken is the end of a step of its own.
  for (std::size_t k = 1; k < b.t.size(); ++k) ASSERT_GT(b.t[k], b.t[k - 1]);
  EXPECT_EQ(b.t.size() + 1, static_cast<std::size_t>(toward.statistics().steps));
}

TEST(CppStepToward, EventsOnTheWayAreInTheResult) {
  Integrator toward = robertson(1e-6);
  toward.set_events({{.g = [](double t, std::span<const double>, std::span<const double>) {
                        return t - 1e-3;
                      }}});
  std::vector<dae::Event> events;
  for (;;) {
    const dae::Result r = toward.step_toward(4e10);
    events.insert(events.end(), r.events.begin(), r.events.end());
    if (r.status != Status::step_taken) break;
  }
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NEAR(events[0].t, 1e-3, 1e-12);
}

}  // namespace
