// The transistor amplifier: a two-stage amplifier driven by
// Ue(t) = 0.1 sin(200 pi t), an index-1 DAE of 8 node voltages in the form
// M y' = f(t, y), t in [0, 0.2], atol = rtol.  The transistors' currents are
// g(x) = beta (exp(x / UF) - 1).  M has rank 5; rows 1 + 2, 4 + 5 and 7 + 8
// are the algebraic equations.
#include <array>
#include <cmath>
#include <numbers>

#include "dense_solve.hpp"
#include "problem.hpp"

namespace testset {
namespace {

constexpr double Ub = 6.0, UF = 0.026, alpha = 0.99, beta = 1e-6, R0 = 1000.0, R = 9000.0;
constexpr double C[5] = {1e-6, 2e-6, 3e-6, 4e-6, 5e-6};
constexpr int n = 8;

double ue(double t) { return 0.1 * std::sin(200.0 * std::numbers::pi * t); }
double g(double x) { return beta * (std::exp(x / UF) - 1.0); }
double dg(double x) { return beta / UF * std::exp(x / UF); }

using Matrix = std::array<std::array<double, n>, n>;

Matrix mass() {
  Matrix m{};
  m[0][0] = -C[0], m[0][1] = C[0], m[1][0] = C[0], m[1][1] = -C[0];
  m[2][2] = -C[1];
  m[3][3] = -C[2], m[3][4] = C[2], m[4][3] = C[2], m[4][4] = -C[2];
  m[5][5] = -C[3];
  m[6][6] = -C[4], m[6][7] = C[4], m[7][6] = C[4], m[7][7] = -C[4];
  return m;
}

void rhs(double t, std::span<const double> y, double f[n]) {
  const double g1 = g(y[1] - y[2]), g2 = g(y[4] - y[5]);
  f[0] = (y[0] - ue(t)) / R0;
  f[1] = -Ub / R + 2.0 * y[1] / R - (alpha - 1.0) * g1;
  f[2] = -g1 + y[2] / R;
  f[3] = -Ub / R + y[3] / R + alpha * g1;
  f[4] = -Ub / R + 2.0 * y[4] / R - (alpha - 1.0) * g2;
  f[5] = -g2 + y[5] / R;
  f[6] = -Ub / R + y[6] / R + alpha * g2;
  f[7] = y[7] / R;
}

Matrix rhs_jacobian(std::span<const double> y) {
  Matrix J{};
  const double d1 = dg(y[1] - y[2]), d2 = dg(y[4] - y[5]);
  J[0][0] = 1.0 / R0;
  J[1][1] = 2.0 / R - (alpha - 1.0) * d1, J[1][2] = (alpha - 1.0) * d1;
  J[2][1] = -d1, J[2][2] = d1 + 1.0 / R;
  J[3][1] = alpha * d1, J[3][2] = -alpha * d1, J[3][3] = 1.0 / R;
  J[4][4] = 2.0 / R - (alpha - 1.0) * d2, J[4][5] = (alpha - 1.0) * d2;
  J[5][4] = -d2, J[5][5] = d2 + 1.0 / R;
  J[6][4] = alpha * d2, J[6][5] = -alpha * d2, J[6][6] = 1.0 / R;
  J[7][7] = 1.0 / R;
  return J;
}

// y'(0) from the independent rows of M y' = f and the time derivatives of
// the three algebraic equations (their gradients times y' plus their
// explicit time derivative, which only f1 has, vanish).
std::vector<double> consistent_yprime(std::span<const double> y0) {
  const Matrix m = mass();
  const Matrix J = rhs_jacobian(y0);
  double f[n];
  rhs(0.0, y0, f);
  std::vector<std::vector<double>> a;
  std::vector<double> b;
  for (int row : {0, 2, 3, 5, 6}) {
    a.emplace_back(m[row].begin(), m[row].end());
    b.push_back(f[row]);
  }
  const double due_dt0 = 0.1 * 200.0 * std::numbers::pi;
  for (int row : {0, 3, 6}) {
    std::vector<double> grad(n);
    for (int c = 0; c < n; ++c) grad[c] = J[row][c] + J[row + 1][c];
    a.push_back(grad);
    b.push_back(row == 0 ? due_dt0 / R0 : 0.0);
  }
  return dense_solve(a, b);
}

}  // namespace

TestProblem transistor_amplifier() {
  TestProblem p;
  p.name = "transamp";
  p.description = "Transistor amplifier, index-1 DAE M y' = f, 8 equations";
  p.tend = 0.2;
  p.y0 = {0.0, Ub / 2.0, Ub / 2.0, Ub, Ub / 2.0, Ub / 2.0, Ub, 0.0};
  p.yprime0 = consistent_yprime(p.y0);
  p.residual = [](double t, std::span<const double> y, std::span<const double> yp,
                  std::span<double> d) {
    static const Matrix m = mass();
    double f[n];
    rhs(t, y, f);
    for (int i = 0; i < n; ++i) {
      double s = -f[i];
      for (int j = 0; j < n; ++j)
        if (m[i][j] != 0.0) s += m[i][j] * yp[j];
      d[i] = s;
    }
    return dae::ResidualStatus::ok;
  };
  p.jacobian = [](double, std::span<const double> y, std::span<const double>, double cj,
                  dae::MatrixView pd) {
    static const Matrix m = mass();
    const Matrix J = rhs_jacobian(y);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) pd(i, j) = -J[i][j] + cj * m[i][j];
  };
  return p;
}

}  // namespace testset
