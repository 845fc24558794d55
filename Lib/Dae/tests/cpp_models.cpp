// The model problems of the C++ interface tests and the C-side reference run.
#include "cpp_models.h"

#include <cmath>

namespace cpp_test {

std::vector<double> heat_u0(std::int32_t n) {
  const double pi = std::acos(-1.0);
  const double dx = 1.0 / (n + 1);
  std::vector<double> u(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) u[static_cast<std::size_t>(i)] = std::sin(pi * (i + 1) * dx);
  return u;
}

std::vector<double> heat_up0(std::int32_t n) {
  // u' = A u makes G = 0: G(u, 0) = -A u.
  const std::vector<double> u = heat_u0(n);
  const std::vector<double> zero(static_cast<std::size_t>(n), 0.0);
  std::vector<double> g(static_cast<std::size_t>(n));
  heat(n, u.data(), zero.data(), g.data());
  for (double& v : g) v = -v;
  return g;
}

CCall::CCall(std::int32_t n, dae_residual_fn res, dae_jacobian_fn jac)
    : neq(n), user_ints{n}, residual(res), jacobian(jac) {}

void CCall::size_workspace() {
  const std::int32_t maxord =
      info_at(DAE_INFO_USE_MAXORD) == 1 ? iwork_at(DAE_IWORK_MAXORD) : 5;
  const std::int64_t lrw =
      dae_required_lrw(neq, maxord, info_at(DAE_INFO_BANDED), info_at(DAE_INFO_USER_JACOBIAN),
                       iwork_at(DAE_IWORK_ML), iwork_at(DAE_IWORK_MU));
  rwork.assign(static_cast<std::size_t>(lrw), 0.0);
  for (std::size_t k = 0; k < head.size(); ++k) rwork[k] = head[k];
  const std::vector<std::int32_t> inputs(iwork.begin(), iwork.begin() + 3);
  iwork.assign(static_cast<std::size_t>(dae_required_liw(neq)), 0);
  for (std::size_t k = 0; k < inputs.size(); ++k) iwork[k] = inputs[k];
}

std::int32_t CCall::call_once(double tout) {
  const std::int32_t lrw = static_cast<std::int32_t>(rwork.size());
  const std::int32_t liw = static_cast<std::int32_t>(iwork.size());
  dae_integrate(residual, &neq, &t, y.data(), yprime.data(), &tout, info.data(), rtol.data(),
                atol.data(), &idid, rwork.data(), &lrw, iwork.data(), &liw, user_reals.data(),
                user_ints.data(), jacobian);
  return idid;
}

std::int32_t CCall::call(double tout) {
  for (;;) {
    call_once(tout);
    if (idid != DAE_IDID_TOO_MANY_STEPS) return idid;
    info_at(DAE_INFO_START) = 1;
  }
}

extern "C" void robertson_residual(const double*, const double* y, const double* yp,
                                   double* delta, int32_t*, double*, int32_t*) {
  robertson(y, yp, delta);
}

extern "C" void robertson_jacobian(const double*, const double* y, const double*, double* pd,
                                   const double* cj, double*, int32_t*) {
  robertson_pd(y, *cj, [pd](int i, int j, double v) { pd[j * 3 + i] = v; });
}

extern "C" void heat_residual(const double*, const double* y, const double* yp, double* delta,
                              int32_t*, double*, int32_t* ipar) {
  heat(ipar[0], y, yp, delta);
}

extern "C" void heat_band_jacobian(const double*, const double*, const double*, double* pd,
                                   const double* cj, double*, int32_t* ipar) {
  // ML = MU = 1: column j holds 2 ML + MU + 1 = 4 reals, PD(i, j) in row
  // i - j + ML + MU (from 0).
  heat_pd(ipar[0], *cj, [pd](int i, int j, double v) { pd[j * 4 + i - j + 2] = v; });
}

extern "C" void heat_dense_jacobian(const double*, const double*, const double*, double* pd,
                                    const double* cj, double*, int32_t* ipar) {
  const std::int32_t n = ipar[0];
  heat_pd(n, *cj, [pd, n](int i, int j, double v) { pd[j * n + i] = v; });
}

dae::Problem robertson_problem(bool with_jacobian) {
  auto residual = [](double, std::span<const double> y, std::span<const double> yp,
                     std::span<double> delta) { robertson(y.data(), yp.data(), delta.data()); };
  if (!with_jacobian) return dae::Problem(residual);
  return dae::Problem(residual, [](double, std::span<const double> y, std::span<const double>,
                                   double cj, dae::MatrixView pd) {
    robertson_pd(y.data(), cj, [&pd](int i, int j, double v) { pd(i, j) = v; });
  });
}

dae::Problem heat_problem(std::int32_t n, bool with_jacobian) {
  auto residual = [n](double, std::span<const double> u, std::span<const double> up,
                      std::span<double> delta) { heat(n, u.data(), up.data(), delta.data()); };
  if (!with_jacobian) return dae::Problem(residual);
  return dae::Problem(residual, [n](double, std::span<const double>, std::span<const double>,
                                    double cj, dae::MatrixView pd) {
    heat_pd(n, cj, [&pd](int i, int j, double v) { pd(i, j) = v; });
  });
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool same_bits(std::span<const double> a, std::span<const double> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!same_bits(a[i], b[i])) return false;
  }
  return true;
}

}  // namespace cpp_test
