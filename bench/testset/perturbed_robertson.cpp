/*
 * Solves the Robertson DAE for many randomly scaled sets of rate constants under each
 * configuration and writes one Markdown row of failures per configuration. The generator feeds
 * three draws into each problem, the run's status decides whether it is tallied, and the row is
 * written once its configuration has finished. Failures are summed over the configurations, so a
 * problem that fails under two of them counts twice.
 */
#include "perturbed_robertson.hpp"

#include <cstdio>
#include <map>
#include <ostream>
#include <string>

#include "configurations.hpp"
#include "problem.hpp"
#include "run.hpp"

namespace testset {
namespace {

// splitmix64: a fixed, portable sequence (the standard library's
// distributions are not the same on every implementation).
struct Generator {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // uniform in [-1, 1)
  double symmetric() { return static_cast<double>(next() >> 11) * 0x1.0p-52 - 1.0; }
};

std::string format(const char* fmt, double a, double b, double c, double d) {
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, fmt, a, b, c, d);
  return buffer;
}

}  // namespace

int perturbed_robertson(std::ostream& out, int count, std::uint64_t seed) {
  // The README's example: the DAE form, rtol 1e-6, atol (1e-8, 1e-12, 1e-8),
  // no Jacobian, output at 0.4, 4, 40, ... as the example program goes on
  // to 4e10.
  std::vector<double> outputs;
  // The slack factor keeps the last point, 4e10, even if repeated multiplication by 10 rounds it
  // slightly upwards.
  for (double t = 0.4; t <= 4.0e10 * 1.000001; t *= 10.0) outputs.push_back(t);
  out << "\n### Robertson DAE, rate constants perturbed by up to 20 %\n\n"
      << count << " problems, seed " << seed
      << "; rtol 1e-6, atol (1e-8, 1e-12, 1e-8), differences, output at 0.4, 4, ..., 4e10.\n\n"
      << "| configuration | failed | statuses | first failures (problem: status at t, y) |\n"
      << "|---|---:|---|---|\n";
  int total_failed = 0;
  for (const Configuration& c : configurations()) {
    // Restarting from the seed for each configuration gives them all the same problems, so their
    // rows compare and problem i means the same in each.
    Generator g{seed};
    int failed = 0;
    std::map<std::string, int> statuses;
    std::string first;
    for (int i = 0; i < count; ++i) {
      // Separate statements fix the order of the draws; k1 falls between 0.032 and 0.048.
      const double k1 = 0.04 * (1.0 + 0.2 * g.symmetric());
      const double k2 = 3.0e7 * (1.0 + 0.2 * g.symmetric());
      const double k3 = 1.0e4 * (1.0 + 0.2 * g.symmetric());
      const TestProblem p = robertson(true, k1, k2, k3);
      RunRequest request;
      request.problem = &p;
      request.configuration = &c;
      request.rtol = 1e-6;
      request.atol = {1e-8, 1e-12, 1e-8};
      request.outputs = outputs;
      const RunResult r = run(request);
      if (dae::succeeded(r.status)) continue;
      ++failed;
      ++statuses[dae::to_string(r.status)];
      if (failed <= 3)
        first += std::to_string(i) + ": " + dae::to_string(r.status) +
                 format(" at %.3g, (%.3g, %.3g, %.3g); ", r.t_reached, r.y[0], r.y[1], r.y[2]);
    }
    std::string tally;
    for (const auto& [name, n] : statuses) tally += name + " " + std::to_string(n) + " ";
    out << "| " << c.name << " | " << failed << " | " << tally << " | " << first << " |\n";
    total_failed += failed;
  }
  return total_failed;
}

}  // namespace testset
