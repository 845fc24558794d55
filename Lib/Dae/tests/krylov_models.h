// Small problems for the Krylov tests: a linear residual
// G(y, y') = K y + M y' - f, whose iteration matrix J = K + cj M is known
// exactly, held in the user_reals array the callbacks receive
// ([n, K, M, f], the matrices column by column), and its dense LU
// solution for reference.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "dae/krylov.h"
#include "dae/lu.h"

namespace krylov_test {

struct LinearModel {
  int32_t n;
  std::vector<double> data;  // [n, K, M, f]

  explicit LinearModel(int32_t order)
      : n(order), data(1 + 2 * static_cast<size_t>(order) * order + order, 0.0) {
    data[0] = order;
  }
  double& k(int32_t i, int32_t j) { return data[1 + static_cast<size_t>(j) * n + i]; }
  double& m(int32_t i, int32_t j) {
    return data[1 + static_cast<size_t>(n) * n + static_cast<size_t>(j) * n + i];
  }
  double& f(int32_t i) { return data[1 + 2 * static_cast<size_t>(n) * n + i]; }
  double* reals() { return data.data(); }

  // J = K + cj M, column-major.
  std::vector<double> iteration_matrix(double cj) {
    std::vector<double> j(static_cast<size_t>(n) * n);
    for (int32_t c = 0; c < n; ++c)
      for (int32_t r = 0; r < n; ++r) j[static_cast<size_t>(c) * n + r] = k(r, c) + cj * m(r, c);
    return j;
  }
  std::vector<double> multiply(double cj, const std::vector<double>& v) {
    std::vector<double> out(n, 0.0);
    for (int32_t c = 0; c < n; ++c)
      for (int32_t r = 0; r < n; ++r) out[r] += (k(r, c) + cj * m(r, c)) * v[c];
    return out;
  }
  std::vector<double> dense_solution(double cj, const std::vector<double>& b) {
    std::vector<double> a = iteration_matrix(cj);
    std::vector<int32_t> pivots(n);
    int32_t status = 0;
    dense_factor(a.data(), &n, &n, pivots.data(), &status);
    std::vector<double> x = b;
    const int32_t plain = 0;
    dense_solve(a.data(), &n, &n, pivots.data(), x.data(), &plain);
    return x;
  }
};

// G(y, y') = K y + M y' - f from the model in user_reals.
inline void linear_residual(const double*, const double* y, const double* yp, double* delta,
                            int32_t*, double* reals, int32_t*) {
  const auto n = static_cast<int32_t>(reals[0]);
  const double* kk = reals + 1;
  const double* mm = kk + static_cast<size_t>(n) * n;
  const double* ff = mm + static_cast<size_t>(n) * n;
  for (int32_t r = 0; r < n; ++r) delta[r] = -ff[r];
  for (int32_t c = 0; c < n; ++c)
    for (int32_t r = 0; r < n; ++r)
      delta[r] += kk[static_cast<size_t>(c) * n + r] * y[c] + mm[static_cast<size_t>(c) * n + r] * yp[c];
}

// J v exactly.
inline void linear_jtimes(const double*, const double*, const double*, const double*,
                          const double* v, double* jv, const double* cj, const double*,
                          int32_t*, void*, double* reals, int32_t*) {
  const auto n = static_cast<int32_t>(reals[0]);
  const double* kk = reals + 1;
  const double* mm = kk + static_cast<size_t>(n) * n;
  for (int32_t r = 0; r < n; ++r) jv[r] = 0.0;
  for (int32_t c = 0; c < n; ++c)
    for (int32_t r = 0; r < n; ++r)
      jv[r] += (kk[static_cast<size_t>(c) * n + r] + *cj * mm[static_cast<size_t>(c) * n + r]) * v[c];
}

// A preconditioner: the diagonal of J (Jacobi), kept in pdata (n values).
inline void jacobi_psetup(const double*, const double*, const double*, const double*,
                          const double* cj, const double*, int32_t*, void* pdata, double* reals,
                          int32_t*) {
  const auto n = static_cast<int32_t>(reals[0]);
  const double* kk = reals + 1;
  const double* mm = kk + static_cast<size_t>(n) * n;
  auto* d = static_cast<std::vector<double>*>(pdata);
  d->resize(n);
  for (int32_t i = 0; i < n; ++i)
    (*d)[i] = kk[static_cast<size_t>(i) * n + i] + *cj * mm[static_cast<size_t>(i) * n + i];
}
inline void jacobi_psolve(const double*, const double*, const double*, const double*,
                          const double* r, double* z, const double*, const double*, int32_t*,
                          void* pdata, double*, int32_t*) {
  auto* d = static_cast<std::vector<double>*>(pdata);
  for (size_t i = 0; i < d->size(); ++i) z[i] = r[i] / (*d)[i];
}

// A nonsymmetric, diagonally dominant model: a 1-D convection-diffusion
// stencil with random perturbations, M = I.
inline LinearModel convection_diffusion(int32_t n, double convection, unsigned seed) {
  LinearModel model(n);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-0.1, 0.1);
  for (int32_t i = 0; i < n; ++i) {
    model.k(i, i) = 2.0 + u(rng);
    if (i > 0) model.k(i, i - 1) = -1.0 - convection + u(rng);
    if (i + 1 < n) model.k(i, i + 1) = -1.0 + convection + u(rng);
    model.m(i, i) = 1.0;
    model.f(i) = 1.0;
  }
  return model;
}

inline double weighted_rms(const std::vector<double>& v, const std::vector<double>& wt) {
  double s = 0.0;
  for (size_t i = 0; i < v.size(); ++i) s += (v[i] / wt[i]) * (v[i] / wt[i]);
  return std::sqrt(s / static_cast<double>(v.size()));
}

}  // namespace krylov_test
