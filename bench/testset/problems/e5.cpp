// E5: a chemical pyrolysis problem, 4 equations, t in [0, 1e13]:
//   y1' = -A y1 - B y1 y3,  y2' = A y1 - M C y2 y3,
//   y4' = B y1 y3 - C y4,  y3' = y2' - y4',
// A = 7.89e-10, B = 1.1e7, C = 1.13e3, M = 1e6, y(0) = (1.76e-3, 0, 0, 0);
// atol = 1.7e-24 at every rtol.
#include "problem.hpp"

namespace testset {
namespace {

constexpr double A = 7.89e-10, B = 1.1e7, C = 1.13e3, M = 1.0e6;

void derivatives(std::span<const double> y, double f[4]) {
  f[0] = -A * y[0] - B * y[0] * y[2];
  f[1] = A * y[0] - M * C * y[1] * y[2];
  f[3] = B * y[0] * y[2] - C * y[3];
  f[2] = f[1] - f[3];
}

}  // namespace

TestProblem e5() {
  TestProblem p;
  p.name = "e5";
  p.description = "E5 pyrolysis, 4 equations, to t = 1e13";
  p.tend = 1.0e13;
  p.y0 = {1.76e-3, 0.0, 0.0, 0.0};
  p.yprime0.resize(4);
  derivatives(p.y0, p.yprime0.data());
  p.atol_fixed = 1.7e-24;
  p.scd_floor = 1e-30;  // y1 ~ 1e-290 and y4 = 0 at the end
  p.residual = [](double, std::span<const double> y, std::span<const double> yp,
                  std::span<double> d) {
    double f[4];
    derivatives(y, f);
    for (int i = 0; i < 4; ++i) d[i] = yp[i] - f[i];
    return dae::ResidualStatus::ok;
  };
  p.jacobian = [](double, std::span<const double> y, std::span<const double>, double cj,
                  dae::MatrixView pd) {
    double J[4][4] = {};
    J[0][0] = -A - B * y[2], J[0][2] = -B * y[0];
    J[1][0] = A, J[1][1] = -M * C * y[2], J[1][2] = -M * C * y[1];
    J[3][0] = B * y[2], J[3][2] = B * y[0], J[3][3] = -C;
    for (int c = 0; c < 4; ++c) J[2][c] = J[1][c] - J[3][c];
    for (int i = 0; i < 4; ++i)
      for (int c = 0; c < 4; ++c) pd(i, c) = -J[i][c] + (i == c ? cj : 0.0);
  };
  return p;
}

}  // namespace testset
