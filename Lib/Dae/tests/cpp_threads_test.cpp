// Integrators never affect each other: interleaved on one thread or run on
// eight threads at once, each gives the bits and the messages it gives
// alone, and none of them writes on the console.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "cpp_models.h"
#include "dae/integrator.hpp"
#include "records/console_capture.h"

namespace {

// One integration's observable outcome after each output point.
struct Trace {
  std::vector<int> statuses;
  std::vector<double> values;  // t, y and y' of every return, in order
  std::string messages;
  std::int64_t steps = 0;
};

// Robertson's problem whose residual asks to stop beyond stop_at, so that
// the run ends with messages that name its own point; variant k also has
// its own tolerance, so that every run takes its own steps.
dae::Integrator robertson_variant(int k, double stop_at) {
  auto residual = [stop_at](double t, std::span<const double> y, std::span<const double> yp,
                            std::span<double> d) {
    if (t > stop_at) return dae::ResidualStatus::stop;
    cpp_test::robertson(y.data(), yp.data(), d.data());
    return dae::ResidualStatus::ok;
  };
  return dae::Integrator(residual, 0.0, cpp_test::robertson_y0, cpp_test::robertson_yp0,
                         {.rtol = 1e-4 * (1.0 + 0.25 * k), .atol = 1e-8});
}

// The heat problem, banded with a Jacobian, which ends normally.
dae::Integrator heat_variant() {
  return dae::Integrator(cpp_test::heat_problem(30, true), 0.0, cpp_test::heat_u0(30),
                         cpp_test::heat_up0(30),
                         {.rtol = 1e-7, .atol = 1e-10, .band = dae::Band{1, 1}});
}

const std::vector<double> outputs{1.0, 10.0, 100.0, 1000.0, 1.0e4};

void record(dae::Integrator& integrator, const dae::Result& r, Trace& trace) {
  trace.statuses.push_back(static_cast<int>(r.status));
  trace.values.push_back(r.t);
  trace.values.insert(trace.values.end(), integrator.y().begin(), integrator.y().end());
  trace.values.insert(trace.values.end(), integrator.yprime().begin(), integrator.yprime().end());
  trace.messages += r.messages;
  trace.steps = integrator.statistics().steps;
}

Trace run_alone(dae::Integrator integrator, double scale = 1.0) {
  Trace trace;
  for (double tout : outputs) {
    const dae::Result r = integrator.advance_to(tout * scale);
    record(integrator, r, trace);
    if (!r.ok()) break;
  }
  return trace;
}

void expect_same(const Trace& a, const Trace& b) {
  EXPECT_EQ(a.statuses, b.statuses);
  EXPECT_TRUE(cpp_test::same_bits(a.values, b.values));
  EXPECT_EQ(a.messages, b.messages);
  EXPECT_EQ(a.steps, b.steps);
}

TEST(CppThreads, TwoInterleavedOnOneThreadGiveTheirOwnResults) {
  dae::records::testing::ConsoleCapture console;
  const Trace stiff_alone = run_alone(robertson_variant(0, 150.0));
  const Trace heat_alone = run_alone(heat_variant(), 1e-4);
  ASSERT_FALSE(stiff_alone.messages.empty());  // the stop is reported

  dae::Integrator stiff = robertson_variant(0, 150.0);
  dae::Integrator heat = heat_variant();
  Trace stiff_together, heat_together;
  bool stiff_running = true;
  for (double tout : outputs) {
    if (stiff_running) {
      const dae::Result r = stiff.advance_to(tout);
      record(stiff, r, stiff_together);
      stiff_running = r.ok();
    }
    const dae::Result r = heat.advance_to(tout * 1e-4);
    record(heat, r, heat_together);
  }
  expect_same(stiff_alone, stiff_together);
  expect_same(heat_alone, heat_together);
  EXPECT_EQ(console.bytes(), "");
}

TEST(CppThreads, EightOnEightThreadsGiveTheirOwnResults) {
  constexpr int count = 8;
  auto stop_point = [](int k) { return 50.0 * (k + 1); };
  dae::records::testing::ConsoleCapture console;
  std::vector<Trace> alone;
  for (int k = 0; k < count; ++k) alone.push_back(run_alone(robertson_variant(k, stop_point(k))));

  std::vector<Trace> together(count);
  std::vector<std::thread> threads;
  for (int k = 0; k < count; ++k) {
    threads.emplace_back([k, &together, &stop_point] {
      together[static_cast<std::size_t>(k)] = run_alone(robertson_variant(k, stop_point(k)));
    });
  }
  for (std::thread& t : threads) t.join();

  for (int k = 0; k < count; ++k) {
    SCOPED_TRACE(k);
    expect_same(alone[static_cast<std::size_t>(k)], together[static_cast<std::size_t>(k)]);
    if (k > 0) {
      EXPECT_NE(alone[static_cast<std::size_t>(k)].messages, alone[0].messages);
    }
  }
  EXPECT_EQ(console.bytes(), "");
}

}  // namespace
