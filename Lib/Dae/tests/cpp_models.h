// Model problems for the C++ interface tests, each written once and called
// both from C callbacks for dae.h and from lambdas for dae::Integrator, so
// that the two interfaces see the same arithmetic.  A C-side reference run
// of dae_integrate with hand-filled INFO, RWORK and IWORK is here too.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <vector>

#include "dae/dae.h"
#include "dae/integrator.hpp"

namespace cpp_test {

// ---- Robertson's chemical kinetics, with its conservation law ------------
//   y1' = -0.04 y1 + 1e4 y2 y3
//   y2' =  0.04 y1 - 1e4 y2 y3 - 3e7 y2^2
//   0   =  y1 + y2 + y3 - 1
inline void robertson(const double* y, const double* yp, double* delta) {
  delta[0] = yp[0] + 0.04 * y[0] - 1.0e4 * y[1] * y[2];
  delta[1] = yp[1] - 0.04 * y[0] + 1.0e4 * y[1] * y[2] + 3.0e7 * y[1] * y[1];
  delta[2] = y[0] + y[1] + y[2] - 1.0;
}

// PD = dG/dY + cj dG/dY' through set(i, j, value), 0-based.
template <class Set>
void robertson_pd(const double* y, double cj, Set set) {
  set(0, 0, 0.04 + cj);
  set(0, 1, -1.0e4 * y[2]);
  set(0, 2, -1.0e4 * y[1]);
  set(1, 0, -0.04);
  set(1, 1, 1.0e4 * y[2] + 6.0e7 * y[1] + cj);
  set(1, 2, 1.0e4 * y[1]);
  set(2, 0, 1.0);
  set(2, 1, 1.0);
  set(2, 2, 1.0);
}

inline const std::vector<double> robertson_y0{1.0, 0.0, 0.0};
inline const std::vector<double> robertson_yp0{-0.04, 0.04, 0.0};

// ---- The heat equation by the method of lines ----------------------------
// u_t = u_xx on (0, 1), u = 0 at both ends, n interior points.
inline void heat(std::int32_t n, const double* u, const double* up, double* delta) {
  const double dx = 1.0 / (n + 1);
  const double c = 1.0 / (dx * dx);
  for (std::int32_t i = 0; i < n; ++i) {
    const double left = i > 0 ? u[i - 1] : 0.0;
    const double right = i < n - 1 ? u[i + 1] : 0.0;
    delta[i] = up[i] - c * (left - 2.0 * u[i] + right);
  }
}

template <class Set>
void heat_pd(std::int32_t n, double cj, Set set) {
  const double dx = 1.0 / (n + 1);
  const double c = 1.0 / (dx * dx);
  for (std::int32_t i = 0; i < n; ++i) {
    if (i > 0) set(i, i - 1, -c);
    set(i, i, 2.0 * c + cj);
    if (i < n - 1) set(i, i + 1, -c);
  }
}

// sin(pi x) sampled, and its consistent derivative under the discrete
// operator.
std::vector<double> heat_u0(std::int32_t n);
std::vector<double> heat_up0(std::int32_t n);

// ---- A C program's run through dae.h -------------------------------------

// Every array of a dae_integrate call, owned here, positions from 1.
struct CCall {
  CCall(std::int32_t neq, dae_residual_fn residual, dae_jacobian_fn jacobian);

  std::int32_t neq;
  double t = 0.0;
  std::vector<double> y, yprime;
  std::vector<std::int32_t> info = std::vector<std::int32_t>(15, 0);
  std::vector<double> rtol{1e-6}, atol{1e-6};
  std::int32_t idid = 0;
  std::vector<double> rwork;
  std::vector<std::int32_t> iwork = std::vector<std::int32_t>(DAE_IWORK_HEAD, 0);
  std::vector<double> head = std::vector<double>(DAE_RWORK_HEAD, 0.0);  // RWORK(1..40) inputs
  std::vector<double> user_reals = std::vector<double>(1, 0.0);
  std::vector<std::int32_t> user_ints;
  dae_residual_fn residual;
  dae_jacobian_fn jacobian;

  std::int32_t& info_at(int p) { return info[static_cast<std::size_t>(p - 1)]; }
  std::int32_t iwork_at(int p) const { return iwork[static_cast<std::size_t>(p - 1)]; }

  // Sizes RWORK and IWORK for INFO(5), INFO(6), INFO(9) and IWORK(1..3),
  // keeping the inputs already placed in `head` and IWORK(1..3).
  void size_workspace();
  // dae_integrate once.
  std::int32_t call_once(double tout);
  // dae_integrate, called again with INFO(1) = 1 after each IDID = -1.
  std::int32_t call(double tout);
};

// C callbacks for the models; the heat problem reads n from user_ints[0].
extern "C" void robertson_residual(const double* t, const double* y, const double* yp,
                                   double* delta, int32_t* ires, double* rpar, int32_t* ipar);
extern "C" void robertson_jacobian(const double* t, const double* y, const double* yp,
                                   double* pd, const double* cj, double* rpar, int32_t* ipar);
extern "C" void heat_residual(const double* t, const double* y, const double* yp,
                              double* delta, int32_t* ires, double* rpar, int32_t* ipar);
// ML = MU = 1 band storage, and dense storage.
extern "C" void heat_band_jacobian(const double* t, const double* y, const double* yp,
                                   double* pd, const double* cj, double* rpar, int32_t* ipar);
extern "C" void heat_dense_jacobian(const double* t, const double* y, const double* yp,
                                    double* pd, const double* cj, double* rpar, int32_t* ipar);

// The same models for dae::Integrator.
dae::Problem robertson_problem(bool with_jacobian);
dae::Problem heat_problem(std::int32_t n, bool with_jacobian);

bool same_bits(double a, double b);
bool same_bits(std::span<const double> a, std::span<const double> b);

}  // namespace cpp_test
