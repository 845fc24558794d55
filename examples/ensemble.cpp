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
#include "robertson_member.h"

namespace {

using robertson_member::Rates;

// What one member gives back: the integrator's outcome and y at the end.
struct Outcome {
  dae::Result result;
  std::vector<double> y;
  bool ok() const { return result.ok(); }
};

Outcome solve_member(const Rates& k) {
  dae::Integrator integrator = robertson_member::integrator(k);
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
  const std::vector<Rates> rates = robertson_member::perturbed_rates(200);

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
