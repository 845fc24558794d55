// The Krylov route of dae::Integrator (Options::krylov): agreement with the
// dense route, the preconditioners, the restart path, the counters, the
// failure paths and the checks of the options.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "dae/integrator.hpp"

namespace {

using Span = std::span<const double>;

// 1-D heat with a nonlinear sink on n interior points, u = 0 at both ends:
// G_i = y'_i - c (y_{i-1} - 2 y_i + y_{i+1}) + y_i^2, c = (n + 1)^2.
constexpr std::int32_t kPoints = 30;
constexpr double kC = (kPoints + 1.0) * (kPoints + 1.0);

void heat_residual(double, Span y, Span yp, std::span<double> g) {
  const auto n = static_cast<std::int32_t>(y.size());
  for (std::int32_t i = 0; i < n; ++i) {
    const double left = i > 0 ? y[i - 1] : 0.0;
    const double right = i + 1 < n ? y[i + 1] : 0.0;
    g[i] = yp[i] - kC * (left - 2.0 * y[i] + right) + y[i] * y[i];
  }
}

// Only the local terms: the diagonal of J (for a banded preconditioner
// with no bandwidth, or Jacobi).
dae::ResidualStatus local_terms(double, Span y, Span yp, std::span<double> g) {
  for (std::size_t i = 0; i < y.size(); ++i) g[i] = yp[i] + 2.0 * kC * y[i] + y[i] * y[i];
  return dae::ResidualStatus::ok;
}

std::vector<double> initial_y() {
  std::vector<double> y(kPoints);
  for (std::int32_t i = 0; i < kPoints; ++i) {
    const double x = (i + 1.0) / (kPoints + 1.0);
    y[i] = std::sin(3.14159265358979323846 * x) + 0.5 * std::sin(5.0 * 3.14159265358979323846 * x);
  }
  return y;
}

std::vector<double> initial_yprime(const std::vector<double>& y) {
  std::vector<double> zero(y.size(), 0.0), g(y.size());
  heat_residual(0.0, y, zero, g);
  for (double& v : g) v = -v;
  return g;
}

dae::Integrator heat_integrator(dae::Options options) {
  const std::vector<double> y = initial_y();
  return dae::Integrator(heat_residual, 0.0, y, initial_yprime(y), std::move(options));
}

std::vector<double> solve_to(dae::Options options, double tout, dae::Statistics* stats = nullptr) {
  dae::Integrator integrator = heat_integrator(std::move(options));
  const dae::Result r = integrator.advance_to(tout);
  EXPECT_EQ(r.status, dae::Status::tout_reached) << r.message;
  if (stats != nullptr) *stats = integrator.statistics();
  return {integrator.y().begin(), integrator.y().end()};
}

double max_difference(const std::vector<double>& a, const std::vector<double>& b) {
  double m = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) m = std::max(m, std::fabs(a[i] - b[i]));
  return m;
}

// A Jacobi preconditioner over psetup/psolve: the diagonal of J.
struct Jacobi {
  std::vector<double> diagonal = std::vector<double>(kPoints);
  std::int32_t setups = 0;
  dae::Krylov attach(dae::Krylov k) {
    k.psetup = [this](double, Span y, Span, Span, double cj, Span) {
      ++setups;
      for (std::int32_t i = 0; i < kPoints; ++i) diagonal[i] = cj + 2.0 * kC + 2.0 * y[i];
      return dae::PreconditionerStatus::ok;
    };
    k.psolve = [this](double, Span, Span, Span, Span r, std::span<double> z, double, Span) {
      for (std::int32_t i = 0; i < kPoints; ++i) z[i] = r[i] / diagonal[i];
      return dae::PreconditionerStatus::ok;
    };
    return k;
  }
};

struct RouteCase {
  std::string name;
  dae::Preconditioning side;
  // 0 none, 1 Jacobi by psetup/psolve, 2 block-diagonal, 3 banded from a
  // Jacobian, 4 banded (diagonal) by differences of the local terms
  int preconditioner;
  bool jtimes;
  std::int32_t max_dimension;
  std::int32_t max_restarts;
};

class KrylovAgainstDense : public ::testing::TestWithParam<RouteCase> {};

TEST_P(KrylovAgainstDense, AgreesToTheTolerance) {
  const RouteCase& c = GetParam();
  const double tol = 1e-6;
  const double tout = 0.05;
  const std::vector<double> dense = solve_to({.rtol = tol, .atol = tol}, tout);

  Jacobi jacobi;
  dae::Krylov k;
  k.preconditioning = c.side;
  k.max_dimension = c.max_dimension;
  k.max_restarts = c.max_restarts;
  if (c.preconditioner == 1) k = jacobi.attach(k);
  if (c.preconditioner == 2) k.block_diagonal = dae::BlockDiagonalPreconditioner{.block = 5};
  if (c.preconditioner == 3) {
    k.banded = dae::BandedPreconditioner{.lower = 1, .upper = 1};
    // The whole tridiagonal J of the heat terms and the sink.
    k.banded->jacobian = [](double, Span y, Span, double cj, dae::MatrixView pd) {
      for (std::int32_t i = 0; i < kPoints; ++i) {
        pd(i, i) = cj + 2.0 * kC + 2.0 * y[i];
        if (i > 0) pd(i, i - 1) = -kC;
        if (i + 1 < kPoints) pd(i, i + 1) = -kC;
      }
    };
  }
  if (c.preconditioner == 4) {
    k.banded = dae::BandedPreconditioner{.lower = 0, .upper = 0};
    k.banded->approximate_residual = local_terms;
  }
  if (c.jtimes) {
    k.jtimes = [](double, Span y, Span, Span, Span v, std::span<double> jv, double cj, Span) {
      for (std::int32_t i = 0; i < kPoints; ++i) {
        const double left = i > 0 ? v[i - 1] : 0.0;
        const double right = i + 1 < kPoints ? v[i + 1] : 0.0;
        jv[i] = cj * v[i] - kC * (left - 2.0 * v[i] + right) + 2.0 * y[i] * v[i];
      }
      return dae::PreconditionerStatus::ok;
    };
  }
  dae::Statistics stats;
  const std::vector<double> krylov =
      solve_to({.rtol = tol, .atol = tol, .krylov = k}, tout, &stats);
  // Both routes are within a tolerance of the solution (size 0.6 here), so
  // within a few of each other.
  EXPECT_LE(max_difference(dense, krylov), 3.0 * tol);
  EXPECT_NE(dense, krylov);  // the route was taken

  const dae::KrylovStatistics& s = stats.krylov;
  EXPECT_GT(s.linear_iterations, 0);
  EXPECT_EQ(s.jv_evaluations, s.linear_iterations);
  EXPECT_EQ(s.jv_residuals, c.jtimes ? 0 : s.jv_evaluations);
  EXPECT_EQ(stats.jacobian_evaluations, c.preconditioner == 0 ? stats.jacobian_evaluations
                                                              : s.preconditioner_setups);
  if (c.preconditioner == 0 || c.side == dae::Preconditioning::none) {
    EXPECT_EQ(s.preconditioner_solves, 0);
  } else {
    EXPECT_GE(s.preconditioner_solves, s.linear_iterations);
    EXPECT_GT(s.preconditioner_setups, 0);
  }
  if (c.preconditioner == 1) {
    EXPECT_EQ(jacobi.setups, s.preconditioner_setups);
  }
  if (c.max_dimension <= 2) {
    EXPECT_GT(s.restarts, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Routes, KrylovAgainstDense,
    ::testing::Values(
        RouteCase{"left_jacobi", dae::Preconditioning::left, 1, false, 5, 5},
        RouteCase{"right_jacobi_jtimes", dae::Preconditioning::right, 1, true, 5, 5},
        RouteCase{"left_block_diagonal", dae::Preconditioning::left, 2, false, 5, 5},
        RouteCase{"left_banded_exact", dae::Preconditioning::left, 3, false, 5, 5},
        RouteCase{"right_banded_local_terms", dae::Preconditioning::right, 4, false, 5, 5},
        RouteCase{"unpreconditioned_jtimes", dae::Preconditioning::none, 0, true, 30, 2},
        RouteCase{"restarts_of_dimension_two", dae::Preconditioning::left, 1, false, 2, 40}),
    [](const ::testing::TestParamInfo<RouteCase>& info) { return info.param.name; });

TEST(KrylovCounters, StartAgainFromZeroOnRestartAndCountOnOverCalls) {
  Jacobi jacobi;
  dae::Integrator integrator = heat_integrator({.krylov = jacobi.attach({})});
  ASSERT_TRUE(integrator.advance_to(0.01).ok());
  const dae::KrylovStatistics first = integrator.statistics().krylov;
  ASSERT_GT(first.linear_iterations, 0);
  ASSERT_TRUE(integrator.advance_to(0.02).ok());
  EXPECT_GT(integrator.statistics().krylov.linear_iterations, first.linear_iterations);
  integrator.restart();
  EXPECT_EQ(integrator.statistics().krylov.linear_iterations, 0);
  EXPECT_EQ(integrator.statistics().krylov.preconditioner_setups, 0);
  // Without the route every Krylov counter stays zero.
  dae::Integrator direct = heat_integrator({});
  ASSERT_TRUE(direct.advance_to(0.01).ok());
  EXPECT_EQ(direct.statistics().krylov.jv_evaluations, 0);
}

TEST(KrylovFailures, ARecoverablePreconditionerFailureRetriesWithASmallerStep) {
  // The set-up refuses any cj below a bound, as a preconditioner that
  // cannot handle a large step would: the step is retried smaller (cj
  // larger), and the integration goes on.
  Jacobi jacobi;
  dae::Krylov k = jacobi.attach({});
  const dae::PsetupFunction inner = k.psetup;
  std::vector<double> refused_cj;
  k.psetup = [&](double t, Span y, Span yp, Span g, double cj, Span wt) {
    if (cj < 200.0) {
      refused_cj.push_back(cj);
      return dae::PreconditionerStatus::recoverable;
    }
    return inner(t, y, yp, g, cj, wt);
  };
  dae::Integrator integrator = heat_integrator({.krylov = k});
  const dae::Result r = integrator.advance_to(0.2);
  ASSERT_EQ(r.status, dae::Status::tout_reached) << r.message;
  ASSERT_FALSE(refused_cj.empty());
  // The step size stays below what cj >= 200 allows (cj ~ order / h).
  EXPECT_LE(integrator.statistics().last_step_size, 5.0 * 2.0 / 200.0);

  // Refusing always ends as a singular matrix does, and says why.
  k.psetup = [](double, Span, Span, Span, double, Span) {
    return dae::PreconditionerStatus::recoverable;
  };
  dae::Integrator refused = heat_integrator({.krylov = k});
  const dae::Result f = refused.advance_to(0.2);
  EXPECT_EQ(f.status, dae::Status::singular_matrix);
  ASSERT_TRUE(f.diagnosis.has_value());
  EXPECT_NE(f.diagnosis->failure.find("the preconditioner failed"), std::string::npos)
      << f.diagnosis->failure;
  EXPECT_EQ(f.diagnosis->zero_pivot_column, -1);
}

TEST(KrylovFailures, AnUnrecoverablePreconditionerFailureHasItsOwnStatus) {
  Jacobi jacobi;
  dae::Krylov k = jacobi.attach({});
  int solves = 0;
  k.psolve = [&](double, Span, Span, Span, Span r, std::span<double> z, double, Span) {
    if (++solves > 20) return dae::PreconditionerStatus::fail;
    for (std::int32_t i = 0; i < kPoints; ++i) z[i] = r[i] / jacobi.diagonal[i];
    return dae::PreconditionerStatus::ok;
  };
  dae::Integrator integrator = heat_integrator({.krylov = k});
  const dae::Result r = integrator.advance_to(0.2);
  EXPECT_EQ(r.status, dae::Status::preconditioner_failed);
  EXPECT_STREQ(dae::to_string(r.status), "preconditioner_failed");
  EXPECT_NE(r.message.find("the preconditioner failed and cannot recover"), std::string::npos)
      << r.message;
  ASSERT_TRUE(r.diagnosis.has_value());
  EXPECT_EQ(r.diagnosis->idid, DAE_IDID_IRES_MINUS_TWO);
  EXPECT_NE(r.diagnosis->failure.find("cannot recover"), std::string::npos);
  // A residual that asks to stop is still that.
  dae::Integrator stopped(
      [](double t, Span y, Span yp, std::span<double> g) {
        heat_residual(t, y, yp, g);
        return t > 0.01 ? dae::ResidualStatus::stop : dae::ResidualStatus::ok;
      },
      0.0, initial_y(), initial_yprime(initial_y()), {.krylov = jacobi.attach({})});
  EXPECT_EQ(stopped.advance_to(0.2).status, dae::Status::stopped_by_residual);
}

TEST(KrylovFailures, GmresThatCannotConvergeIsDiagnosedInWords) {
  // One Krylov vector, no restart, and a J v (given by jtimes) that is a
  // cyclic shift: A v is orthogonal to v, so GMRES of dimension 1 makes no
  // progress at all, every solve fails (recoverably), and the corrector
  // gives up.
  dae::Krylov k{.max_dimension = 1, .max_restarts = 0};
  k.jtimes = [](double, Span, Span, Span, Span v, std::span<double> jv, double, Span) {
    for (std::int32_t i = 0; i < kPoints; ++i) jv[i] = v[(i + 1) % kPoints];
    return dae::PreconditionerStatus::ok;
  };
  dae::Integrator integrator = heat_integrator({.krylov = k});
  const dae::Result r = integrator.advance_to(0.2);
  ASSERT_FALSE(r.ok()) << r.message;
  ASSERT_TRUE(r.diagnosis.has_value()) << r.message << dae::to_string(r.status);
  EXPECT_NE(r.diagnosis->failure.find("the linear solver did not converge"), std::string::npos)
      << r.message;
  const dae::Statistics s = integrator.statistics();
  EXPECT_GE(s.krylov.linear_convergence_failures, 2);
  EXPECT_GE(s.convergence_failures, s.krylov.linear_convergence_failures);
}

TEST(KrylovFailures, AnExceptionFromPsolveReachesTheCaller) {
  dae::Krylov k;
  k.psolve = [](double, Span, Span, Span, Span, std::span<double>, double,
                Span) -> dae::PreconditionerStatus { throw std::runtime_error("psolve broke"); };
  dae::Integrator integrator = heat_integrator({.krylov = k});
  EXPECT_THROW(
      {
        try {
          integrator.advance_to(0.1);
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "psolve broke");
          throw;
        }
      },
      std::runtime_error);
}

TEST(KrylovOptions, ProblemsNameTheOptions) {
  dae::Krylov k{.max_dimension = 0, .max_restarts = -1, .tolerance_factor = 0.0};
  k.psetup = [](double, Span, Span, Span, double, Span) { return dae::PreconditionerStatus::ok; };
  k.block_diagonal = dae::BlockDiagonalPreconditioner{.block = 0};
  k.banded = dae::BandedPreconditioner{.lower = 40, .upper = 0};
  dae::Options o{.band = dae::Band{1, 1}, .krylov = k};
  const std::vector<std::string> p = o.problems(kPoints, false);
  const std::vector<std::string> expected = {
      "krylov and band are alternatives",
      "krylov.max_dimension = 0: must be at least 1",
      "krylov.max_restarts = -1: must not be negative",
      "krylov.tolerance_factor = 0: must be positive and finite",
      "krylov.psolve, krylov.block_diagonal and krylov.banded are alternatives",
      "krylov.psetup is given without krylov.psolve",
      "krylov.block_diagonal->block = 0: must be at least 1",
      "krylov.banded->lower = 40: must be 0 to 29",
  };
  ASSERT_EQ(p.size(), expected.size());
  for (std::size_t i = 0; i < p.size(); ++i) {
    EXPECT_EQ(p[i].rfind(expected[i], 0), 0u) << p[i];
  }
  EXPECT_THROW(heat_integrator(o), dae::IllegalInput);
  // The sparse direct route is the other matrix route.
  const dae::Options sparse{.sparsity = dae::SparsityPattern::band(kPoints, 1, 1),
                            .krylov = dae::Krylov{}};
  const std::vector<std::string> q = sparse.problems(kPoints, false);
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].rfind("krylov and sparsity are alternatives", 0), 0u) << q[0];
  // The route's workspace is O(NEQ): a size whose dense matrix would not
  // fit 32-bit positions is accepted.
  EXPECT_TRUE((dae::Options{.krylov = dae::Krylov{}}).problems(100000, false).empty());
  EXPECT_FALSE((dae::Options{}).problems(100000, false).empty());
}

}  // namespace
