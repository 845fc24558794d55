// The computed heat transfer against what is known of the exact solution of
// the constant-wall-temperature problem: far enough down the tube the local
// Nusselt number is the first eigenvalue's 3.657 (lambda0^2 / 2 with
// lambda0 = 2.70436), and the wall-to-bulk difference 1 - S decays like
// exp(-lambda0^2 z).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "schedule.h"
#include "tube_model.h"

namespace {

class Collector final : public pipeheat::OutputSink {
 public:
  void output(const pipeheat::OutputPoint& point) override { points.push_back(point); }
  std::vector<pipeheat::OutputPoint> points;
};

constexpr double fully_developed_nusselt = 3.657;
constexpr double decay_rate = 2.70436 * 2.70436;

class TubeSchedule : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto run = std::make_unique<pipeheat::TubeRun>();
    collector_ = new Collector;
    idid_ = pipeheat::run_schedule(*run, tube_residual, *collector_);
  }
  static void TearDownTestSuite() {
    delete collector_;
    collector_ = nullptr;
  }
  static const std::vector<pipeheat::OutputPoint>& points() { return collector_->points; }

  static Collector* collector_;
  static int32_t idid_;
};

Collector* TubeSchedule::collector_ = nullptr;
int32_t TubeSchedule::idid_ = 0;

TEST_F(TubeSchedule, CompletesBothPhases) {
  EXPECT_EQ(idid_, DAE_IDID_TOUT_REACHED);
  ASSERT_EQ(points().size(), 151u);
  EXPECT_EQ(points()[0].t, 0.0);
  for (std::size_t k = 1; k <= 100; ++k) EXPECT_NEAR(points()[k].t, k * 1e-4, 1e-15);
  for (std::size_t k = 1; k <= 50; ++k) EXPECT_NEAR(points()[100 + k].t, 0.01 + k * 0.01, 1e-14);
}

TEST_F(TubeSchedule, WallGradientRatioReachesFullyDevelopedNusselt) {
  int checked = 0;
  for (const auto& p : points()) {
    if (p.t < 0.2 - 1e-9) continue;
    EXPECT_NEAR(p.wall_gradient_ratio, fully_developed_nusselt, 0.01 * fully_developed_nusselt)
        << "z = " << p.t;
    ++checked;
  }
  EXPECT_EQ(checked, 32);
}

TEST_F(TubeSchedule, BulkTemperatureRisesMonotonicallyTowardsOne) {
  for (std::size_t k = 1; k < points().size(); ++k) {
    EXPECT_GT(points()[k].bulk_value, points()[k - 1].bulk_value) << "z = " << points()[k].t;
    EXPECT_LT(points()[k].bulk_value, 1.0) << "z = " << points()[k].t;
  }
  // Between z = 0.2 and the end the wall-to-bulk difference decays at the
  // rate of the first eigenfunction.
  const auto& first = points()[119];
  const auto& last = points().back();
  ASSERT_NEAR(first.t, 0.2, 1e-12);
  const double rate = std::log((1.0 - first.bulk_value) / (1.0 - last.bulk_value)) / (last.t - first.t);
  EXPECT_NEAR(rate, decay_rate, 0.01 * decay_rate);
}

TEST_F(TubeSchedule, BulkLiesBetweenAxisAndWallNode) {
  for (std::size_t k = 1; k < points().size(); ++k) {
    const auto& p = points()[k];
    EXPECT_LE(p.axis_value, p.bulk_value) << "z = " << p.t;
    EXPECT_LE(p.bulk_value, p.wall_node_value) << "z = " << p.t;
  }
}

}  // namespace
