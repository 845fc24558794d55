// One integration of a test problem: a configuration, tolerances, the
// Jacobian by differences or the problem's own, and the output points.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "configurations.hpp"
#include "problem.hpp"
#include "reference.hpp"

namespace testset {

struct RunRequest {
  const TestProblem* problem = nullptr;
  const Configuration* configuration = nullptr;
  double rtol = 1e-6;
  std::vector<double> atol;  // one value, or one per equation
  bool user_jacobian = false;
  // advance_to is called at each of these in turn; the last is the end.
  std::vector<double> outputs;
  // The reference at each output point, or empty: no errors are measured.
  std::vector<ReferencePoint> reference;
  std::int64_t max_steps = 1000000;
};

// Correct digits of a solution against its reference (larger is better).
struct Digits {
  double scd = 0.0;    // -log10 max |err_i| / |ref_i|, over |ref_i| >= scd_floor
  double mescd = 0.0;  // -log10 max |err_i| / (atol_i / rtol + |ref_i|)
};

struct RunResult {
  dae::Status status = dae::Status::tout_reached;
  double t_reached = 0.0;
  std::optional<Digits> end;          // at the end point, when it was reached
  std::optional<double> worst_mescd;  // the smallest mescd over all output points
  dae::Statistics statistics;
  std::int64_t residual_calls = 0;    // every call, those of difference Jacobians too
  double seconds = 0.0;
  std::vector<double> y;              // where the integration stopped
  bool ok() const { return dae::succeeded(status) && end.has_value(); }
};

Digits correct_digits(const TestProblem& problem, double rtol, const std::vector<double>& atol,
                      const std::vector<double>& y, const std::vector<double>& reference);

RunResult run(const RunRequest& request);

}  // namespace testset
