// The iteration matrix of the 2-D heat equation, y' = laplacian(y) on an
// n x n interior grid with Dirichlet boundaries (N = n^2 equations, the
// 5-point stencil, numbered row by row), factored and solved:
//   BM_HeatBand            the banded kernel with ML = MU = n (the route
//                          today): copy the band in, factor, solve
//   BM_HeatKluAnalyse      the sparse solver made afresh: AMD ordering and
//                          analysis of the pattern, a factorisation that
//                          chooses its pivots, a solve (once per pattern)
//   BM_HeatKluRefactor     the same matrix at another cj refactored with
//                          the pivots kept, and a solve (each new matrix)
//   BM_HeatBandSolve, BM_HeatKluSolve  one solve with the factors made (the
//                          cost of each corrector iteration)
//   BM_HeatSparseDifferences  PD by differences over the column colouring
//                          (5 colours: 5 residual evaluations)
//   BM_HeatSparseJacobian  the same matrix from a user Jacobian writing
//                          pd(i, j) through the SparseMatrixView
//   BM_HeatColouring       making the sparse iteration matrix: the colouring
//                          by every order, once per pattern
// Counters: N, the bytes the factorisation holds (band: its storage and
// pivots; KLU: the peak of what it allocated, plus the pattern and values)
// and, for the differences, the number of colours.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "dae/dae.h"
#include "dae/lu.h"
#include "dae/sparse.h"
#include "dae/sparse.hpp"
#include "dae/sparse_solver.hpp"

namespace {

constexpr double kCj = 1000.0;  // about 1/h for a step of 1e-3

// PD(i, j) = cj [i == j] - laplacian(i, j) with mesh width 1/(n + 1).
struct Heat {
  std::int32_t n;
  std::int32_t equations;
  dae::SparsityPattern pattern;
  std::vector<double> values;
};

double heat_entry(std::int32_t i, std::int32_t j, double inverse_h2, double cj) {
  return i == j ? cj + 4.0 * inverse_h2 : -inverse_h2;
}

Heat make_heat(std::int32_t n, double cj) {
  const std::int32_t equations = n * n;
  std::vector<std::pair<std::int32_t, std::int32_t>> entries;
  for (std::int32_t a = 0; a < n; ++a) {
    for (std::int32_t b = 0; b < n; ++b) {
      const std::int32_t k = a * n + b;
      entries.emplace_back(k, k);
      if (a > 0) entries.emplace_back(k, k - n);
      if (a < n - 1) entries.emplace_back(k, k + n);
      if (b > 0) entries.emplace_back(k, k - 1);
      if (b < n - 1) entries.emplace_back(k, k + 1);
    }
  }
  Heat heat{n, equations, dae::SparsityPattern::from_entries(equations, entries), {}};
  const double inverse_h2 = (n + 1.0) * (n + 1.0);
  for (std::int32_t j = 0; j < equations; ++j) {
    for (const std::int32_t i : heat.pattern.column(j)) {
      heat.values.push_back(heat_entry(i, j, inverse_h2, cj));
    }
  }
  return heat;
}

std::vector<double> rhs_of(std::int32_t equations) {
  std::vector<double> b(static_cast<std::size_t>(equations));
  for (std::int32_t i = 0; i < equations; ++i) b[i] = 1.0 + 0.001 * (i % 97);
  return b;
}

// The heat matrix in the band kernels' storage: 2 ML + MU + 1 rows per
// column, the factorisation's fill rows first.
std::vector<double> band_storage(const Heat& heat, std::int32_t ml, std::int32_t mu) {
  const std::int32_t rows = 2 * ml + mu + 1;
  std::vector<double> band(static_cast<std::size_t>(rows) * heat.equations, 0.0);
  for (std::int32_t j = 0; j < heat.equations; ++j) {
    for (std::int32_t q = heat.pattern.column_starts()[j]; q < heat.pattern.column_starts()[j + 1];
         ++q) {
      const std::int32_t i = heat.pattern.row_indices()[q];
      band[static_cast<std::size_t>(j) * rows + (i - j + ml + mu)] = heat.values[q];
    }
  }
  return band;
}

void BM_HeatBand(benchmark::State& state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  const Heat heat = make_heat(n, kCj);
  const std::int32_t equations = heat.equations;
  const std::int32_t ml = n;
  const std::int32_t mu = n;
  const std::int32_t rows = 2 * ml + mu + 1;
  const std::vector<double> saved = band_storage(heat, ml, mu);
  std::vector<double> band(saved.size());
  std::vector<std::int32_t> pivots(static_cast<std::size_t>(equations));
  const std::vector<double> b = rhs_of(equations);
  std::vector<double> x(b.size());
  std::int32_t status = 0;
  const std::int32_t not_transposed = 0;
  for (auto _ : state) {
    std::copy(saved.begin(), saved.end(), band.begin());
    std::copy(b.begin(), b.end(), x.begin());
    band_factor(band.data(), &rows, &equations, &ml, &mu, pivots.data(), &status);
    band_solve(band.data(), &rows, &equations, &ml, &mu, pivots.data(), x.data(),
               &not_transposed);
    benchmark::DoNotOptimize(x.data());
    benchmark::ClobberMemory();
  }
  if (status != 0) state.SkipWithError("singular band matrix");
  state.counters["N"] = equations;
  state.counters["bytes"] = static_cast<double>(band.size() * sizeof(double) +
                                                pivots.size() * sizeof(std::int32_t));
}

double sparse_bytes(const Heat& heat, const dae::KluSolver& solver) {
  return static_cast<double>(solver.statistics().peak_memory_bytes +
                             heat.values.size() * sizeof(double) +
                             heat.pattern.row_indices().size() * sizeof(std::int32_t) +
                             heat.pattern.column_starts().size() * sizeof(std::int32_t));
}

void BM_HeatKluAnalyse(benchmark::State& state) {
  if (!dae::KluSolver::available()) {
    state.SkipWithError("built without KLU");
    return;
  }
  const auto n = static_cast<std::int32_t>(state.range(0));
  const Heat heat = make_heat(n, kCj);
  const std::vector<double> b = rhs_of(heat.equations);
  std::vector<double> x(b.size());
  double bytes = 0.0;
  double factor_nonzeros = 0.0;
  double factor_operations = 0.0;
  for (auto _ : state) {
    dae::KluSolver solver(heat.pattern);
    if (solver.factor(heat.values).status != dae::SparseFactorResult::Status::ok) {
      state.SkipWithError("singular sparse matrix");
      return;
    }
    std::copy(b.begin(), b.end(), x.begin());
    solver.solve(x);
    benchmark::DoNotOptimize(x.data());
    bytes = sparse_bytes(heat, solver);
    factor_nonzeros = static_cast<double>(solver.statistics().factor_nonzeros);
    factor_operations = solver.statistics().factor_operations;
  }
  state.counters["N"] = heat.equations;
  state.counters["bytes"] = bytes;
  state.counters["LU_nnz"] = factor_nonzeros;
  state.counters["LU_flops"] = factor_operations;
}

void BM_HeatKluRefactor(benchmark::State& state) {
  if (!dae::KluSolver::available()) {
    state.SkipWithError("built without KLU");
    return;
  }
  const auto n = static_cast<std::int32_t>(state.range(0));
  const Heat heat = make_heat(n, kCj);
  const Heat other = make_heat(n, 0.5 * kCj);  // another cj: the same pattern
  dae::KluSolver solver(heat.pattern);
  solver.factor(heat.values);
  const std::vector<double> b = rhs_of(heat.equations);
  std::vector<double> x(b.size());
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    if (solver.factor(flip ? other.values : heat.values).status !=
        dae::SparseFactorResult::Status::ok) {
      state.SkipWithError("singular sparse matrix");
      return;
    }
    std::copy(b.begin(), b.end(), x.begin());
    solver.solve(x);
    benchmark::DoNotOptimize(x.data());
  }
  if (solver.statistics().repivots != 0) state.SkipWithError("the pivots were chosen again");
  state.counters["N"] = heat.equations;
  state.counters["bytes"] = sparse_bytes(heat, solver);
}

// One solve with factors already made: what each corrector iteration costs.
void BM_HeatBandSolve(benchmark::State& state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  const Heat heat = make_heat(n, kCj);
  const std::int32_t equations = heat.equations;
  const std::int32_t ml = n;
  const std::int32_t mu = n;
  const std::int32_t rows = 2 * ml + mu + 1;
  std::vector<double> band = band_storage(heat, ml, mu);
  std::vector<std::int32_t> pivots(static_cast<std::size_t>(equations));
  std::int32_t status = 0;
  band_factor(band.data(), &rows, &equations, &ml, &mu, pivots.data(), &status);
  const std::vector<double> b = rhs_of(equations);
  std::vector<double> x(b.size());
  const std::int32_t not_transposed = 0;
  for (auto _ : state) {
    std::copy(b.begin(), b.end(), x.begin());
    band_solve(band.data(), &rows, &equations, &ml, &mu, pivots.data(), x.data(),
               &not_transposed);
    benchmark::DoNotOptimize(x.data());
    benchmark::ClobberMemory();
  }
  state.counters["N"] = equations;
}

void BM_HeatKluSolve(benchmark::State& state) {
  if (!dae::KluSolver::available()) {
    state.SkipWithError("built without KLU");
    return;
  }
  const auto n = static_cast<std::int32_t>(state.range(0));
  const Heat heat = make_heat(n, kCj);
  dae::KluSolver solver(heat.pattern);
  solver.factor(heat.values);
  const std::vector<double> b = rhs_of(heat.equations);
  std::vector<double> x(b.size());
  for (auto _ : state) {
    std::copy(b.begin(), b.end(), x.begin());
    solver.solve(x);
    benchmark::DoNotOptimize(x.data());
    benchmark::ClobberMemory();
  }
  state.counters["N"] = heat.equations;
}

// The residual y' - laplacian(y) of the grid whose side is user_ints[0].
void heat_residual(const double*, const double* y, const double* yprime, double* delta,
                   std::int32_t*, double*, std::int32_t* user_ints) {
  const std::int32_t n = user_ints[0];
  const double inverse_h2 = (n + 1.0) * (n + 1.0);
  for (std::int32_t a = 0; a < n; ++a) {
    for (std::int32_t b = 0; b < n; ++b) {
      const std::int32_t k = a * n + b;
      double sum = -4.0 * y[k];
      if (a > 0) sum += y[k - n];
      if (a < n - 1) sum += y[k + n];
      if (b > 0) sum += y[k - 1];
      if (b < n - 1) sum += y[k + 1];
      delta[k] = yprime[k] - inverse_h2 * sum;
    }
  }
}

void BM_HeatSparseDifferences(benchmark::State& state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  const Heat heat = make_heat(n, kCj);
  dae::SparseIterationMatrix pd(heat.pattern);
  const auto size = static_cast<std::size_t>(heat.equations);
  std::vector<double> y(size), yp(size, 0.0), wt(size), delta(size);
  for (std::size_t i = 0; i < size; ++i) {
    y[i] = 1.0 + 0.01 * static_cast<double>(i % 13);
    wt[i] = 1e-6 * y[i] + 1e-6;
  }
  std::int32_t ints[1] = {n};
  std::int32_t ires = 0;
  const double t = 0.0;
  heat_residual(&t, y.data(), yp.data(), delta.data(), &ires, nullptr, ints);
  const dae::ResidualCall call{heat_residual, nullptr, ints};
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        pd.form_by_differences(call, t, y, yp, delta, wt, kCj, 1e-3, 0x1p-52));
    benchmark::ClobberMemory();
  }
  state.counters["N"] = heat.equations;
  state.counters["colours"] = pd.colouring().count;
}

// The same matrix from a user Jacobian through the view: each entry of the
// stencil written as pd(i, j), as a user would.
void BM_HeatSparseJacobian(benchmark::State& state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  const Heat heat = make_heat(n, kCj);
  dae::SparseIterationMatrix pd(heat.pattern);
  const double inverse_h2 = (n + 1.0) * (n + 1.0);
  for (auto _ : state) {
    const dae::SparseMatrixView view = pd.zeroed_view();
    for (std::int32_t a = 0; a < n; ++a) {
      for (std::int32_t b = 0; b < n; ++b) {
        const std::int32_t k = a * n + b;
        view(k, k) = kCj + 4.0 * inverse_h2;
        if (a > 0) view(k, k - n) = -inverse_h2;
        if (a < n - 1) view(k, k + n) = -inverse_h2;
        if (b > 0) view(k, k - 1) = -inverse_h2;
        if (b < n - 1) view(k, k + 1) = -inverse_h2;
      }
    }
    benchmark::DoNotOptimize(pd.values().data());
    benchmark::ClobberMemory();
  }
  state.counters["N"] = heat.equations;
}

// Making the sparse iteration matrix: the pattern's diagonal, its colouring
// by every order (keeping the fewest colours) and the storage; once per
// pattern.
void BM_HeatColouring(benchmark::State& state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  const Heat heat = make_heat(n, kCj);
  std::int32_t colours = 0;
  for (auto _ : state) {
    const dae::SparseIterationMatrix pd(heat.pattern);
    colours = pd.colouring().count;
    benchmark::DoNotOptimize(colours);
  }
  state.counters["N"] = heat.equations;
  state.counters["colours"] = colours;
}

// A whole integration of the heat equation, y' = laplacian(y) from
// y = sin(pi x) sin(pi y) to t = 0.1, rtol = atol = 1e-6, by dae_integrate
// (banded, ML = MU = n) or dae_integrate_ext with a sparse solver (by
// differences over the colouring, or by the Jacobian).  Counters: the steps,
// the time per step and the bytes of RWORK plus the sparse solver's.
enum class HeatRoute { band, sparse_differences, sparse_jacobian };

void heat_jacobian(const double*, const double*, const double*, double* values,
                   const double* cj, double*, std::int32_t* user_ints) {
  // The pattern order of make_heat's pattern: per column, its rows rising.
  const std::int32_t n = user_ints[0];
  const double inverse_h2 = (n + 1.0) * (n + 1.0);
  std::int64_t q = 0;
  for (std::int32_t j = 0; j < n * n; ++j) {
    const std::int32_t a = j / n;
    const std::int32_t b = j % n;
    if (a > 0) values[q++] = -inverse_h2;
    if (b > 0) values[q++] = -inverse_h2;
    values[q++] = *cj + 4.0 * inverse_h2;
    if (b < n - 1) values[q++] = -inverse_h2;
    if (a < n - 1) values[q++] = -inverse_h2;
  }
}

void integrate_heat(benchmark::State& state, HeatRoute route) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  const std::int32_t equations = n * n;
  const Heat heat = make_heat(n, kCj);
  dae_sparse_solver* solver = nullptr;
  if (route != HeatRoute::band) {
    if (!dae::KluSolver::available()) {
      state.SkipWithError("built without KLU");
      return;
    }
    const dae_sparsity p{equations, heat.pattern.column_starts().data(),
                         heat.pattern.row_indices().data(), 0};
    solver = dae_sparse_solver_new(&p, nullptr, 0);
  }
  const std::int64_t lenrw = route == HeatRoute::band
                                 ? dae_required_lrw(equations, 5, 1, 0, n, n)
                                 : dae_required_lrw_sparse(equations, 5);
  const std::int32_t lrw = static_cast<std::int32_t>(lenrw);
  const std::int32_t liw = static_cast<std::int32_t>(dae_required_liw(equations));
  std::vector<double> rwork(static_cast<std::size_t>(lenrw));
  std::vector<std::int32_t> iwork(static_cast<std::size_t>(liw));
  std::vector<double> y(static_cast<std::size_t>(equations)), yp(y.size());
  std::int32_t ints[1] = {n};
  std::int32_t steps = 0;
  std::int32_t matrices = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const double pi = 3.14159265358979323846;
    for (std::int32_t a = 0; a < n; ++a) {
      for (std::int32_t b = 0; b < n; ++b) {
        y[a * n + b] = std::sin(pi * (a + 1) / (n + 1)) * std::sin(pi * (b + 1) / (n + 1));
      }
    }
    std::fill(yp.begin(), yp.end(), 0.0);
    std::int32_t ires = 0;
    double t = 0.0;
    heat_residual(&t, y.data(), yp.data(), rwork.data(), &ires, nullptr, ints);
    for (std::size_t i = 0; i < y.size(); ++i) yp[i] = -rwork[i];
    std::int32_t info[20] = {};
    info[4] = route == HeatRoute::sparse_jacobian ? 1 : 0;
    info[5] = route == HeatRoute::band ? 1 : 0;
    std::fill(iwork.begin(), iwork.end(), 0);
    iwork[0] = n;
    iwork[1] = n;
    double rtol = 1e-6;
    double atol = 1e-6;
    const double tout = 0.1;
    std::int32_t idid = 0;
    dae_extensions ext = dae_extensions_default();
    ext.sparse_solver = solver;
    state.ResumeTiming();
    dae_integrate_ext(heat_residual, &equations, &t, y.data(), yp.data(), &tout, info, &rtol,
                      &atol, &idid, rwork.data(), &lrw, iwork.data(), &liw, nullptr, ints,
                      route == HeatRoute::sparse_jacobian ? heat_jacobian : nullptr, &ext);
    if (idid != 3) state.SkipWithError("the integration failed");
    steps = iwork[DAE_IWORK_STEP_COUNT - 1];
    matrices = iwork[DAE_IWORK_JACOBIAN_COUNT - 1];
  }
  state.counters["N"] = equations;
  state.counters["steps"] = steps;
  state.counters["matrices"] = matrices;
  state.counters["s_per_step"] = benchmark::Counter(
      static_cast<double>(steps), benchmark::Counter::kIsIterationInvariantRate |
                                      benchmark::Counter::kInvert);
  state.counters["bytes"] = static_cast<double>(
      static_cast<std::int64_t>(rwork.size() * sizeof(double) +
                                iwork.size() * sizeof(std::int32_t)) +
      dae_sparse_solver_peak_bytes(solver));
  dae_sparse_solver_free(solver);
}

void BM_HeatIntegrateBand(benchmark::State& state) { integrate_heat(state, HeatRoute::band); }
void BM_HeatIntegrateSparse(benchmark::State& state) {
  integrate_heat(state, HeatRoute::sparse_differences);
}
void BM_HeatIntegrateSparseJacobian(benchmark::State& state) {
  integrate_heat(state, HeatRoute::sparse_jacobian);
}

}  // namespace

BENCHMARK(BM_HeatIntegrateBand)->Arg(32)->Arg(64)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeatIntegrateSparse)
    ->Arg(32)->Arg(64)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeatIntegrateSparseJacobian)
    ->Arg(32)->Arg(64)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeatBand)->Arg(32)->Arg(64)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeatKluAnalyse)->Arg(32)->Arg(64)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeatKluRefactor)->Arg(32)->Arg(64)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeatBandSolve)->Arg(32)->Arg(64)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeatKluSolve)->Arg(32)->Arg(64)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeatSparseDifferences)
    ->Arg(32)->Arg(64)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeatSparseJacobian)->Arg(32)->Arg(64)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeatColouring)->Arg(32)->Arg(64)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond);
