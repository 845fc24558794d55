// The diagnosis of a failed dae::Integrator call reports what the step
// recorded: a refused residual is no Newton update, a probe the residual
// refuses is no dependence, the probes run on the integrator's own arrays,
// and an exception of the residual during the probes reaches the caller.

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "dae/integrator.hpp"

namespace {

using dae::Integrator;
using dae::ResidualStatus;
using dae::Status;

// y0' = -y0, and 0 = (y1 + 1) - 1 with ATOL = 1e-10 for y1: the
// difference increment of y1 (1.5e-18 for y1 = 0) is lost against the 1, so
// the second column of the matrix is exactly zero and the matrix singular;
// an increment as large as the weight of y1 is not lost.  Column 0 is
// differenced without loss.
struct LostColumn {
  enum class Probe { ok, refuse, throw_ };
  // What the residual does at y0 > 1 + 2e-7, a point only the diagnosis's
  // large probe of column 0 reaches (the integration keeps y0 <= 1).
  Probe large_y0 = Probe::ok;
  std::vector<const double*>* seen = nullptr;

  ResidualStatus operator()(double, std::span<const double> y, std::span<const double> yp,
                            std::span<double> g) const {
    if (seen != nullptr) seen->push_back(y.data());
    if (y[0] > 1.0 + 2.0e-7) {
      if (large_y0 == Probe::throw_) throw std::runtime_error("probe");
      if (large_y0 == Probe::refuse) {
        g[0] = 1.0e300;  // what a refusing residual leaves means nothing
        g[1] = 1.0e300;
        return ResidualStatus::reduce_step;
      }
    }
    g[0] = yp[0] + y[0];
    g[1] = (y[1] + 1.0) - 1.0;
    return ResidualStatus::ok;
  }
};

dae::Options lost_column_options() {
  dae::Options options;
  options.atol = std::vector<double>{1.0e-6, 1.0e-10};
  return options;
}

TEST(DiagnosisRecord, ALostColumnIsFoundAtTheMatrixPoint) {
  Integrator integrator(LostColumn{}, 0.0, {1.0, 0.0}, {-1.0, 0.0}, lost_column_options());
  const dae::Result r = integrator.advance_to(1.0);
  ASSERT_EQ(r.status, Status::singular_matrix);
  ASSERT_TRUE(r.diagnosis.has_value());
  EXPECT_EQ(r.diagnosis->zero_pivot_column, 1);
  EXPECT_EQ(r.diagnosis->lost_increment_columns, (std::vector<std::int32_t>{1}));
  EXPECT_EQ(r.diagnosis->failure, "the iteration matrix is singular");
  EXPECT_TRUE(r.diagnosis->components.empty()) << r.diagnosis->text();
}

TEST(DiagnosisRecord, AProbeTheResidualRefusesIsNoDependence) {
  LostColumn residual;
  residual.large_y0 = LostColumn::Probe::refuse;
  Integrator integrator(residual, 0.0, {1.0, 0.0}, {-1.0, 0.0}, lost_column_options());
  const dae::Result r = integrator.advance_to(1.0);
  ASSERT_EQ(r.status, Status::singular_matrix);
  ASSERT_TRUE(r.diagnosis.has_value());
  EXPECT_EQ(r.diagnosis->lost_increment_columns, (std::vector<std::int32_t>{1}))
      << r.diagnosis->text();
}

TEST(DiagnosisRecord, AnExceptionOfAProbeReachesTheCallerWithYAsReturned) {
  LostColumn residual;
  residual.large_y0 = LostColumn::Probe::throw_;
  Integrator integrator(residual, 0.0, {1.0, 0.0}, {-1.0, 0.0}, lost_column_options());
  EXPECT_THROW(integrator.advance_to(1.0), std::runtime_error);
  // The failure came before any step: y is the initial value again.
  EXPECT_EQ(integrator.y()[0], 1.0);
  EXPECT_EQ(integrator.y()[1], 0.0);
}

TEST(DiagnosisRecord, TheProbesRunOnTheIntegratorsOwnY) {
  std::vector<const double*> seen;
  LostColumn residual;
  residual.seen = &seen;
  Integrator integrator(residual, 0.0, {1.0, 0.0}, {-1.0, 0.0}, lost_column_options());
  const std::size_t before = seen.size();
  const dae::Result r = integrator.advance_to(1.0);
  ASSERT_EQ(r.status, Status::singular_matrix);
  ASSERT_GT(seen.size(), before);
  for (const double* p : seen) EXPECT_EQ(p, integrator.y().data());
}

// A residual that refuses every point after the start: the last attempt
// failed in the residual, and the vector its failed evaluation left behind
// is no Newton update.
TEST(DiagnosisRecord, ARefusedResidualIsReportedAsSuchWithoutNewtonUpdates) {
  auto refuses = [](double t, std::span<const double> y, std::span<const double> yp,
                    std::span<double> g) {
    if (t > 0.0) {
      g[0] = 5.0e305;
      return ResidualStatus::reduce_step;
    }
    g[0] = yp[0] + y[0];
    return ResidualStatus::ok;
  };
  Integrator integrator(refuses, 0.0, {1.0}, {-1.0});
  const dae::Result r = integrator.advance_to(1.0);
  ASSERT_EQ(r.status, Status::residual_cannot_evaluate);
  ASSERT_TRUE(r.diagnosis.has_value());
  EXPECT_TRUE(r.diagnosis->components.empty()) << r.diagnosis->text();
  EXPECT_EQ(r.diagnosis->text().find("Newton updates"), std::string::npos) << r.diagnosis->text();
  EXPECT_NE(r.diagnosis->failure.find("could not be evaluated"), std::string::npos);
}

// The error test: the components come from the recorded estimate, named
// as such, with the attempt's point and step size.
TEST(DiagnosisRecord, AnErrorTestFailureRecordsItsAttempt) {
  auto jump = [](double t, std::span<const double> y, std::span<const double> yp,
                 std::span<double> g) {
    g[0] = yp[0] + y[0];
    g[1] = yp[1] + y[1];
    g[2] = yp[2] - (t < 0.5 ? 0.0 : 1.0e4);
  };
  dae::Options options;
  options.extensions.hmin_rule = dae::HminRule::given;
  options.extensions.hmin = 1.0e-3;
  Integrator integrator(jump, 0.0, {1.0, 1.0, 0.0}, {-1.0, -1.0, 0.0}, options);
  const dae::Result r = integrator.advance_to(1.0);
  ASSERT_EQ(r.status, Status::error_test_failed);
  ASSERT_TRUE(r.diagnosis.has_value());
  EXPECT_EQ(r.diagnosis->failure, "the error test failed");
  EXPECT_EQ(r.diagnosis->components_meaning, "local error estimates");
  ASSERT_FALSE(r.diagnosis->components.empty());
  EXPECT_EQ(r.diagnosis->components[0].index, 2);
  EXPECT_GT(r.diagnosis->attempt_t, r.t);
  EXPECT_EQ(r.diagnosis->attempt_t, r.t + r.diagnosis->attempt_h);
}

}  // namespace
