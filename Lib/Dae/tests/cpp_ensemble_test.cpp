// dae::solve_ensemble: members in order, the same bits on any number of
// threads, failures kept per member, progress reported one call at a time.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cpp_models.h"
#include "dae/ensemble.hpp"
#include "dae/integrator.hpp"
#include "records/console_capture.h"

namespace {

// One member's observable outcome: status, counters, t, y and y' at the end.
struct Outcome {
  dae::Result result;
  std::vector<double> values;
  std::int64_t steps = 0;
  // A member can return normally and still have failed: member 13's Outcome comes back with ok()
  // false, and the ensemble is expected to count it as failed although nothing was thrown.
  bool ok() const { return result.ok(); }
};

// Robertson's problem with its rate constants scaled by member: each member
// takes its own steps.  Members 7 and 13 fail on purpose: 7 throws from its
// residual, 13 has its residual ask to stop, which is a failed status.
Outcome robertson_member(std::size_t m) {
  // The scale runs from 1.00 to 1.16 and repeats after 17 members: member 20 gives 20 % 17 = 3 and
  // so 1.03, the same problem as member 3.
  const double scale = 1.0 + 0.01 * static_cast<double>(m % 17);
  // Captured by value, so that members running on different threads share no state through their
  // residuals.
  auto residual = [scale, m](double t, std::span<const double> y, std::span<const double> yp,
                             std::span<double> d) {
    if (m == 7 && t > 1.0) throw std::runtime_error("member 7 gives up");
    if (m == 13 && t > 10.0) return dae::ResidualStatus::stop;
    d[0] = yp[0] + 0.04 * scale * y[0] - 1.0e4 * y[1] * y[2];
    d[1] = yp[1] - 0.04 * scale * y[0] + 1.0e4 * y[1] * y[2] + 3.0e7 * y[1] * y[1];
    // An algebraic equation without any y': the three components always sum to 1, which the
    // initial values satisfy.
    d[2] = y[0] + y[1] + y[2] - 1.0;
    return dae::ResidualStatus::ok;
  };
  // The initial y' is consistent with the scaled equations: at y = (1, 0, 0) the first residual is
  // yp[0] + 0.04 * scale and the second yp[1] - 0.04 * scale, both zero here.
  dae::Integrator integrator(residual, 0.0, {1.0, 0.0, 0.0}, {-0.04 * scale, 0.04 * scale, 0.0},
                             {.rtol = 1e-4, .atol = 1e-8});
  Outcome outcome;
  // Five calls, at 1, 10, 100, 1000 and 10000. These powers of ten are exact in a double, so the
  // last one is not lost to rounding in the comparison.
  for (double tout = 1.0; tout <= 1.0e4; tout *= 10.0) {
    outcome.result = integrator.advance_to(tout);
    if (!outcome.result.ok()) break;
  }
  // Seven numbers in one vector: t, three of y, three of y'. After a failed call they are the
  // values where the integration stopped, so member 13 is compared as well.
  outcome.values.push_back(integrator.t());
  outcome.values.insert(outcome.values.end(), integrator.y().begin(), integrator.y().end());
  outcome.values.insert(outcome.values.end(), integrator.yprime().begin(),
                        integrator.yprime().end());
  outcome.steps = integrator.statistics().steps;
  return outcome;
}

constexpr std::size_t members = 24;

TEST(EnsembleThreads, SameBitsInMemberOrderOnAnyNumberOfThreads) {
  dae::records::testing::ConsoleCapture console;
  // Each member run alone, one after the other, is the reference.
  std::vector<Outcome> alone;
  for (std::size_t m = 0; m < members; ++m) {
    // Called directly, member 7 would throw out of the test. An empty Outcome takes its place, so
    // that alone[m] still belongs to member m.
    if (m == 7) {
      alone.push_back({});
      continue;
    }
    alone.push_back(robertson_member(m));
  }
  for (std::size_t threads : {1u, 2u, 3u, 8u, 0u}) {
    SCOPED_TRACE(threads);
    const auto results = dae::solve_ensemble(members, robertson_member, {.threads = threads});
    ASSERT_EQ(results.size(), members);
    for (std::size_t m = 0; m < members; ++m) {
      SCOPED_TRACE(m);
      if (m == 7) continue;
      ASSERT_TRUE(results[m].value.has_value());
      // Member 13 is compared here too: its stop must give the same status, messages and step
      // count on each number of threads.
      EXPECT_EQ(results[m].value->result.status, alone[m].result.status);
      EXPECT_EQ(results[m].value->result.messages, alone[m].result.messages);
      EXPECT_EQ(results[m].value->steps, alone[m].steps);
      EXPECT_TRUE(cpp_test::same_bits(results[m].value->values, alone[m].values));
    }
  }
  EXPECT_EQ(console.bytes(), "");
}

TEST(EnsembleThreads, FailingMembersAreReportedAndTheOthersFinish) {
  const auto results = dae::solve_ensemble(members, robertson_member, {.threads = 4});
  for (std::size_t m = 0; m < members; ++m) {
    SCOPED_TRACE(m);
    if (m == 7) {
      EXPECT_FALSE(results[m].ok());
      EXPECT_FALSE(results[m].value.has_value());
      ASSERT_TRUE(results[m].error);
      EXPECT_EQ(results[m].error_message, "member 7 gives up");
      EXPECT_EQ(results[m].failure(), "threw: member 7 gives up");
      // The stored exception keeps its type, so a caller can rethrow it and catch what the member
      // threw.
      EXPECT_THROW(std::rethrow_exception(results[m].error), std::runtime_error);
    } else if (m == 13) {
      EXPECT_FALSE(results[m].ok());
      ASSERT_TRUE(results[m].value.has_value());
      EXPECT_EQ(results[m].value->result.status, dae::Status::stopped_by_residual);
      EXPECT_EQ(results[m].failure(), "status stopped_by_residual");
      EXPECT_FALSE(results[m].error);
    } else {
      EXPECT_TRUE(results[m].ok());
      EXPECT_EQ(results[m].failure(), "");
      EXPECT_EQ(results[m].value->result.status, dae::Status::tout_reached);
    }
  }
}

TEST(EnsembleThreads, ParametersAreGivenToTheirMembers) {
  std::vector<double> scales;
  for (int k = 0; k < 10; ++k) scales.push_back(1.0 + 0.05 * k);
  auto member = [](double scale) {
    dae::Integrator decay([scale](double, auto y, auto yp, auto d) { d[0] = yp[0] + scale * y[0]; },
                          0.0, {1.0}, {-scale}, {.rtol = 1e-8, .atol = 1e-12});
    const dae::Result r = decay.advance_to(1.0);
    // The member returns a bare double, which carries no status, so a failed integration has to
    // leave as an exception.
    if (!r.ok()) throw std::runtime_error("decay failed");
    return decay.y()[0];
  };
  const auto results = dae::solve_ensemble(scales, member, {.threads = 3});
  ASSERT_EQ(results.size(), scales.size());
  for (std::size_t k = 0; k < scales.size(); ++k) {
    ASSERT_TRUE(results[k].ok());
    EXPECT_TRUE(cpp_test::same_bits(*results[k].value, member(scales[k])));
    // Neighbouring scales give clearly different results, 0.3679 for 1.00 and 0.3499 for 1.05, so
    // results stored under the wrong parameter would miss this tolerance.
    EXPECT_NEAR(*results[k].value, std::exp(-scales[k]), 1e-6);
  }
}

TEST(EnsembleThreads, AtMostTheThreadsAsked) {
  std::mutex mutex;
  std::set<std::thread::id> seen;
  std::atomic<int> running{0}, most{0};
  auto member = [&](std::size_t m) {
    const int now = ++running;
    // Raises most to now unless it is already as large. A failed exchange reloads before: with now
    // = 3 and most just raised to 3 by another thread, before becomes 3 and the loop ends.
    for (int before = most.load(); now > before && !most.compare_exchange_weak(before, now);) {
    }
    {
      std::lock_guard lock(mutex);
      seen.insert(std::this_thread::get_id());
    }
    // Gives other threads a chance to enter while this member still counts as running.
    std::this_thread::yield();
    --running;
    return m;
  };
  const auto results = dae::solve_ensemble(40, member, {.threads = 3});
  // Only an upper bound: fewer threads may happen to take all 40 members.
  EXPECT_LE(seen.size(), 3u);
  EXPECT_LE(most.load(), 3);
  for (std::size_t m = 0; m < results.size(); ++m) EXPECT_EQ(*results[m].value, m);
  EXPECT_TRUE(dae::solve_ensemble(0, member).empty());
}

TEST(EnsembleThreads, ProgressIsCalledOnceAfterEachMemberOneCallAtATime) {
  std::vector<std::size_t> seen;
  std::atomic<bool> inside{false};
  bool overlapped = false;
  auto progress = [&](std::size_t done, std::size_t total) {
    // exchange returns the previous value, so true means that another call had not yet left. The
    // plain vector and bool rely on the calls not overlapping.
    if (inside.exchange(true)) overlapped = true;
    EXPECT_EQ(total, 30u);
    seen.push_back(done);
    std::this_thread::yield();
    inside = false;
  };
  dae::solve_ensemble(30, [](std::size_t m) { return m; }, {.threads = 6, .progress = progress});
  EXPECT_FALSE(overlapped);
  ASSERT_EQ(seen.size(), 30u);
  // done counts finished members and is not a member's index: it rises by one from 1 to 30 in the
  // order of the calls.
  for (std::size_t k = 0; k < seen.size(); ++k) EXPECT_EQ(seen[k], k + 1);
}

TEST(EnsembleThreads, AProgressThatThrowsStopsReportingButNotTheMembers) {
  int calls = 0;
  // Atomic because the members run in parallel; calls can be a plain int since progress is called
  // one call at a time.
  std::atomic<int> ran{0};
  auto progress = [&](std::size_t, std::size_t) {
    ++calls;
    throw std::runtime_error("progress bar broken");
  };
  EXPECT_THROW(dae::solve_ensemble(
                   20, [&](std::size_t m) { return ++ran + static_cast<int>(m); },
                   {.threads = 4, .progress = progress}),
               std::runtime_error);
  EXPECT_EQ(calls, 1);
  // The exception leaves solve_ensemble only after all 20 members have run.
  EXPECT_EQ(ran.load(), 20);
}

}  // namespace
