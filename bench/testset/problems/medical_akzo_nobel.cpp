// Medical Akzo Nobel: the penetration of radio-labelled antibodies into
// tissue, a reaction-diffusion PDE on zeta in (0, 1) discretised on N = 200
// points (dz = 1/N, zeta_j = j dz), 400 ODEs ordered u_1, v_1, u_2, v_2, ...:
//   u_j' = a_j (u_{j+1} - u_{j-1}) / (2 dz) + b_j (u_{j-1} - 2 u_j + u_{j+1}) / dz^2 - k u_j v_j
//   v_j' = -k u_j v_j
// a_j = 2 (zeta_j - 1)^3 / c^2, b_j = (zeta_j - 1)^4 / c^2, k = 100, c = 4,
// u_0 = phi(t) = 2 for t <= 5 and 0 after, u_{N+1} = u_{N-1}; u = 0, v = 1
// at t = 0, t in [0, 20], atol = rtol.  Banded: ML = MU = 2.
#include "problem.hpp"

namespace testset {
namespace {

constexpr int N = 200;
constexpr double dz = 1.0 / N, k = 100.0, c2 = 16.0;

double zeta_minus_one(int j) { return j * dz - 1.0; }  // j from 1
double a_coef(int j) {
  const double z = zeta_minus_one(j);
  return 2.0 * z * z * z / c2;
}
double b_coef(int j) {
  const double z = zeta_minus_one(j);
  return z * z * z * z / c2;
}
double phi(double t) { return t <= 5.0 ? 2.0 : 0.0; }

}  // namespace

TestProblem medical_akzo_nobel() {
  TestProblem p;
  p.name = "medakzo";
  p.description = "Medical Akzo Nobel PDE, N = 200, 400 equations, banded";
  p.tend = 20.0;
  p.y0.assign(2 * N, 0.0);
  for (int j = 0; j < N; ++j) p.y0[2 * j + 1] = 1.0;
  p.yprime0.assign(2 * N, 0.0);
  // At t = 0 only u_1 moves: v = 1, u = 0 except the boundary value phi = 2.
  p.yprime0[0] = -a_coef(1) * 2.0 / (2.0 * dz) + b_coef(1) * 2.0 / (dz * dz);
  // The v_j behind the front are ~0 at the end and those in it fall through
  // every decade down to the reference's noise: the digits count u_j and v_j
  // from 1e-6 up.
  p.scd_floor = 1e-6;
  p.band = dae::Band{.lower = 2, .upper = 2};
  p.residual = [](double t, std::span<const double> y, std::span<const double> yp,
                  std::span<double> d) {
    for (int j = 1; j <= N; ++j) {
      const int iu = 2 * (j - 1), iv = iu + 1;
      const double u = y[iu], v = y[iv];
      const double left = j == 1 ? phi(t) : y[iu - 2];
      const double right = j == N ? y[iu - 2] : y[iu + 2];
      const double du = a_coef(j) * (right - left) / (2.0 * dz) +
                        b_coef(j) * (left - 2.0 * u + right) / (dz * dz) - k * u * v;
      d[iu] = yp[iu] - du;
      d[iv] = yp[iv] + k * u * v;
    }
    return dae::ResidualStatus::ok;
  };
  p.jacobian = [](double, std::span<const double> y, std::span<const double>, double cj,
                  dae::MatrixView pd) {
    for (int j = 1; j <= N; ++j) {
      const int iu = 2 * (j - 1), iv = iu + 1;
      const double a = a_coef(j) / (2.0 * dz), b = b_coef(j) / (dz * dz);
      if (j > 1) pd(iu, iu - 2) -= -a + b;
      if (j < N) pd(iu, iu + 2) -= a + b;
      if (j == N) pd(iu, iu - 2) -= a + b;  // u_{N+1} = u_{N-1}
      pd(iu, iu) = 2.0 * b + k * y[iv] + cj;
      pd(iu, iv) = k * y[iu];
      pd(iv, iu) = k * y[iv];
      pd(iv, iv) = k * y[iu] + cj;
    }
  };
  return p;
}

}  // namespace testset
