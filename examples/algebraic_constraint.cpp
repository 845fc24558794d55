// A system with an algebraic equation, started from inconsistent values:
//   y1' = y2                 (a state driven by y2)
//   0   = y2 + y1 - cos(t)   (y2 is fixed by the state and the input)
// The start gives y(0) = (2, -1), which satisfies the constraint, but no
// derivatives (0 for both, where y'(0) = (-1, 1)): compute_initial_yprime
// finds consistent ones before the integration proper.
// Solution: y1 = (cos t + sin t)/2 + 1.5 e^-t, y2 = cos t - y1.
#include <cmath>
#include <cstdio>
#include <span>

#include "dae/integrator.hpp"

int main() {
  auto residual = [](double t, std::span<const double> y, std::span<const double> yp,
                     std::span<double> g) {
    g[0] = yp[0] - y[1];
    g[1] = y[1] + y[0] - std::cos(t);
  };

  dae::Integrator integrator(residual, 0.0, {2.0, -1.0}, {0.0, 0.0},
                             {.rtol = 1.0e-8, .atol = 1.0e-10, .compute_initial_yprime = true});

  std::printf("# t y1 y2\n");
  for (int k = 1; k <= 10; ++k) {
    const dae::Result r = integrator.advance_to(1.0 * k);
    if (!r.ok()) {
      std::fprintf(stderr, "algebraic_constraint: %s at t = %g\n%s", dae::to_string(r.status),
                   r.t, r.messages.c_str());
      return 1;
    }
    std::printf("%.10e %.10e %.10e\n", r.t, integrator.y()[0], integrator.y()[1]);
  }
  const dae::Statistics s = integrator.statistics();
  std::printf("# steps %lld residual evaluations %lld jacobian evaluations %lld\n",
              static_cast<long long>(s.steps), static_cast<long long>(s.residual_evaluations),
              static_cast<long long>(s.jacobian_evaluations));
}
