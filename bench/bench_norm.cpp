// The weighted root-mean-square norm (dae_norm) by length: the short
// vectors of small systems such as Robertson's (3 equations), which take
// their own element-by-element path, the first lengths with whole groups of
// four lanes, and pipeheat's 80.
//   - BM_NormCalls: calls one after the other, independent of each other.
//   - BM_NormChained: each call waits for the one before (its result enters
//     the next vector's first element as + r * 0), as the integrator's tests
//     on a norm wait for it.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/routines.h"

namespace {

// An error vector and its weights of the sizes an integration meets.
void error_and_weights(int32_t n, std::vector<double>& v, std::vector<double>& wt) {
  v.resize(static_cast<std::size_t>(n));
  wt.resize(v.size());
  for (int32_t i = 0; i < n; ++i) {
    v[i] = 1e-6 * std::sin(1.0 + i);
    wt[i] = 1e-8 + 1e-6 * std::fabs(std::cos(0.3 * i));
  }
}

void BM_NormCalls(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  std::vector<double> v, wt;
  error_and_weights(n, v, wt);
  for (auto _ : state) {
    benchmark::DoNotOptimize(dae_norm(&n, v.data(), wt.data(), nullptr, nullptr));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_NormCalls)->DenseRange(1, 9)->Arg(80);

void BM_NormChained(benchmark::State& state) {
  const auto n = static_cast<int32_t>(state.range(0));
  std::vector<double> v, wt;
  error_and_weights(n, v, wt);
  double r = 0.0;
  for (auto _ : state) {
    v[0] = v[0] + r * 0.0;
    r = dae_norm(&n, v.data(), wt.data(), nullptr, nullptr);
  }
  benchmark::DoNotOptimize(r);
}
BENCHMARK(BM_NormChained)->DenseRange(1, 9)->Arg(80);

}  // namespace
