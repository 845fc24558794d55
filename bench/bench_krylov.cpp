// The iteration-matrix solve of the 2-D heat equation, u_t = u_xx + u_yy on
// the unit square, u = 0 on the boundary, n x n interior points (the
// 5-point stencil, x fastest): J = cj I - A, N = n^2 unknowns.  The banded
// LU kernels with ML = MU = n against restarted GMRES with J v by residual
// differences and a built-in preconditioner: block-diagonal by differences
// (blocks of 8 points along x) or banded, tridiagonal in x (the x-coupling
// and the whole diagonal of J), on the left (route 2) or on the right
// (route 3, where the test bounds the true residual b - J x).
//
// Setup: forming and factoring the matrix (LU) or the preconditioner
// (GMRES).  Solve: one linear solve with those factors, the right-hand side
// that of a Newton correction of unit weighted size (weights
// 1e-6 |y| + 1e-6), solved by GMRES to 0.05 x 0.33 in the weighted norm,
// as the corrector asks.  Counters: bytes per unknown of everything the
// route keeps, GMRES iterations per solve, and the weighted error against
// the exact correction.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "dae/krylov.h"
#include "dae/lu.h"
#include "dae/sparse.h"

namespace {

constexpr double kNewtonTolerance = 0.33;
constexpr int32_t kBlock = 8;
constexpr int32_t kMaxl = 20;

// G = y' - A y; user_ints[0] = n, user_reals[0] = 1 / h^2.
void heat2d(const double*, const double* y, const double* yp, double* g, int32_t*,
            double* reals, int32_t* ints) {
  const int32_t n = ints[0];
  const double c = reals[0];
  for (int32_t j = 0; j < n; ++j) {
    for (int32_t i = 0; i < n; ++i) {
      const int64_t k = static_cast<int64_t>(j) * n + i;
      double lap = -4.0 * y[k];
      if (i > 0) lap += y[k - 1];
      if (i + 1 < n) lap += y[k + 1];
      if (j > 0) lap += y[k - n];
      if (j + 1 < n) lap += y[k + n];
      g[k] = yp[k] - c * lap;
    }
  }
}

// The x-coupling and the diagonal of J, ML = MU = 1, banded layout.
void heat2d_x_band(const double*, const double*, const double*, double* band,
                   const double* cj, double* reals, int32_t* ints) {
  const int32_t n = ints[0];
  const int64_t big_n = static_cast<int64_t>(n) * n;
  const double c = reals[0];
  const int32_t rows = 4;  // 2 ML + MU + 1
  for (int64_t k = 0; k < big_n; ++k) {
    double* column = band + k * rows;
    column[2] = *cj + 4.0 * c;                 // (k, k)
    if (k % n != 0) column[1] = -c;            // (k - 1, k)
    if (k % n != n - 1) column[3] = -c;        // (k + 1, k)
  }
}

// The x-part of J alone, cj I - A_x (diagonal cj + 2 / h^2): a splitting
// J = P - A_y with P^-1 J >= I, so that the preconditioned residual bounds
// the error of the correction, where the tridiagonal above (whose diagonal
// also holds the y-coupling's 2 / h^2) overestimates J on smooth modes.
void heat2d_x_split(const double* t, const double* y, const double* yp, double* band,
                    const double* cj, double* reals, int32_t* ints) {
  heat2d_x_band(t, y, yp, band, cj, reals, ints);
  const int64_t big_n = static_cast<int64_t>(ints[0]) * ints[0];
  for (int64_t k = 0; k < big_n; ++k) band[k * 4 + 2] -= 2.0 * reals[0];
}

struct Heat {
  int32_t n;
  int64_t big_n;
  double cj;
  double reals[1];
  int32_t ints[1];
  std::vector<double> y, yp, g, wt, exact, b;

  Heat(int32_t grid, double c) : n(grid), big_n(static_cast<int64_t>(grid) * grid), cj(c) {
    const double h = 1.0 / (n + 1);
    reals[0] = 1.0 / (h * h);
    ints[0] = n;
    y.resize(big_n);
    yp.assign(big_n, 0.0);
    g.resize(big_n);
    wt.resize(big_n);
    exact.resize(big_n);
    std::mt19937 rng(2024u);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const double pi = 3.14159265358979323846;
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = 0; i < n; ++i) {
        const int64_t k = static_cast<int64_t>(j) * n + i;
        const double x = (i + 1) * h, z = (j + 1) * h;
        y[k] = std::sin(pi * x) * std::sin(pi * z);
        wt[k] = 1e-6 * std::fabs(y[k]) + 1e-6;
        // A correction of unit weighted size: smooth plus rough parts.
        exact[k] = wt[k] * (std::sin(3 * pi * x) * std::sin(2 * pi * z) + 0.3 * u(rng));
      }
    const double t = 0.0;
    int32_t ires = 0;
    heat2d(&t, y.data(), yp.data(), g.data(), &ires, reals, ints);
    // b = J exact, J = cj I - A applied through the residual's linearity.
    std::vector<double> zero(big_n, 0.0), ax(big_n);
    heat2d(&t, exact.data(), zero.data(), ax.data(), &ires, reals, ints);  // -A exact
    b.resize(big_n);
    for (int64_t k = 0; k < big_n; ++k) b[k] = cj * exact[k] + ax[k];
  }

  double weighted_error(const std::vector<double>& x) const {
    double s = 0.0;
    for (int64_t k = 0; k < big_n; ++k) {
      const double e = (x[k] - exact[k]) / wt[k];
      s += e * e;
    }
    return std::sqrt(s / static_cast<double>(big_n));
  }
};

// J in band storage with ML = MU = n.
void fill_full_band(const Heat& heat, std::vector<double>& band) {
  const int32_t n = heat.n;
  const int32_t ml = n, mu = n;
  const int64_t rows = 2 * ml + mu + 1;
  std::fill(band.begin(), band.end(), 0.0);
  const double c = heat.reals[0];
  for (int64_t k = 0; k < heat.big_n; ++k) {
    double* column = band.data() + k * rows;
    auto at = [&](int64_t i) -> double& { return column[i - k + ml + mu]; };
    at(k) = heat.cj + 4.0 * c;
    if (k % n != 0) at(k - 1) = -c;
    if (k % n != n - 1) at(k + 1) = -c;
    if (k >= n) at(k - n) = -c;
    if (k + n < heat.big_n) at(k + n) = -c;
  }
}

// gmres_x_band_right: the same preconditioner on the right, so that the
// test bounds the true residual b - J x rather than P^-1 (b - J x).
// Whole integrations only: gmres_x_band_tight is gmres_x_band with the
// linear tolerance at 0.005 instead of 0.05 of the corrector's,
// gmres_x_split the x-part of J as preconditioner (heat2d_x_split) with
// Krylov dimension 20 and 3 restarts instead of the defaults 5 and 5, and
// sparse_lu the sparse direct route (KLU on the 5-point pattern, the
// matrix by differences over its column colouring).
enum Route {
  banded_lu = 0,
  gmres_block = 1,
  gmres_x_band = 2,
  gmres_x_band_right = 3,
  gmres_x_band_tight = 4,
  gmres_x_split = 5,
  sparse_lu = 6
};

// The 5-point pattern of the n x n grid, column by column, 0-based.
struct GridPattern {
  std::vector<int32_t> starts, rows;
  dae_sparsity sparsity{};
  explicit GridPattern(int32_t n) {
    const int32_t big_n = n * n;
    starts.push_back(0);
    for (int32_t k = 0; k < big_n; ++k) {
      const int32_t i = k % n;
      if (k >= n) rows.push_back(k - n);
      if (i > 0) rows.push_back(k - 1);
      rows.push_back(k);
      if (i + 1 < n) rows.push_back(k + 1);
      if (k + n < big_n) rows.push_back(k + n);
      starts.push_back(static_cast<int32_t>(rows.size()));
    }
    sparsity.size = big_n;
    sparsity.column_starts = starts.data();
    sparsity.row_indices = rows.data();
    sparsity.index_base = 0;
  }
};

// Everything a GMRES route keeps.
struct KrylovRoute {
  Heat& heat;
  int32_t route;
  std::vector<double> storage, work;
  std::vector<int32_t> pivots;
  dae_block_diagonal_preconditioner block{};
  dae_banded_preconditioner band{};
  dae_krylov_problem problem{};
  dae_krylov_options options = dae_krylov_options_default();
  dae_krylov_counters counters{};

  KrylovRoute(Heat& h, int32_t r) : heat(h), route(r) {
    const auto n = static_cast<int32_t>(h.big_n);
    pivots.resize(n);
    problem.residual = heat2d;
    problem.user_reals = h.reals;
    problem.user_ints = h.ints;
    if (r == gmres_block) {
      storage.resize(static_cast<size_t>(dae_block_diagonal_storage(n, kBlock)));
      dae_block_diagonal_init(&block, n, kBlock, heat2d, storage.data(), pivots.data());
      problem.psetup = dae_block_diagonal_psetup;
      problem.psolve = dae_block_diagonal_psolve;
      problem.preconditioner_data = &block;
    } else {
      storage.resize(static_cast<size_t>(dae_banded_storage(n, 1, 1)));
      dae_banded_init(&band, n, 1, 1, r == gmres_x_split ? heat2d_x_split : heat2d_x_band,
                      nullptr, storage.data(), pivots.data());
      problem.psetup = dae_banded_psetup;
      problem.psolve = dae_banded_psolve;
      problem.preconditioner_data = &band;
    }
    if (r == gmres_x_band_right) options.preconditioning = DAE_PRECONDITION_RIGHT;
    options.max_dimension = kMaxl;
    options.max_restarts = 10;
    work.resize(static_cast<size_t>(dae_krylov_workspace_size(n, kMaxl)));
  }
  bool setup() {
    const auto n = static_cast<int32_t>(heat.big_n);
    const double t = 0.0;
    return dae_krylov_setup(&problem, &n, &t, heat.y.data(), heat.yp.data(), heat.g.data(),
                            &heat.cj, heat.wt.data(), &counters) == DAE_KRYLOV_SUCCESS;
  }
  int32_t solve(std::vector<double>& x) {
    const auto n = static_cast<int32_t>(heat.big_n);
    const double t = 0.0;
    const int64_t length = static_cast<int64_t>(work.size());
    return dae_krylov_solve(&problem, &options, &n, &t, heat.y.data(), heat.yp.data(),
                            heat.g.data(), &heat.cj, heat.wt.data(), heat.b.data(), x.data(),
                            &kNewtonTolerance, work.data(), &length, &counters, nullptr);
  }
  double bytes_per_unknown() const {
    return static_cast<double>((storage.size() + work.size()) * sizeof(double) +
                               pivots.size() * sizeof(int32_t)) /
           static_cast<double>(heat.big_n);
  }
};

double band_bytes_per_unknown(int32_t n) {
  return static_cast<double>(3 * n + 1) * sizeof(double) + sizeof(int32_t);
}

void BM_HeatSetup(benchmark::State& state) {
  const auto route = static_cast<int32_t>(state.range(0));
  const auto n = static_cast<int32_t>(state.range(1));
  Heat heat(n, static_cast<double>(state.range(2)));
  if (route == banded_lu) {
    const int32_t big_n = n * n, ml = n, mu = n, rows = 3 * n + 1;
    std::vector<double> band(static_cast<size_t>(rows) * big_n);
    std::vector<int32_t> pivots(big_n);
    for (auto _ : state) {
      fill_full_band(heat, band);
      int32_t status = 0;
      band_factor(band.data(), &rows, &big_n, &ml, &mu, pivots.data(), &status);
      benchmark::DoNotOptimize(band.data());
    }
    state.counters["bytes_per_unknown"] = band_bytes_per_unknown(n);
    return;
  }
  KrylovRoute k(heat, route);
  for (auto _ : state) {
    if (!k.setup()) state.SkipWithError("set-up failed");
  }
  state.counters["bytes_per_unknown"] = k.bytes_per_unknown();
}

void BM_HeatSolve(benchmark::State& state) {
  const auto route = static_cast<int32_t>(state.range(0));
  const auto n = static_cast<int32_t>(state.range(1));
  Heat heat(n, static_cast<double>(state.range(2)));
  std::vector<double> x(heat.big_n);
  if (route == banded_lu) {
    const int32_t big_n = n * n, ml = n, mu = n, rows = 3 * n + 1;
    std::vector<double> band(static_cast<size_t>(rows) * big_n);
    std::vector<int32_t> pivots(big_n);
    fill_full_band(heat, band);
    int32_t status = 0;
    band_factor(band.data(), &rows, &big_n, &ml, &mu, pivots.data(), &status);
    const int32_t plain = 0;
    for (auto _ : state) {
      x = heat.b;
      band_solve(band.data(), &rows, &big_n, &ml, &mu, pivots.data(), x.data(), &plain);
      benchmark::DoNotOptimize(x.data());
    }
    state.counters["bytes_per_unknown"] = band_bytes_per_unknown(n);
    state.counters["weighted_error"] = heat.weighted_error(x);
    return;
  }
  KrylovRoute k(heat, route);
  if (!k.setup()) {
    state.SkipWithError("set-up failed");
    return;
  }
  int64_t solves = 0;
  bool converged = true;
  for (auto _ : state) {
    converged = converged && k.solve(x) == DAE_KRYLOV_SUCCESS;
    ++solves;
  }
  state.counters["bytes_per_unknown"] = k.bytes_per_unknown();
  state.counters["iterations"] =
      static_cast<double>(k.counters.linear_iterations) / static_cast<double>(solves);
  state.counters["converged"] = converged ? 1.0 : 0.0;
  state.counters["weighted_error"] = heat.weighted_error(x);
}

// The whole integration: y = sin(pi x) sin(pi y) to t = 0.1, rtol = atol
// = 1e-6, banded (ML = MU = n) by dae_integrate, or by dae_integrate_ext on
// the sparse direct route or the Krylov route (default options, Krylov
// dimension 5, 5 restarts, left preconditioning, unless the route says
// otherwise).  y(0) is an eigenvector of
// the discrete Laplacian, so the semi-discrete solution is
// exp(-lambda t) y(0), lambda = 8 (n + 1)^2 sin^2(pi / (2 (n + 1))):
// max_error is the largest deviation from it.  Counters: the steps, the
// preconditioner set-ups (matrices, on the band), GMRES iterations, linear
// convergence failures, and the bytes of RWORK, IWORK, the Krylov
// workspace and the preconditioner.
void BM_HeatIntegrate(benchmark::State& state) {
  const auto route = static_cast<int32_t>(state.range(0));
  const auto n = static_cast<int32_t>(state.range(1));
  Heat heat(n, 1.0);
  const auto equations = static_cast<int32_t>(heat.big_n);
  const bool gmres = route != banded_lu && route != sparse_lu;
  KrylovRoute krylov(heat, route == gmres_block || route == gmres_x_band_right ||
                                   route == gmres_x_split
                               ? route
                               : gmres_x_band);
  krylov.options = dae_krylov_options_default();
  if (route == gmres_x_band_right) krylov.options.preconditioning = DAE_PRECONDITION_RIGHT;
  if (route == gmres_x_band_tight) krylov.options.tolerance_factor = 0.005;
  if (route == gmres_x_split) {
    krylov.options.max_dimension = 20;
    krylov.options.max_restarts = 3;
  }
  std::vector<double> solver_work(gmres ? static_cast<size_t>(dae_krylov_solver_workspace_size(
                                              equations, krylov.options.max_dimension))
                                        : 0);
  dae_krylov_solver solver{};
  if (gmres) {
    dae_krylov_solver_init(&solver, &krylov.problem, &krylov.options, equations,
                           solver_work.data(), static_cast<int64_t>(solver_work.size()));
  }
  const GridPattern pattern(route == sparse_lu ? n : 1);
  dae_sparse_solver* sparse =
      route == sparse_lu ? dae_sparse_solver_new(&pattern.sparsity, nullptr, 0) : nullptr;
  if (route == sparse_lu && sparse == nullptr) {
    state.SkipWithError("no sparse solver (built without KLU?)");
    return;
  }
  const std::int64_t lenrw = route == banded_lu ? dae_required_lrw(equations, 5, 1, 0, n, n)
                                                : dae_required_lrw_sparse(equations, 5);
  const auto lrw = static_cast<int32_t>(lenrw);
  const auto liw = static_cast<int32_t>(dae_required_liw(equations));
  std::vector<double> rwork(static_cast<size_t>(lenrw));
  std::vector<int32_t> iwork(static_cast<size_t>(liw));
  std::vector<double> y(heat.big_n), yp(heat.big_n);
  int32_t steps = 0, matrices = 0;
  double max_error = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    y = heat.y;
    std::fill(yp.begin(), yp.end(), 0.0);
    int32_t ires = 0;
    double t = 0.0;
    heat2d(&t, y.data(), yp.data(), rwork.data(), &ires, heat.reals, heat.ints);
    for (int64_t k = 0; k < heat.big_n; ++k) yp[k] = -rwork[k];
    int32_t info[20] = {};
    info[5] = route == banded_lu ? 1 : 0;
    std::fill(iwork.begin(), iwork.end(), 0);
    iwork[0] = n;
    iwork[1] = n;
    double rtol = 1e-6, atol = 1e-6;
    const double tout = 0.1;
    int32_t idid = 0;
    dae_extensions ext = dae_extensions_default();
    if (gmres) {
      solver.counters = dae_krylov_counters{};
      ext.krylov_solver = &solver;
    }
    ext.sparse_solver = sparse;
    state.ResumeTiming();
    dae_integrate_ext(heat2d, &equations, &t, y.data(), yp.data(), &tout, info, &rtol, &atol,
                      &idid, rwork.data(), &lrw, iwork.data(), &liw, heat.reals, heat.ints,
                      nullptr, &ext);
    if (idid != 3) state.SkipWithError("the integration failed");
    steps = iwork[DAE_IWORK_STEP_COUNT - 1];
    matrices = iwork[DAE_IWORK_JACOBIAN_COUNT - 1];
  }
  const double h = 1.0 / (n + 1);
  const double s = std::sin(3.14159265358979323846 * h / 2.0);
  const double decay = std::exp(-8.0 * s * s / (h * h) * 0.1);
  for (int64_t k = 0; k < heat.big_n; ++k) {
    max_error = std::max(max_error, std::fabs(y[k] - decay * heat.y[k]));
  }
  state.counters["steps"] = steps;
  state.counters["matrices"] = matrices;
  state.counters["max_error"] = max_error;
  state.counters["s_per_step"] = benchmark::Counter(
      static_cast<double>(steps),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  double bytes = static_cast<double>(rwork.size() * sizeof(double) + iwork.size() * sizeof(int32_t));
  if (sparse != nullptr) {
    bytes += static_cast<double>(dae_sparse_solver_peak_bytes(sparse));
    dae_sparse_solver_free(sparse);
  }
  if (gmres) {
    state.counters["gmres_iterations"] = static_cast<double>(solver.counters.linear_iterations);
    state.counters["linear_failures"] = static_cast<double>(solver.counters.convergence_failures);
    bytes += static_cast<double>(solver_work.size() * sizeof(double) +
                                 krylov.storage.size() * sizeof(double) +
                                 krylov.pivots.size() * sizeof(int32_t));
  }
  state.counters["bytes"] = bytes;
}

void heat_arguments(benchmark::internal::Benchmark* b) {
  for (int64_t cj : {1000, 100000})
    for (int64_t route : {banded_lu, gmres_block, gmres_x_band, gmres_x_band_right})
      for (int64_t n : {64, 128, 256}) b->Args({route, n, cj});
  b->ArgNames({"route", "n", "cj"})->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_HeatSetup)->Apply(heat_arguments);
BENCHMARK(BM_HeatSolve)->Apply(heat_arguments);
BENCHMARK(BM_HeatIntegrate)
    ->ArgsProduct({{banded_lu, gmres_block, gmres_x_band, gmres_x_band_right, gmres_x_band_tight,
                    gmres_x_split, sparse_lu},
                   {64, 128, 256}})
    ->ArgNames({"route", "n"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
