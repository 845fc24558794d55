// The heat equation u_t = u_xx on 0 < x < 1 with u = 0 at both ends and
// u(x, 0) = sin(pi x), by the method of lines on 49 interior points: each
// equation couples a point to its two neighbours, so the iteration matrix is
// banded (one diagonal below, one above) and the Jacobian fills only the band.
#include <cmath>
#include <cstdio>
#include <span>
#include <vector>

#include "dae/integrator.hpp"

int main() {
  const int n = 49;
  const double dx = 1.0 / (n + 1);
  const double c = 1.0 / (dx * dx);

  auto residual = [=](double, std::span<const double> u, std::span<const double> up,
                      std::span<double> g) {
    for (int i = 0; i < n; ++i) {
      const double left = i > 0 ? u[i - 1] : 0.0;
      const double right = i < n - 1 ? u[i + 1] : 0.0;
      g[i] = up[i] - c * (left - 2.0 * u[i] + right);
    }
  };
  auto jacobian = [=](double, std::span<const double>, std::span<const double>, double cj,
                      dae::MatrixView pd) {
    for (int i = 0; i < n; ++i) {
      if (i > 0) pd(i, i - 1) = -c;
      pd(i, i) = 2.0 * c + cj;
      if (i < n - 1) pd(i, i + 1) = -c;
    }
  };

  // The initial profile and the derivative the equations give it.
  const double pi = std::acos(-1.0);
  std::vector<double> u0(n), up0(n);
  for (int i = 0; i < n; ++i) u0[i] = std::sin(pi * (i + 1) * dx);
  for (int i = 0; i < n; ++i) {
    const double left = i > 0 ? u0[i - 1] : 0.0;
    const double right = i < n - 1 ? u0[i + 1] : 0.0;
    up0[i] = c * (left - 2.0 * u0[i] + right);
  }

  dae::Integrator integrator({residual, jacobian}, 0.0, u0, up0,
                             {.rtol = 1.0e-8, .atol = 1.0e-12, .band = dae::Band{1, 1}});

  std::printf("# t u(0.26) u(0.5)\n");
  for (int k = 1; k <= 10; ++k) {
    const dae::Result r = integrator.advance_to(0.05 * k);
    if (!r.ok()) {
      std::fprintf(stderr, "heat_banded: %s at t = %g\n%s", dae::to_string(r.status), r.t,
                   r.messages.c_str());
      return 1;
    }
    // Points 13 and 25 of the grid: x = 0.26 and x = 0.5.
    std::printf("%.10e %.10e %.10e\n", r.t, integrator.y()[12], integrator.y()[24]);
  }
  const dae::Statistics s = integrator.statistics();
  std::printf("# steps %lld residual evaluations %lld jacobian evaluations %lld\n",
              static_cast<long long>(s.steps), static_cast<long long>(s.residual_evaluations),
              static_cast<long long>(s.jacobian_evaluations));
}
