// Newton-Krylov on the Brusselator (examples/brusselator_model.h), whole
// integrations by dae_integrate_ext from the initial state, rtol = atol =
// 1e-6, default Krylov options (dimension 5, 5 restarts, left
// preconditioning):
//
//   BM_Brusselator3d  the 3-D grid of m^3 cells, N = 2 m^3 from 1e4 to 1e6,
//                     to t = 0.1, preconditioned by the reaction blocks
//                     (user psetup / psolve); alpha1000 is the diffusion
//                     coefficient times 1000: 2 (the example's, the blocks
//                     are nearly J) or 200 (GMRES has the diffusion to do).  Does the time per step grow
//                     like N?  What does an unknown cost in memory?
//   BM_Brusselator2d  the 2-D grid of n^2 cells, N = 2 n^2, to t = 1, alpha
//                     as in 3-D, by
//                     route 0: Krylov, reaction blocks (user psetup / psolve)
//                     route 1: Krylov, the built-in banded preconditioner on
//                              the reaction and the x-diffusion (ML = MU = 2,
//                              by differences of that part of G)
//                     route 2: the sparse direct route (KLU, differences over
//                              the column colouring)
//                     against a reference at rtol = atol = 1e-10 (computed
//                     once per grid, not timed; see reference_2d).
//   BM_Brusselator2dReferences  the two references' difference.
//
// Counters: N, steps, s_per_step (and ns per step and unknown), GMRES
// iterations per step, linear convergence failures, the bytes per unknown
// that the run keeps (y, y', RWORK, IWORK, the Krylov workspace, the
// preconditioner; for KLU the peak of what it allocated) and, for the 3-D
// runs, the growth of the resident set over the run per unknown.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

#include "brusselator_model.h"
#include "dae/dae.h"
#include "dae/krylov.h"
#include "dae/sparse.h"
#include "dae/sparse.hpp"

namespace {

enum Route { krylov_reaction = 0, krylov_lines = 1, sparse_direct = 2 };

// The reaction and the diffusion along x only: the part of G whose
// Jacobian lies in the band ML = MU = 2 of the interleaved ordering.
void x_line_residual(const double* t, const double* y, const double* yp, double* g,
                     std::int32_t* ires, double* reals, std::int32_t* ints) {
  brusselator::reaction_residual(t, y, yp, g, ires, reals, ints);
  const std::int32_t nx = ints[0];
  const std::int64_t lines = static_cast<std::int64_t>(ints[1]) * ints[2];
  const double d = reals[2];
  for (std::int64_t line = 0; line < lines; ++line) {
    for (std::int32_t ix = 0; ix < nx; ++ix) {
      const std::int64_t p = line * nx + ix;
      for (int c = 0; c < 2; ++c) {
        const double* w = y + c;
        const double here = w[2 * p];
        double sum = 0.0;
        if (ix > 0) sum += w[2 * (p - 1)] - here;
        if (ix + 1 < nx) sum += w[2 * (p + 1)] - here;
        g[2 * p + c] -= d * sum;
      }
    }
  }
}

// Resident pages now, in bytes.
double resident_bytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0.0;
  long size = 0, resident = 0;
  const int read = std::fscanf(f, "%ld %ld", &size, &resident);
  std::fclose(f);
  return read == 2 ? static_cast<double>(resident) * 4096.0 : 0.0;
}

// Everything one integration keeps, owned here.
class Integration {
 public:
  Integration(const brusselator::Grid& grid, Route route) : grid_(grid), route_(route) {
    neq_ = grid_.equations();
    if (route_ == sparse_direct) {
      pattern_ = dae::SparsityPattern::from_entries(neq_, brusselator::entries(grid_));
      const dae_sparsity p{neq_, pattern_.column_starts().data(), pattern_.row_indices().data(),
                           0};
      sparse_ = dae_sparse_solver_new(&p, nullptr, 0);
      ext_.sparse_solver = sparse_;
    } else {
      dae_krylov_problem problem{};
      if (route_ == krylov_reaction) {
        blocks_.cells = grid_.cells();
        blocks_.inverse.resize(static_cast<std::size_t>(4 * grid_.cells()));
        problem.psetup = brusselator::reaction_psetup;
        problem.psolve = brusselator::reaction_psolve;
        problem.preconditioner_data = &blocks_;
      } else {
        band_storage_.resize(static_cast<std::size_t>(dae_banded_storage(neq_, 2, 2)));
        band_pivots_.resize(static_cast<std::size_t>(neq_));
        dae_banded_init(&lines_, neq_, 2, 2, nullptr, x_line_residual, band_storage_.data(),
                        band_pivots_.data());
        problem.psetup = dae_banded_psetup;
        problem.psolve = dae_banded_psolve;
        problem.preconditioner_data = &lines_;
      }
      const dae_krylov_options options = dae_krylov_options_default();
      krylov_work_.resize(static_cast<std::size_t>(
          dae_krylov_solver_workspace_size(neq_, options.max_dimension)));
      dae_krylov_solver_init(&solver_, &problem, &options, neq_, krylov_work_.data(),
                             static_cast<std::int64_t>(krylov_work_.size()));
      ext_.krylov_solver = &solver_;
    }
    ext_.max_steps_per_call = 1 << 30;  // no return (and message) every 500 steps
    rwork_.resize(static_cast<std::size_t>(dae_required_lrw_sparse(neq_, 5)));
    iwork_.resize(static_cast<std::size_t>(dae_required_liw(neq_)));
  }
  ~Integration() { dae_sparse_solver_free(sparse_); }
  Integration(const Integration&) = delete;
  Integration& operator=(const Integration&) = delete;

  bool ready() const { return route_ != sparse_direct || sparse_ != nullptr; }

  // From the initial state to tend; false when the integration failed.
  bool run(double tend, double tolerance) {
    brusselator::initial_state(grid_, y_, yp_);
    std::fill(iwork_.begin(), iwork_.end(), 0);
    solver_.counters = dae_krylov_counters{};
    std::int32_t info[20] = {};
    const auto lrw = static_cast<std::int32_t>(rwork_.size());
    const auto liw = static_cast<std::int32_t>(iwork_.size());
    double t = 0.0, rtol = tolerance, atol = tolerance;
    std::int32_t idid = 0;
    dae_integrate_ext(brusselator::residual, &neq_, &t, y_.data(), yp_.data(), &tend, info,
                      &rtol, &atol, &idid, rwork_.data(), &lrw, iwork_.data(), &liw,
                      grid_.reals, grid_.ints, nullptr, &ext_);
    return idid == DAE_IDID_TOUT_REACHED;
  }

  std::int32_t equations() const { return neq_; }
  std::int32_t steps() const { return iwork_[DAE_IWORK_STEP_COUNT - 1]; }
  const dae_krylov_counters& counters() const { return solver_.counters; }
  const std::vector<double>& y() const { return y_; }

  double bytes() const {
    return static_cast<double>(
        (y_.size() + yp_.size() + rwork_.size() + krylov_work_.size() + blocks_.inverse.size() +
         band_storage_.size()) * sizeof(double) +
        (iwork_.size() + band_pivots_.size()) * sizeof(std::int32_t) +
        pattern_.row_indices().size() * sizeof(std::int32_t) +
        pattern_.column_starts().size() * sizeof(std::int32_t)) +
        static_cast<double>(dae_sparse_solver_peak_bytes(sparse_));
  }

 private:
  brusselator::Grid grid_;
  Route route_;
  std::int32_t neq_ = 0;
  dae_extensions ext_ = dae_extensions_default();
  std::vector<double> y_, yp_, rwork_, krylov_work_, band_storage_;
  std::vector<std::int32_t> iwork_, band_pivots_;
  brusselator::ReactionBlocks blocks_;
  dae_banded_preconditioner lines_{};
  dae_krylov_solver solver_{};
  dae::SparsityPattern pattern_;
  dae_sparse_solver* sparse_ = nullptr;
};

void common_counters(benchmark::State& state, const Integration& run, bool krylov) {
  const double n = run.equations();
  state.counters["N"] = n;
  state.counters["steps"] = run.steps();
  state.counters["s_per_step"] = benchmark::Counter(
      static_cast<double>(run.steps()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["ns_per_step_unknown"] = benchmark::Counter(
      static_cast<double>(run.steps()) * n * 1e-9,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["bytes_per_unknown"] = run.bytes() / n;
  if (krylov) {
    state.counters["gmres_per_step"] =
        static_cast<double>(run.counters().linear_iterations) / run.steps();
    state.counters["linear_failures"] =
        static_cast<double>(run.counters().convergence_failures);
    state.counters["psetups"] = static_cast<double>(run.counters().preconditioner_setups);
  }
}

void BM_Brusselator3d(benchmark::State& state) {
  const auto m = static_cast<std::int32_t>(state.range(0));
  const double alpha = static_cast<double>(state.range(1)) * 1e-3;
  const double resident_before = resident_bytes();
  Integration run(brusselator::make_grid(m, true, alpha), krylov_reaction);
  for (auto _ : state) {
    if (!run.run(0.1, 1e-6)) state.SkipWithError("the integration failed");
  }
  common_counters(state, run, true);
  state.counters["resident_per_unknown"] =
      (resident_bytes() - resident_before) / run.equations();
}

// The 2-D solution at t = 1 on the route given, at rtol = atol = 1e-10;
// empty when the integration failed.
std::vector<double> solution_2d(std::int32_t n, double alpha, Route route) {
  Integration run(brusselator::make_grid(n, false, alpha), route);
  if (!run.ready() || !run.run(1.0, 1e-10)) return {};
  return run.y();
}

// The largest |a - b| and the largest |b|.
std::pair<double, double> difference(const std::vector<double>& a, const std::vector<double>& b) {
  double error = 0.0, size = 0.0;
  for (std::size_t k = 0; k < std::min(a.size(), b.size()); ++k) {
    error = std::max(error, std::fabs(a[k] - b[k]));
    size = std::max(size, std::fabs(b[k]));
  }
  return {error, size};
}

// The reference of each 2-D grid: the sparse route at 1e-10 up to n = 128;
// beyond, where that takes minutes, the Krylov route (reaction blocks) at
// 1e-10, which BM_Brusselator2dReferences compares with the sparse one on
// the smaller grids.
constexpr std::int32_t kLargestSparseReference = 128;

const std::vector<double>& reference_2d(std::int32_t n, double alpha) {
  static std::map<std::pair<std::int32_t, double>, std::vector<double>> references;
  const std::pair<std::int32_t, double> key{n, alpha};
  auto found = references.find(key);
  if (found != references.end()) return found->second;
  return references[key] = solution_2d(
             n, alpha, n <= kLargestSparseReference ? sparse_direct : krylov_reaction);
}

void BM_Brusselator2dReferences(benchmark::State& state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  const double alpha = static_cast<double>(state.range(1)) * 1e-3;
  std::vector<double> krylov;
  for (auto _ : state) krylov = solution_2d(n, alpha, krylov_reaction);
  const std::vector<double> sparse = solution_2d(n, alpha, sparse_direct);
  if (krylov.empty() || sparse.size() != krylov.size()) {
    state.SkipWithError("a reference failed");
    return;
  }
  const auto [error, size] = difference(krylov, sparse);
  state.counters["max_difference"] = error;
  state.counters["relative_difference"] = error / size;
}

void BM_Brusselator2d(benchmark::State& state) {
  const auto route = static_cast<Route>(state.range(0));
  const auto n = static_cast<std::int32_t>(state.range(1));
  const double alpha = static_cast<double>(state.range(2)) * 1e-3;
  const std::vector<double>& reference = reference_2d(n, alpha);
  Integration run(brusselator::make_grid(n, false, alpha), route);
  if (!run.ready()) {
    state.SkipWithError("built without the sparse solver");
    return;
  }
  for (auto _ : state) {
    if (!run.run(1.0, 1e-6)) state.SkipWithError("the integration failed");
  }
  common_counters(state, run, route != sparse_direct);
  if (reference.size() == run.y().size()) {
    const auto [error, size] = difference(run.y(), reference);
    state.counters["max_error"] = error;
    state.counters["relative_error"] = error / size;
  }
}

// m = 17 .. 80: N = 9 826 .. 1 024 000.
BENCHMARK(BM_Brusselator3d)
    ->ArgsProduct({{17, 22, 27, 37, 50, 63, 80}, {2, 200}})
    ->ArgNames({"m", "alpha1000"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Brusselator2d)
    ->ArgsProduct({{krylov_reaction, krylov_lines, sparse_direct}, {32, 64, 128, 256}, {2, 200}})
    ->ArgNames({"route", "n", "alpha1000"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Brusselator2dReferences)
    ->ArgsProduct({{32, 64, 128}, {2, 200}})
    ->ArgNames({"n", "alpha1000"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
