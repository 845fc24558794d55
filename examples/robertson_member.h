// One member of the Robertson ensembles: the kinetics with rate constants
// of its own, and the fixed sequence of perturbations (up to +-10 %) that
// examples/ensemble.cpp, bench/bench_ensemble.cpp and the Python benchmark
// (python/tests/compiled_problems.py) all use, so that they solve the same
// members.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "dae/integrator.hpp"

namespace robertson_member {

struct Rates {
  double k1 = 0.04, k2 = 1.0e4, k3 = 3.0e7;
};

// G(t, y, y') with an exact Jacobian, the third equation the mass balance.
inline dae::Problem problem(const Rates& k) {
  auto residual = [k](double, std::span<const double> y, std::span<const double> yp,
                      std::span<double> g) {
    g[0] = yp[0] + k.k1 * y[0] - k.k2 * y[1] * y[2];
    g[1] = yp[1] - k.k1 * y[0] + k.k2 * y[1] * y[2] + k.k3 * y[1] * y[1];
    g[2] = y[0] + y[1] + y[2] - 1.0;
  };
  auto jacobian = [k](double, std::span<const double> y, std::span<const double>, double cj,
                      dae::MatrixView pd) {
    pd(0, 0) = k.k1 + cj;
    pd(0, 1) = -k.k2 * y[2];
    pd(0, 2) = -k.k2 * y[1];
    pd(1, 0) = -k.k1;
    pd(1, 1) = k.k2 * y[2] + 2.0 * k.k3 * y[1] + cj;
    pd(1, 2) = k.k2 * y[1];
    pd(2, 0) = 1.0;
    pd(2, 1) = 1.0;
    pd(2, 2) = 1.0;
  };
  return dae::Problem(residual, jacobian);
}

// The integrator at t = 0, y = (1, 0, 0) with the consistent y'(0), rtol
// 1e-8 and atol (1e-14, 1e-20, 1e-14).
inline dae::Integrator integrator(const Rates& k) {
  return dae::Integrator(problem(k), 0.0, {1.0, 0.0, 0.0}, {-k.k1, k.k1, 0.0},
                         {.rtol = 1.0e-8, .atol = {1.0e-14, 1.0e-20, 1.0e-14}});
}

// Member m's rate constants: each factor a fixed function of m.
inline Rates perturbed(std::size_t m) {
  const auto factor = [m](std::size_t a, std::size_t b, double c) {
    return 1.0 + 0.1 * (static_cast<double>(m * a % b) / c - 1.0);
  };
  return {0.04 * factor(37, 101, 50.0), 1.0e4 * factor(59, 103, 51.0),
          3.0e7 * factor(71, 107, 53.0)};
}

inline std::vector<Rates> perturbed_rates(std::size_t count) {
  std::vector<Rates> rates(count);
  for (std::size_t m = 0; m < count; ++m) rates[m] = perturbed(m);
  return rates;
}

}  // namespace robertson_member
