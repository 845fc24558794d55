/*
 * Integrates one test problem through a list of output points and records status, time, work
 * counts and accuracy. run fills the options from the request and then applies the configuration,
 * which therefore finds them already set. At each point reached, correct_digits turns the largest
 * error ratios into digits, provided that there is a reference.
 */
#include "run.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>

namespace testset {
namespace {

// Digits from an error ratio: an exact match counts as 17 digits.
double digits_of(double ratio) { return ratio > 0.0 ? -std::log10(ratio) : 17.0; }

}  // namespace

Digits correct_digits(const TestProblem& problem, double rtol, const std::vector<double>& atol,
                      const std::vector<double>& y, const std::vector<double>& reference) {
  double relative = 0.0, mixed = 0.0;
  for (std::size_t i = 0; i < y.size(); ++i) {
    const double error = std::fabs(y[i] - reference[i]);
    const double a = atol.size() == 1 ? atol[0] : atol[i];
    // Small or zero reference values are left out of scd, where dividing by them would swamp the
    // other components.
    if (std::fabs(reference[i]) >= problem.scd_floor && reference[i] != 0.0)
      relative = std::max(relative, error / std::fabs(reference[i]));
    // With a equal to rtol, a zero reference and an error of 1e-8 give a ratio of 1e-8, or 8
    // digits.
    mixed = std::max(mixed, error / (a / rtol + std::fabs(reference[i])));
    // std::max keeps its first argument when the second is NaN, so NaN needs its own test;
    // infinity becomes minus infinity digits.
    if (std::isnan(error)) relative = mixed = INFINITY;
  }
  return {digits_of(relative), digits_of(mixed)};
}

RunResult run(const RunRequest& request) {
  const TestProblem& p = *request.problem;
  RunResult result;
  dae::Options options;
  options.rtol = request.rtol;
  options.atol = request.atol;
  options.band = p.band;
  options.max_steps = request.max_steps;
  request.configuration->apply(options);

  std::int64_t calls = 0;
  auto residual = [&calls, &p](double t, std::span<const double> y, std::span<const double> yp,
                               std::span<double> delta) {
    ++calls;
    return p.residual(t, y, yp, delta);
  };
  const auto start = std::chrono::steady_clock::now();
  dae::Problem problem = request.user_jacobian ? dae::Problem(residual, p.jacobian)
                                            : dae::Problem(residual);
  dae::Integrator integrator(std::move(problem), p.t0, p.y0, p.yprime0, options);
  double worst = INFINITY;
  try {
    for (std::size_t k = 0; k < request.outputs.size(); ++k) {
      const dae::Result r = integrator.advance_to(request.outputs[k]);
      result.status = r.status;
      if (!r.ok()) break;
      if (request.reference.empty()) continue;
      const std::vector<double> y(integrator.y().begin(), integrator.y().end());
      const Digits d = correct_digits(p, request.rtol, request.atol, y, request.reference[k].y);
      worst = std::min(worst, d.mescd);
      // The worst value is stored only at the last point, so a run that stops early has none.
      if (k + 1 == request.outputs.size()) {
        result.end = d;
        result.worst_mescd = worst;
      }
    }
  } catch (const dae::IllegalInput&) {
    result.status = dae::Status::illegal_input;
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.t_reached = integrator.t();
  result.y.assign(integrator.y().begin(), integrator.y().end());
  result.statistics = integrator.statistics();
  result.residual_calls = calls;
  // ok() requires end to hold a value, so a successful run without a reference gets zero digits.
  if (request.reference.empty() && dae::succeeded(result.status)) result.end = Digits{};
  return result;
}

}  // namespace testset
