// The Oregonator: the Belousov-Zhabotinskii reaction after Field and Noyes,
// 3 equations, t in [0, 360], y(0) = (1, 2, 3), atol = rtol.
#include "problem.hpp"

namespace testset {
namespace {

constexpr double s = 77.27, q = 8.375e-6, w = 0.161;

void derivatives(std::span<const double> y, double f[3]) {
  f[0] = s * (y[1] + y[0] * (1.0 - q * y[0] - y[1]));
  f[1] = (y[2] - (1.0 + y[0]) * y[1]) / s;
  f[2] = w * (y[0] - y[2]);
}

}  // namespace

TestProblem oregonator() {
  TestProblem p;
  p.name = "orego";
  p.description = "Oregonator, 3 equations";
  p.tend = 360.0;
  p.y0 = {1.0, 2.0, 3.0};
  p.yprime0.resize(3);
  // At (1, 2, 3) this gives about 77.27, -0.0129 and -0.322, which makes the residual zero at the
  // start.
  derivatives(p.y0, p.yprime0.data());
  p.residual = [](double, std::span<const double> y, std::span<const double> yp,
                  std::span<double> d) {
    double f[3];
    derivatives(y, f);
    for (int i = 0; i < 3; ++i) d[i] = yp[i] - f[i];
    return dae::ResidualStatus::ok;
  };
  p.jacobian = [](double, std::span<const double> y, std::span<const double>, double cj,
                  dae::MatrixView pd) {
    // Differentiating y[0] * (1 - q * y[0] - y[1]) by y[0] doubles the q term.
    pd(0, 0) = -s * (1.0 - 2.0 * q * y[0] - y[1]) + cj;
    pd(0, 1) = -s * (1.0 - y[0]);
    pd(1, 0) = y[1] / s;
    pd(1, 1) = (1.0 + y[0]) / s + cj;
    // Entries (0, 2) and (2, 1) are not written, since those equations lack the variable; they
    // count on pd being zero on entry.
    pd(1, 2) = -1.0 / s;
    pd(2, 0) = -w;
    pd(2, 2) = w + cj;
  };
  return p;
}

}  // namespace testset
