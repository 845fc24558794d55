// Robertson's chemical kinetics: three species, two rate equations and the
// conservation law y1 + y2 + y3 = 1 written as an algebraic equation, so
// that the system is a DAE of index 1.  Integrated with a user Jacobian from
// t = 0 to t = 4e10, with output at t = 0.4, 4, 40, ...
#include <cstdio>
#include <span>

#include "dae/integrator.hpp"

int main() {
  auto residual = [](double, std::span<const double> y, std::span<const double> yp,
                     std::span<double> g) {
    g[0] = yp[0] + 0.04 * y[0] - 1.0e4 * y[1] * y[2];
    g[1] = yp[1] - 0.04 * y[0] + 1.0e4 * y[1] * y[2] + 3.0e7 * y[1] * y[1];
    g[2] = y[0] + y[1] + y[2] - 1.0;
  };
  // dG/dy + cj dG/dy'.
  auto jacobian = [](double, std::span<const double> y, std::span<const double>, double cj,
                     dae::MatrixView pd) {
    pd(0, 0) = 0.04 + cj;
    pd(0, 1) = -1.0e4 * y[2];
    pd(0, 2) = -1.0e4 * y[1];
    pd(1, 0) = -0.04;
    pd(1, 1) = 1.0e4 * y[2] + 6.0e7 * y[1] + cj;
    pd(1, 2) = 1.0e4 * y[1];
    pd(2, 0) = 1.0;
    pd(2, 1) = 1.0;
    pd(2, 2) = 1.0;
  };

  // y1 falls to 5e-8 and y2 to 2e-13 by the end: absolute tolerances far
  // below those keep the relative error near rtol to the last output.
  dae::Integrator integrator({residual, jacobian}, 0.0, {1.0, 0.0, 0.0}, {-0.04, 0.04, 0.0},
                             {.rtol = 1.0e-8, .atol = {1.0e-14, 1.0e-20, 1.0e-14}});

  std::printf("# t y1 y2 y3\n");
  for (double tout = 0.4; tout <= 4.0e10 * 1.000001; tout *= 10.0) {
    const dae::Result r = integrator.advance_to(tout);
    if (!r.ok()) {
      std::fprintf(stderr, "robertson: %s at t = %g\n%s", dae::to_string(r.status), r.t,
                   r.messages.c_str());
      return 1;
    }
    const auto y = integrator.y();
    std::printf("%.10e %.10e %.10e %.10e\n", r.t, y[0], y[1], y[2]);
  }
  const dae::Statistics s = integrator.statistics();
  std::printf("# steps %lld residual evaluations %lld jacobian evaluations %lld\n",
              static_cast<long long>(s.steps), static_cast<long long>(s.residual_evaluations),
              static_cast<long long>(s.jacobian_evaluations));
}
