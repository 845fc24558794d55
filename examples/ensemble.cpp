// An ensemble: Robertson's kinetics for 200 sets of rate constants, each
// perturbed by up to +-10 %, solved to t = 4e10 on every core at once.  Each
// member builds its own integrator from its rate constants; the results come
// back in member order, the same bits whatever the number of threads.  The
// program prints y at the end for the first members and a summary.
#include <cstdio>
#include <span>
#include <vector>

#include "dae/ensemble.hpp"
#include "dae/integrator.hpp"

namespace {

struct Rates {
  double k1, k2, k3;
};

// What one member gives back: the integrator's outcome and y at the end.
struct Outcome {
  dae::Result result;
  std::vector<double> y;
  bool ok() const { return result.ok(); }
};

Outcome solve_member(const Rates& k) {
  auto residual = [k](double, std::span<const double> y, std::span<const double> yp,
                      std::span<double> g) {
    g[0] = yp[0] + k.k1 * y[0] - k.k2 * y[1] * y[2];
    g[1] = yp[1] - k.k1 * y[0] + k.k2 * y[1] * y[2] + k.k3 * y[1] * y[1];
    g[2] = y[0] + y[1] + y[2] - 1.0;
  };
  auto jacobian = [k](double, std::span<const double> y, std::span<const double>, double cj,
                      dae::MatrixView pd) {
    pd(0, 0) = k.k1 + cj;
    pd(0, 1) = -k.k2 * y[2];
    pd(0, 2) = -k.k2 * y[1];
    pd(1, 0) = -k.k1;
    pd(1, 1) = k.k2 * y[2] + 2.0 * k.k3 * y[1] + cj;
    pd(1, 2) = k.k2 * y[1];
    pd(2, 0) = 1.0;
    pd(2, 1) = 1.0;
    pd(2, 2) = 1.0;
  };
  dae::Integrator integrator({residual, jacobian}, 0.0, {1.0, 0.0, 0.0}, {-k.k1, k.k1, 0.0},
                             {.rtol = 1.0e-8, .atol = {1.0e-14, 1.0e-20, 1.0e-14}});
  // Output at every decade, as a user looking at the solution would; it
  // keeps each call's smallest step size, which follows its TOUT, in scale.
  Outcome outcome;
  for (double tout = 0.4; tout <= 4.0e10 * 1.000001; tout *= 10.0) {
    outcome.result = integrator.advance_to(tout);
    if (!outcome.result.ok()) break;
  }
  outcome.y.assign(integrator.y().begin(), integrator.y().end());
  return outcome;
}

}  // namespace

int main() {
  // Perturbations from a fixed sequence, so that every run prints the same.
  std::vector<Rates> rates;
  for (int m = 0; m < 200; ++m) {
    const double f1 = 1.0 + 0.1 * ((m * 37 % 101) / 50.0 - 1.0);
    const double f2 = 1.0 + 0.1 * ((m * 59 % 103) / 51.0 - 1.0);
    const double f3 = 1.0 + 0.1 * ((m * 71 % 107) / 53.0 - 1.0);
    rates.push_back({0.04 * f1, 1.0e4 * f2, 3.0e7 * f3});
  }

  const auto members = dae::solve_ensemble(std::span<const Rates>(rates), solve_member);

  std::printf("# member k1 k2 k3 y1 y2 y3 at t = 4e10\n");
  int failed = 0;
  for (std::size_t m = 0; m < members.size(); ++m) {
    if (!members[m].ok()) {
      ++failed;
      std::fprintf(stderr, "member %zu failed: %s\n", m, members[m].failure().c_str());
      continue;
    }
    if (m < 5) {
      const std::vector<double>& y = members[m].value->y;
      std::printf("%zu %.6e %.6e %.6e %.10e %.10e %.10e\n", m, rates[m].k1, rates[m].k2,
                  rates[m].k3, y[0], y[1], y[2]);
    }
  }
  std::printf("# members %zu failed %d\n", members.size(), failed);
  return failed == 0 ? 0 : 1;
}
