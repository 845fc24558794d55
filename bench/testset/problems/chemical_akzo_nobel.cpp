// Chemical Akzo Nobel: a reaction of two species in a stirred tank with CO2
// fed from the gas phase, an index-1 DAE of 6 equations, t in [0, 180]:
//   y_i' = f_i(y), i = 1..5,   0 = Ks y1 y4 - y6,
// rates r1 = k1 y1^4 sqrt(y2), r2 = k2 y3 y4, r3 = k2/K y1 y5, r4 = k3 y1 y4^2,
// r5 = k4 y6^2 sqrt(y2), inflow F = klA (p/H - y2).  The model is undefined
// for y2 < 0: the residual then asks for a smaller step.  atol = rtol.
#include <cmath>

#include "problem.hpp"

namespace testset {
namespace {

constexpr double k1 = 18.7, k2 = 0.58, k3 = 0.09, k4 = 0.42, K = 34.4, klA = 3.3,
                 Ks = 115.83, pCO2 = 0.9, H = 737.0;

// f_i = sum_j S[i][j] r_j (+ F in f2).
constexpr double S[5][5] = {{-2.0, 1.0, -1.0, -1.0, 0.0},
                            {-0.5, 0.0, 0.0, -1.0, -0.5},
                            {1.0, -1.0, 1.0, 0.0, 0.0},
                            {0.0, -1.0, 1.0, -2.0, 0.0},
                            {0.0, 1.0, -1.0, 0.0, 1.0}};

void rates(std::span<const double> y, double r[5]) {
  const double s = std::sqrt(y[1]);
  r[0] = k1 * std::pow(y[0], 4) * s;
  r[1] = k2 * y[2] * y[3];
  r[2] = k2 / K * y[0] * y[4];
  r[3] = k3 * y[0] * y[3] * y[3];
  r[4] = k4 * y[5] * y[5] * s;
}

void derivatives(std::span<const double> y, double f[5]) {
  double r[5];
  rates(y, r);
  for (int i = 0; i < 5; ++i) {
    f[i] = 0.0;
    for (int j = 0; j < 5; ++j) f[i] += S[i][j] * r[j];
  }
  f[1] += klA * (pCO2 / H - y[1]);
}

}  // namespace

TestProblem chemical_akzo_nobel() {
  TestProblem p;
  p.name = "chemakzo";
  p.description = "Chemical Akzo Nobel, index-1 DAE, 6 equations";
  p.tend = 180.0;
  p.y0 = {0.444, 0.00123, 0.0, 0.007, 0.0, Ks * 0.444 * 0.007};
  double f[5];
  derivatives(p.y0, f);
  p.yprime0 = {f[0], f[1], f[2], f[3], f[4], 0.0};
  p.residual = [](double, std::span<const double> y, std::span<const double> yp,
                  std::span<double> d) {
    if (y[1] < 0.0) return dae::ResidualStatus::reduce_step;
    double fv[5];
    derivatives(y, fv);
    for (int i = 0; i < 5; ++i) d[i] = yp[i] - fv[i];
    d[5] = Ks * y[0] * y[3] - y[5];
    return dae::ResidualStatus::ok;
  };
  p.jacobian = [](double, std::span<const double> y, std::span<const double>, double cj,
                  dae::MatrixView pd) {
    const double s = std::sqrt(y[1]);
    const double over_s = s > 0.0 ? 0.5 / s : 0.0;
    // dr[j][c] = d r_j / d y_c
    double dr[5][6] = {};
    dr[0][0] = 4.0 * k1 * y[0] * y[0] * y[0] * s;
    dr[0][1] = k1 * std::pow(y[0], 4) * over_s;
    dr[1][2] = k2 * y[3];
    dr[1][3] = k2 * y[2];
    dr[2][0] = k2 / K * y[4];
    dr[2][4] = k2 / K * y[0];
    dr[3][0] = k3 * y[3] * y[3];
    dr[3][3] = 2.0 * k3 * y[0] * y[3];
    dr[4][1] = k4 * y[5] * y[5] * over_s;
    dr[4][5] = 2.0 * k4 * y[5] * s;
    for (int i = 0; i < 5; ++i) {
      for (int c = 0; c < 6; ++c) {
        double df = 0.0;
        for (int j = 0; j < 5; ++j) df += S[i][j] * dr[j][c];
        if (i == 1 && c == 1) df -= klA;
        pd(i, c) = -df + (i == c ? cj : 0.0);
      }
    }
    pd(5, 0) = Ks * y[3];
    pd(5, 3) = Ks * y[0];
    pd(5, 5) = -1.0;
  };
  return p;
}

}  // namespace testset
