// Robertson's chemical kinetics, t in [0, 1e11]:
//   y1' = -k1 y1 + k3 y2 y3
//   y2' =  k1 y1 - k3 y2 y3 - k2 y2^2
//   y3' =  k2 y2^2            (ODE form)   or   0 = y1 + y2 + y3 - 1   (DAE form)
// with k1 = 0.04, k2 = 3e7, k3 = 1e4 and y(0) = (1, 0, 0).  atol = 1e-4 rtol.
#include "problem.hpp"

namespace testset {

TestProblem robertson(bool as_dae, double k1, double k2, double k3) {
  TestProblem p;
  p.name = as_dae ? "rober_dae" : "rober";
  p.description = as_dae ? "Robertson, DAE form (y1 + y2 + y3 = 1), 3 equations"
                         : "Robertson, ODE form, 3 equations";
  p.tend = 1.0e11;
  p.y0 = {1.0, 0.0, 0.0};
  p.yprime0 = {-k1, k1, 0.0};
  p.atol_factor = 1.0e-4;
  p.residual = [=](double, std::span<const double> y, std::span<const double> yp,
                   std::span<double> d) {
    d[0] = yp[0] + k1 * y[0] - k3 * y[1] * y[2];
    d[1] = yp[1] - k1 * y[0] + k3 * y[1] * y[2] + k2 * y[1] * y[1];
    d[2] = as_dae ? y[0] + y[1] + y[2] - 1.0 : yp[2] - k2 * y[1] * y[1];
    return dae::ResidualStatus::ok;
  };
  p.jacobian = [=](double, std::span<const double> y, std::span<const double>, double cj,
                   dae::MatrixView pd) {
    pd(0, 0) = k1 + cj;
    pd(0, 1) = -k3 * y[2];
    pd(0, 2) = -k3 * y[1];
    pd(1, 0) = -k1;
    pd(1, 1) = k3 * y[2] + 2.0 * k2 * y[1] + cj;
    pd(1, 2) = k3 * y[1];
    if (as_dae) {
      pd(2, 0) = 1.0;
      pd(2, 1) = 1.0;
      pd(2, 2) = 1.0;
    } else {
      pd(2, 1) = -2.0 * k2 * y[1];
      pd(2, 2) = cj;
    }
  };
  return p;
}

}  // namespace testset
