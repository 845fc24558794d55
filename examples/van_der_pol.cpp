// The van der Pol oscillator with mu = 1000, a classic stiff problem:
//   y1' = y2,  y2' = mu (1 - y1^2) y2 - y1,  y(0) = (2, 0),
// written as the implicit system G = y' - f(y) = 0 and integrated to
// t = 3000, almost two periods (about 1614 each) of its relaxation
// oscillation: slow drifts along which the integrator takes long steps,
// and sudden jumps of y1 between about +-2 and -+1 that need short ones.
// The iteration matrix is formed by finite differences.
#include <cstdio>
#include <span>

#include "dae/integrator.hpp"

int main() {
  const double mu = 1000.0;
  auto residual = [mu](double, std::span<const double> y, std::span<const double> yp,
                       std::span<double> g) {
    g[0] = yp[0] - y[1];
    g[1] = yp[1] - (mu * (1.0 - y[0] * y[0]) * y[1] - y[0]);
  };

  // y'(0) = f(y(0)) = (0, -2).
  dae::Integrator integrator(residual, 0.0, {2.0, 0.0}, {0.0, -2.0},
                             {.rtol = 1.0e-9, .atol = 1.0e-9});

  std::printf("# t y1 y2\n");
  for (int k = 1; k <= 10; ++k) {
    const dae::Result r = integrator.advance_to(300.0 * k);
    if (!r.ok()) {
      std::fprintf(stderr, "van_der_pol: %s at t = %g\n%s", dae::to_string(r.status), r.t,
                   r.messages.c_str());
      return 1;
    }
    std::printf("%.10e %.10e %.10e\n", r.t, integrator.y()[0], integrator.y()[1]);
  }
  const dae::Statistics s = integrator.statistics();
  std::printf("# steps %lld residual evaluations %lld jacobian evaluations %lld\n",
              static_cast<long long>(s.steps), static_cast<long long>(s.residual_evaluations),
              static_cast<long long>(s.jacobian_evaluations));
}
