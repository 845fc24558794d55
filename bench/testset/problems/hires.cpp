// HIRES: light-dependent plant morphogenesis ("High Irradiance RESponse"),
// 8 equations, t in [0, 321.8122], atol = 1e-4 rtol.
#include "problem.hpp"

namespace testset {
namespace {

// The last two equations are exact opposites, so y[6] + y[7] keeps its initial value of 0.0057;
// f[7] is copied from f[6] and must therefore come after it.
void derivatives(std::span<const double> y, double f[8]) {
  f[0] = -1.71 * y[0] + 0.43 * y[1] + 8.32 * y[2] + 0.0007;
  f[1] = 1.71 * y[0] - 8.75 * y[1];
  f[2] = -10.03 * y[2] + 0.43 * y[3] + 0.035 * y[4];
  f[3] = 8.32 * y[1] + 1.71 * y[2] - 1.12 * y[3];
  f[4] = -1.745 * y[4] + 0.43 * y[5] + 0.43 * y[6];
  f[5] = -280.0 * y[5] * y[7] + 0.69 * y[3] + 1.71 * y[4] - 0.43 * y[5] + 0.69 * y[6];
  f[6] = 280.0 * y[5] * y[7] - 1.81 * y[6];
  f[7] = -f[6];
}

}  // namespace

TestProblem hires() {
  TestProblem p;
  p.name = "hires";
  p.description = "HIRES, 8 equations";
  p.tend = 321.8122;
  p.y0 = {1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0057};
  // Sized first because derivatives writes through a bare pointer. At y0 it gives -1.7093 and 1.71
  // for the first two components and zero for the rest.
  p.yprime0.resize(8);
  derivatives(p.y0, p.yprime0.data());
  p.atol_factor = 1.0e-4;
  p.residual = [](double, std::span<const double> y, std::span<const double> yp,
                  std::span<double> d) {
    double f[8];
    derivatives(y, f);
    for (int i = 0; i < 8; ++i) d[i] = yp[i] - f[i];
    return dae::ResidualStatus::ok;
  };
  p.jacobian = [](double, std::span<const double> y, std::span<const double>, double cj,
                  dae::MatrixView pd) {
    double J[8][8] = {};
    J[0][0] = -1.71, J[0][1] = 0.43, J[0][2] = 8.32;
    J[1][0] = 1.71, J[1][1] = -8.75;
    J[2][2] = -10.03, J[2][3] = 0.43, J[2][4] = 0.035;
    J[3][1] = 8.32, J[3][2] = 1.71, J[3][3] = -1.12;
    J[4][4] = -1.745, J[4][5] = 0.43, J[4][6] = 0.43;
    // The product y[5] * y[7] contributes to both columns 5 and 7, with opposite signs in rows 5
    // and 6.
    J[5][3] = 0.69, J[5][4] = 1.71, J[5][5] = -0.43 - 280.0 * y[7], J[5][6] = 0.69,
    J[5][7] = -280.0 * y[5];
    J[6][5] = 280.0 * y[7], J[6][6] = -1.81, J[6][7] = 280.0 * y[5];
    // Mirrors f[7] = -f[6], so row 6 has to be complete by now.
    for (int c = 0; c < 8; ++c) J[7][c] = -J[6][c];
    // The residual is y' - f, hence -J from y and cj on the diagonal from y'.
    for (int i = 0; i < 8; ++i)
      for (int c = 0; c < 8; ++c) pd(i, c) = -J[i][c] + (i == c ? cj : 0.0);
  };
  return p;
}

}  // namespace testset
