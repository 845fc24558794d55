// The 2-D heat equation u_t = u_xx + u_yy on the unit square, u = 0 on the
// boundary and u(x, y, 0) = sin(pi x) sin(pi y), by the method of lines on
// 40 x 40 interior points (1600 equations).  Each equation couples a point
// to its four neighbours: 5 entries per row, but as a band the half-widths
// are 40, so a banded factorisation costs O(n^4).  The sparse route
// (Options::sparsity) stores the iteration matrix on the five-point pattern
// and factors it with a sparse direct solver; the Jacobian fills the
// pattern's entries through a dae::SparseMatrixView.
#include <cmath>
#include <cstdio>
#include <span>
#include <utility>
#include <vector>

#include "dae/integrator.hpp"
#include "dae/sparse_solver.hpp"

int main() {
  if (!dae::KluSolver::available()) {
    std::printf("# the library was built without its sparse solver (KLU)\n");
    return 0;
  }
  const int n = 40;
  const int size = n * n;
  const double dx = 1.0 / (n + 1);
  const double c = 1.0 / (dx * dx);
  // Point (a, b) of the grid is unknown a * n + b.
  auto residual = [=](double, std::span<const double> u, std::span<const double> up,
                      std::span<double> g) {
    for (int a = 0; a < n; ++a) {
      for (int b = 0; b < n; ++b) {
        const int k = a * n + b;
        double sum = -4.0 * u[k];
        if (a > 0) sum += u[k - n];
        if (a < n - 1) sum += u[k + n];
        if (b > 0) sum += u[k - 1];
        if (b < n - 1) sum += u[k + 1];
        g[k] = up[k] - c * sum;
      }
    }
  };
  auto jacobian = [=](double, std::span<const double>, std::span<const double>, double cj,
                      dae::SparseMatrixView pd) {
    for (int k = 0; k < size; ++k) {
      const int a = k / n;
      const int b = k % n;
      pd(k, k) = 4.0 * c + cj;
      if (a > 0) pd(k, k - n) = -c;
      if (a < n - 1) pd(k, k + n) = -c;
      if (b > 0) pd(k, k - 1) = -c;
      if (b < n - 1) pd(k, k + 1) = -c;
    }
  };
  // The pattern: each point and its neighbours (the diagonal would be added
  // if it were left out).
  std::vector<std::pair<int, int>> entries;
  for (int k = 0; k < size; ++k) {
    const int a = k / n;
    const int b = k % n;
    entries.emplace_back(k, k);
    if (a > 0) entries.emplace_back(k, k - n);
    if (a < n - 1) entries.emplace_back(k, k + n);
    if (b > 0) entries.emplace_back(k, k - 1);
    if (b < n - 1) entries.emplace_back(k, k + 1);
  }

  const double pi = std::acos(-1.0);
  std::vector<double> u0(size), up0(size);
  const double lambda = 8.0 * c * std::pow(std::sin(pi * dx / 2.0), 2);
  for (int k = 0; k < size; ++k) {
    u0[k] = std::sin(pi * (k / n + 1) * dx) * std::sin(pi * (k % n + 1) * dx);
    up0[k] = -lambda * u0[k];  // the grid's sine mode decays at this rate
  }

  dae::Options options{.rtol = 1.0e-8, .atol = 1.0e-12};
  options.sparsity = dae::SparsityPattern::from_entries(size, entries);
  dae::Integrator integrator({residual, jacobian}, 0.0, u0, up0, options);

  std::printf("# t u at grid points (20, 20) and (10, 20)\n");
  for (int k = 1; k <= 10; ++k) {
    const dae::Result r = integrator.advance_to(0.01 * k);
    if (!r.ok()) {
      std::fprintf(stderr, "heat_sparse: %s\n", r.message.c_str());
      return 1;
    }
    // Grid points (20, 20) and (10, 20), counted from 1.
    std::printf("%.10e %.10e %.10e\n", r.t, integrator.y()[19 * n + 19],
                integrator.y()[9 * n + 19]);
  }
  const dae::Statistics s = integrator.statistics();
  std::printf("# steps %lld residual evaluations %lld jacobian evaluations %lld\n",
              static_cast<long long>(s.steps), static_cast<long long>(s.residual_evaluations),
              static_cast<long long>(s.jacobian_evaluations));
}
