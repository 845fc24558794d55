// Factor plus solve with the LU kernels: dense matrices of the integrator's
// sizes, tridiagonal band matrices whose cost must grow linearly with n, and
// wider bands (the general band path; the tridiagonal one has its own).
//
// Each iteration first restores the matrix and the right-hand side from saved
// copies, since the factorisation works in place.  The copy is inside the
// timed region (pausing the timer costs more than the copy for the small
// band sizes); BM_BandCopyOnly measures what the copy alone takes.

#include "dae/lu.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// Random entries in (-1, 1) with the diagonal raised above the sum of the
// magnitudes of its row, so that no pivot is small.
std::vector<double> dominant_dense(int32_t n) {
  std::mt19937 generator(12345);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::vector<double> a(static_cast<size_t>(n) * n);
  for (double& v : a) v = value(generator);
  for (int32_t i = 0; i < n; ++i) {
    double row_sum = 0.0;
    for (int32_t j = 0; j < n; ++j) row_sum += std::fabs(a[j * n + i]);
    a[i * n + i] = row_sum + 1.0;
  }
  return a;
}

// The same for a band matrix in band storage of 2 ML + MU + 1 rows; the
// fill-in rows are left at zero (the factorisation clears them itself).
std::vector<double> dominant_band(int32_t n, int32_t ml, int32_t mu) {
  std::mt19937 generator(12345);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  const int32_t rows = 2 * ml + mu + 1;
  const int32_t m = ml + mu + 1;
  std::vector<double> band(static_cast<size_t>(n) * rows, 0.0);
  std::vector<double> row_sum(n, 0.0);
  for (int32_t j = 1; j <= n; ++j)
    for (int32_t i = std::max(1, j - mu); i <= std::min(n, j + ml); ++i)
      if (i != j) {
        const double v = value(generator);
        band[static_cast<size_t>(j - 1) * rows + (i - j + m - 1)] = v;
        row_sum[i - 1] += std::fabs(v);
      }
  for (int32_t j = 1; j <= n; ++j)
    band[static_cast<size_t>(j - 1) * rows + (m - 1)] = row_sum[j - 1] + 1.0;
  return band;
}

std::vector<double> random_rhs(int32_t n) {
  std::mt19937 generator(54321);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::vector<double> b(n);
  for (double& v : b) v = value(generator);
  return b;
}

void BM_DenseFactorSolve(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  const std::vector<double> saved = dominant_dense(n);
  const std::vector<double> saved_rhs = random_rhs(n);
  std::vector<double> a(saved.size()), rhs(n);
  std::vector<int32_t> pivots(n);
  int32_t status = 0;
  const int32_t transposed = 0;
  for (auto _ : state) {
    std::copy(saved.begin(), saved.end(), a.begin());
    std::copy(saved_rhs.begin(), saved_rhs.end(), rhs.begin());
    dense_factor(a.data(), &n, &n, pivots.data(), &status);
    dense_solve(a.data(), &n, &n, pivots.data(), rhs.data(), &transposed);
    benchmark::DoNotOptimize(rhs.data());
    benchmark::ClobberMemory();
  }
  if (status != 0) state.SkipWithError("singular matrix");
}
BENCHMARK(BM_DenseFactorSolve)->Arg(80)->Arg(320)->Unit(benchmark::kMicrosecond);

void band_factor_solve(benchmark::State& state, int32_t ml, int32_t mu) {
  const auto n = static_cast<int32_t>(state.range(0));
  const int32_t rows = 2 * ml + mu + 1;
  const std::vector<double> saved = dominant_band(n, ml, mu);
  const std::vector<double> saved_rhs = random_rhs(n);
  std::vector<double> band(saved.size()), rhs(n);
  std::vector<int32_t> pivots(n);
  int32_t status = 0;
  const int32_t transposed = 0;
  for (auto _ : state) {
    std::copy(saved.begin(), saved.end(), band.begin());
    std::copy(saved_rhs.begin(), saved_rhs.end(), rhs.begin());
    band_factor(band.data(), &rows, &n, &ml, &mu, pivots.data(), &status);
    band_solve(band.data(), &rows, &n, &ml, &mu, pivots.data(), rhs.data(),
               &transposed);
    benchmark::DoNotOptimize(rhs.data());
    benchmark::ClobberMemory();
  }
  if (status != 0) state.SkipWithError("singular matrix");
}

void BM_BandFactorSolve(benchmark::State& state) { band_factor_solve(state, 1, 1); }
BENCHMARK(BM_BandFactorSolve)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond);

// Wider bands: ML = MU = 2 .. 5, ML = 2 with MU = 3, and N = 1e5 for the
// narrowest of them.
void BM_BandFactorSolveWide(benchmark::State& state) {
  band_factor_solve(state, static_cast<int32_t>(state.range(1)),
                    static_cast<int32_t>(state.range(2)));
}
BENCHMARK(BM_BandFactorSolveWide)
    ->Args({10000, 2, 2})
    ->Args({10000, 3, 3})
    ->Args({10000, 4, 4})
    ->Args({10000, 5, 5})
    ->Args({10000, 2, 3})
    ->Args({100000, 2, 2})
    ->Unit(benchmark::kMicrosecond);

// The restoring copies of BM_BandFactorSolve alone.
void BM_BandCopyOnly(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  const std::vector<double> saved = dominant_band(n, 1, 1);
  const std::vector<double> saved_rhs = random_rhs(n);
  std::vector<double> band(saved.size()), rhs(n);
  for (auto _ : state) {
    std::copy(saved.begin(), saved.end(), band.begin());
    std::copy(saved_rhs.begin(), saved_rhs.end(), rhs.begin());
    benchmark::DoNotOptimize(band.data());
    benchmark::DoNotOptimize(rhs.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BandCopyOnly)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
