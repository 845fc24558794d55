// steps_toward(bound, go_on): the steps of repeated step_toward(bound)
// calls, and everything the integrator shows after each of them, without
// returning between them.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "cpp_models.h"
#include "dae/integrator.hpp"

namespace {

using dae::Integrator;
using dae::Status;

// What the integrator shows after a step: everything a caller can read.
struct Seen {
  // Doubles go here to be compared bit by bit and integers go to counts, so both lists must be
  // filled in the same order for the two runs under comparison.
  std::vector<double> numbers;
  std::vector<std::int64_t> counts;
};

// Appends one snapshot through const accessors. It needs at least one completed step behind it,
// since it reads the last step's interval and interpolates within it.
void look(const Integrator& in, Seen& seen) {
  auto& n = seen.numbers;
  n.push_back(in.t());
  n.insert(n.end(), in.y().begin(), in.y().end());
  n.insert(n.end(), in.yprime().begin(), in.yprime().end());
  const dae::StepInterval step = in.last_step();
  n.push_back(step.begin);
  n.push_back(step.end);
  // The midpoint lies strictly inside the step, so this compares the interpolation data behind y
  // and y' and not just the values at the step's end.
  const dae::State middle = in.value_at(0.5 * (step.begin + step.end));
  n.insert(n.end(), middle.y.begin(), middle.y.end());
  n.insert(n.end(), middle.yprime.begin(), middle.yprime.end());
  const dae::Interpolant p = in.interpolant();
  // End values are recorded only where the interpolant has them. The 1 or 0 that closes the counts
  // below tells the two layouts of numbers apart.
  if (p.has_end_values()) {
    n.insert(n.end(), p.end_y().begin(), p.end_y().end());
  }
  const dae::Statistics s = in.statistics();
  n.push_back(s.last_step_size);
  n.push_back(s.next_step_size);
  // Exactly eight counts per snapshot; the bound 8u * 20u in the first test relies on it.
  seen.counts.insert(seen.counts.end(),
                     {s.steps, s.residual_evaluations, s.jacobian_evaluations,
                      s.error_test_failures, s.convergence_failures, s.last_order,
                      s.next_order, p.has_end_values() ? 1 : 0});
}

// The Result's own contents, the diagnosis in words.
void look(const dae::Result& r, Seen& seen) {
  seen.counts.push_back(static_cast<std::int64_t>(r.status));
  seen.numbers.push_back(r.t);
  seen.counts.push_back(static_cast<std::int64_t>(r.message.size()));
  seen.counts.push_back(static_cast<std::int64_t>(r.messages.size()));
  // The value -1 marks a missing diagnosis, which a size of 0 would confuse with an empty text.
  seen.counts.push_back(r.diagnosis ? static_cast<std::int64_t>(r.diagnosis->text().size()) : -1);
}

struct Taken {
  Seen seen;
  dae::Result last;
};

// step_toward(bound) until it returns anything but step_taken, or `limit`
// steps have been returned.
Taken by_calls(Integrator& in, double bound, int limit = std::numeric_limits<int>::max()) {
  Taken run;
  for (int k = 0;; ++k) {
    run.last = in.step_toward(bound);
    // The step that ends the loop is not looked at here but after it. With limit 15, the loop
    // records steps 1 to 14 and breaks on the 15th.
    if (run.last.status != Status::step_taken || k + 1 == limit) break;
    look(in, run.seen);
  }
  // A failed call adds no snapshot, only its Result. The test on steps keeps look away from an
  // integrator that has no last step to show.
  if (run.last.ok() && in.statistics().steps > 0) look(in, run.seen);
  look(run.last, run.seen);
  return run;
}

// The same record as by_calls, taken from inside go_on. The two agree only if go_on is called once
// for each step that step_toward would return as step_taken, and not for the one that reaches the
// bound: that one would be recorded twice, here and after the call.
Taken by_steps(Integrator& in, double bound, int limit = std::numeric_limits<int>::max()) {
  Taken run;
  int k = 0;
  run.last = in.steps_toward(bound, [&](const Integrator& seen) {
    // Returning false before look matches the break in by_calls: the step at the limit is left to
    // the look after the call.
    if (++k == limit) return false;
    look(seen, run.seen);
    return true;
  });
  if (run.last.ok() && in.statistics().steps > 0) look(in, run.seen);
  look(run.last, run.seen);
  return run;
}

void expect_same(const Taken& a, const Taken& b, const Integrator& x, const Integrator& y) {
  EXPECT_EQ(a.seen.counts, b.seen.counts);
  // The sizes must agree before the loop indexes both lists. A failing ASSERT leaves only this
  // helper, and the calling test goes on.
  ASSERT_EQ(a.seen.numbers.size(), b.seen.numbers.size());
  for (std::size_t i = 0; i < a.seen.numbers.size(); ++i) {
    ASSERT_TRUE(cpp_test::same_bits(a.seen.numbers[i], b.seen.numbers[i]))
        << "number " << i << ": " << a.seen.numbers[i] << " vs " << b.seen.numbers[i];
  }
  EXPECT_EQ(a.last.message, b.last.message);
  EXPECT_EQ(a.last.messages, b.last.messages);
  EXPECT_EQ(a.last.diagnosis.has_value(), b.last.diagnosis.has_value());
  // If only one run has a diagnosis, the line above has already failed, and this guard avoids
  // reading an empty optional.
  if (a.last.diagnosis && b.last.diagnosis) {
    EXPECT_EQ(a.last.diagnosis->text(), b.last.diagnosis->text());
  }
  EXPECT_TRUE(cpp_test::same_bits(x.y(), y.y()));
  EXPECT_TRUE(cpp_test::same_bits(x.yprime(), y.yprime()));
}

dae::Problem decay() {
  return dae::Problem([](double, std::span<const double> y, std::span<const double> yp,
                         std::span<double> delta) { delta[0] = yp[0] + y[0]; });
}

// An oscillator whose residual cannot be met beyond t = 1: a failure after
// many steps, with its diagnosis.
dae::Problem breaking() {
  return dae::Problem([](double t, std::span<const double> y, std::span<const double> yp,
                         std::span<double> delta) {
    const double broken = t > 1.0 ? std::numeric_limits<double>::quiet_NaN() : 0.0;
    delta[0] = yp[0] - y[1] + broken;
    delta[1] = yp[1] + y[0] + 0.1 * y[1];
  });
}

// One problem with the bound to run to and the status that ends the full run. It holds a factory,
// not an integrator, because each test needs two separate integrators with the same start.
struct Case {
  const char* name;
  std::function<Integrator()> make;
  double bound;
  Status last;
};

const dae::Options robertson_options{.rtol = 1e-8, .atol = {1e-14, 1e-20, 1e-14}};

// Later tests pick cases by position, [0] for the stiff Robertson run and [3] for the backward
// decay, so inserting or reordering entries changes what they test.
std::vector<Case> cases() {
  const std::int32_t n = 20;
  return {
      {"Robertson to 4e10, a stiff start far from the bound",
       [] {
         return Integrator(cpp_test::robertson_problem(true), 0.0, cpp_test::robertson_y0,
                           cpp_test::robertson_yp0, robertson_options);
       },
       4e10, Status::tout_reached},
      {"Robertson by the robust method, by differences, y >= 0",
       [] {
         dae::Options o = robertson_options;
         o.method = dae::Method::robust;
         o.nonnegative = true;
         return Integrator(cpp_test::robertson_problem(false), 0.0, cpp_test::robertson_y0,
                           cpp_test::robertson_yp0, o);
       },
       4e5, Status::tout_reached},
      {"decay with y' computed",
       [] {
         // The given y' = 0 does not satisfy y' + y = 0 at y = 1; the consistent value is -1,
         // which the integrator has to compute first.
         return Integrator(decay(), 0.0, {1.0}, {0.0},
                           {.rtol = 1e-9, .atol = 1e-12, .compute_initial_yprime = true});
       },
       2.0, Status::tout_reached},
      {"decay backwards with h0",
       [] {
         // The bound 0 lies below the start at 3, so the initial step size is negative as well.
         return Integrator(decay(), 3.0, {1.0}, {-1.0},
                           {.rtol = 1e-9, .atol = 1e-12, .h0 = -1e-4});
       },
       0.0, Status::tout_reached},
      {"banded heat with tstop and hmax",
       [n] {
         // With hmax = 0.01 the way to 0.3 takes at least 30 steps, more than the 20 snapshots the
         // first test asks for.
         dae::Options o{.rtol = 1e-7, .atol = 1e-10, .tstop = 0.3, .hmax = 0.01,
                        .band = dae::Band{1, 1}};
         return Integrator(cpp_test::heat_problem(n, true), 0.0, cpp_test::heat_u0(n),
                           cpp_test::heat_up0(n), o);
       },
       0.3, Status::tout_reached},
      {"a failure after steps",
       [] { return Integrator(breaking(), 0.0, {1.0, 0.0}, {0.0, -1.0}, {.rtol = 1e-8}); },
       3.0, Status::corrector_failed},
  };
}

TEST(CppStepsToward, TheStepsAndBitsOfRepeatedStepTowardCalls) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    Integrator a = c.make();
    Integrator b = c.make();
    const Taken calls = by_calls(a, c.bound);
    const Taken steps = by_steps(b, c.bound);
    EXPECT_EQ(calls.last.status, c.last);
    // Each snapshot adds 8 counts and the closing Result 4, so 19 snapshots give 156 and fail,
    // while 20 give 164 and pass. A case that ends almost at once would compare too little.
    EXPECT_GT(calls.seen.counts.size(), 8u * 20u);
    expect_same(calls, steps, a, b);
  }
}

TEST(CppStepsToward, StopsWhereGoOnSaysAndGoesOnFromThere) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    Integrator a = c.make();
    Integrator b = c.make();
    // Both runs stop after their 15th step, so each case must need more than 15 steps to its
    // bound.
    Taken first_calls = by_calls(a, c.bound, 15);
    Taken first_steps = by_steps(b, c.bound, 15);
    EXPECT_EQ(first_steps.last.status, Status::step_taken);
    expect_same(first_calls, first_steps, a, b);
    // The rest by the other kind of call: the two integrators are alike.
    const Taken rest_calls = by_steps(a, c.bound);
    // The kinds of call are swapped here: a, begun by single calls, is finished by steps_toward,
    // and b the other way round. State left behind by either kind would show as a difference.
    const Taken rest_steps = by_calls(b, c.bound);
    expect_same(rest_calls, rest_steps, a, b);
  }
}

TEST(CppStepsToward, AnExceptionFromGoOnEndsTheStepsAtThatStep) {
  Integrator a = cases()[0].make();
  Integrator b = cases()[0].make();
  const Taken calls = by_calls(a, 4e10, 40);
  int k = 0;
  EXPECT_THROW(b.steps_toward(4e10,
                              [&](const Integrator&) {
                                // The throw comes when the 40th step is already complete, so b
                                // should stand where 40 single calls leave a.
                                if (++k == 40) throw std::runtime_error("enough");
                                return true;
                              }),
               std::runtime_error);
  EXPECT_EQ(a.statistics().steps, b.statistics().steps);
  EXPECT_TRUE(cpp_test::same_bits(a.t(), b.t()));
  // The integrator goes on from that step.
  const Taken rest_calls = by_calls(a, 4e10);
  const Taken rest_steps = by_steps(b, 4e10);
  EXPECT_EQ(rest_steps.last.status, Status::tout_reached);
  expect_same(rest_calls, rest_steps, a, b);
}

TEST(CppStepsToward, RefusesAnIntegratorWithEvents) {
  Integrator in = cases()[3].make();
  // The run from 3 to 0 would cross this event at t = 1, but the refusal must come before the
  // first step, as the zero step count below checks.
  in.set_events({{.g = [](double t, std::span<const double>, std::span<const double>) {
    return t - 1.0;
  }}});
  EXPECT_THROW(in.steps_toward(0.0, [](const Integrator&) { return true; }), std::logic_error);
  EXPECT_EQ(in.statistics().steps, 0);
}

// A residual that throws in the evaluation of the propagated error
// estimate, whose refusal the step survives: the step_toward call of that
// step ends with the exception after the step, so steps_toward must not
// hand the step to go_on and take another.
TEST(CppStepsToward, ACallableThatThrowsInAStepTheStepSurvivesEndsTheSteps) {
  // A type of its own, so that no other exception can pass for the one thrown by the residual.
  struct Thrown {};
  auto make = [](int& evaluations, int throw_at) {
    dae::Options o{.rtol = 1e-6, .atol = 1e-9};
    o.extensions.propagated_error = true;
    // The counter is captured by reference and must outlive the integrator; the loop below
    // therefore declares the counters first. The residual throws once only, when the count equals
    // throw_at, and works normally afterwards.
    auto residual = [&evaluations, throw_at](double, std::span<const double> y,
                                             std::span<const double> yp, std::span<double> delta) {
      delta[0] = yp[0] + y[0];
      if (++evaluations == throw_at) throw Thrown{};
    };
    return Integrator(dae::Problem(residual), 0.0, {1.0}, {-1.0}, o);
  };
  // Sweeps the throw over the first 60 evaluations, so that it falls in different parts of a step
  // without the test having to know which evaluation serves which purpose.
  for (int throw_at = 1; throw_at <= 60; ++throw_at) {
    SCOPED_TRACE(throw_at);
    int evaluations_a = 0;
    int evaluations_b = 0;
    Integrator a = make(evaluations_a, throw_at);
    Integrator b = make(evaluations_b, throw_at);
    int returned = 0;
    // The loop cannot run on for ever: without a throw, the call that reaches 10.0 returns another
    // status and the ASSERT ends the test.
    EXPECT_THROW(
        for (;;) {
          ASSERT_EQ(a.step_toward(10.0).status, Status::step_taken);
          ++returned;
        },
        Thrown);
    int handed = 0;
    EXPECT_THROW(b.steps_toward(10.0,
                                [&](const Integrator&) {
                                  ++handed;
                                  return true;
                                }),
                 Thrown);
    // A step that was completed but ended in the exception counts in neither number, though it may
    // count in the statistics compared below.
    EXPECT_EQ(returned, handed);
    // Had steps_toward begun another step before passing the exception on, its count of
    // evaluations would be higher.
    EXPECT_EQ(evaluations_a, evaluations_b);
    EXPECT_EQ(a.statistics().steps, b.statistics().steps);
    EXPECT_EQ(a.statistics().convergence_failures, b.statistics().convergence_failures);
    EXPECT_TRUE(cpp_test::same_bits(a.t(), b.t()));
    EXPECT_TRUE(cpp_test::same_bits(a.y(), b.y()));
    EXPECT_TRUE(cpp_test::same_bits(a.yprime(), b.yprime()));
  }
}

}  // namespace
