// The dense solve passes over blocks of zeros in the factors of a matrix
// that is narrow-banded inside dense storage; it must give the bits of the
// plain column sweeps (every daxpy over its whole column) in every case:
// right-hand sides holding -0 (where -0 + +0 = +0 would have changed it),
// +0, infinities and NaNs, factors whose products with a zero are NaNs (an
// infinite scalar), and the arithmetic rounding otherwise than to nearest
// or flushing subnormals, where a zero added is no longer a no-op.

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "dae/lu.h"
#include "lu/blas_level1.h"

namespace {

// A x = b by the plain sweeps: interchange, then each column's update over
// all of it, forward; then the divisions and full column updates backward.
void plain_solve(const std::vector<double>& a, std::int32_t n,
                 const std::vector<std::int32_t>& pivots, std::vector<double>& b) {
  for (std::int32_t k = 1; k <= n - 1; ++k) {
    const std::int32_t l = pivots[k - 1];
    const double t = b[l - 1];
    if (l != k) {
      b[l - 1] = b[k - 1];
      b[k - 1] = t;
    }
    dae::blas::add_scaled(n - k, t, &a[(k - 1) * n + k], &b[k]);
  }
  for (std::int32_t k = n; k >= 1; --k) {
    b[k - 1] = b[k - 1] / a[(k - 1) * n + (k - 1)];
    dae::blas::add_scaled(k - 1, -b[k - 1], &a[(k - 1) * n], b.data());
  }
}

// NaNs must stand where the plain sweeps have them; which of two NaNs an
// addition passes on follows the operand order the compiler picks, so
// there any NaN matches any NaN.  Everything else, bit for bit.
bool same_bits_up_to_nan_choice(std::vector<double> got, const std::vector<double>& want) {
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (std::isnan(got[i]) && std::isnan(want[i])) got[i] = want[i];
  }
  return std::memcmp(got.data(), want.data(), got.size() * sizeof(double)) == 0;
}

struct Case {
  const char* name;
  double special;   // placed now and then in b and in the band
  bool in_matrix;   // the special value in the matrix too
};

// A matrix with ML lower and MU upper diagonals in dense storage (zeros of
// both signs off the band), factored; b mostly ordinary numbers, with
// zeros of both signs and the case's special value now and then.
void check_cases(std::mt19937_64& rng, const Case& c) {
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_int_distribution<int> pick(0, 9);
  for (const std::int32_t n : {9, 17, 24, 40}) {
    for (const std::int32_t width : {1, 2, 5}) {
      for (int trial = 0; trial < 30; ++trial) {
        std::vector<double> a(static_cast<std::size_t>(n) * n);
        for (std::int32_t j = 0; j < n; ++j) {
          for (std::int32_t i = 0; i < n; ++i) {
            double& e = a[j * n + i];
            if (std::abs(i - j) > width) {
              e = pick(rng) == 0 ? -0.0 : 0.0;
            } else {
              const int p = pick(rng);
              e = p == 0 ? 0.0 : (p == 1 && c.in_matrix) ? c.special : unit(rng);
            }
          }
        }
        std::vector<std::int32_t> pivots(static_cast<std::size_t>(n));
        std::int32_t status = 0;
        dense_factor(a.data(), &n, &n, pivots.data(), &status);
        if (status != 0) continue;
        std::vector<double> b(static_cast<std::size_t>(n));
        for (auto& e : b) {
          const int p = pick(rng);
          e = p == 0 ? 0.0 : p == 1 ? -0.0 : p == 2 ? c.special : unit(rng);
        }
        std::vector<double> want = b;
        plain_solve(a, n, pivots, want);
        const std::int32_t transposed = 0;
        dense_solve(a.data(), &n, &n, pivots.data(), b.data(), &transposed);
        ASSERT_TRUE(same_bits_up_to_nan_choice(b, want))
            << c.name << ", n = " << n << ", width " << width << ", trial " << trial;
      }
    }
  }
}

const Case cases[] = {
    {"zeros of both signs", -0.0, false},
    {"a small number", 1e-300, false},
    {"an infinity in b", std::numeric_limits<double>::infinity(), false},
    {"an infinity in the matrix", -std::numeric_limits<double>::infinity(), true},
    {"a NaN", std::numeric_limits<double>::quiet_NaN(), false},
    {"a subnormal", 3e-320, true},
};

TEST(DenseZeroBlocks, SolveHasThePlainSweepsBits) {
  std::mt19937_64 rng(2112);
  for (const Case& c : cases) check_cases(rng, c);
}

TEST(DenseZeroBlocks, AnInfiniteScalarMakesNansOfTheZerosItMultiplies) {
  // A diagonal matrix: every column below and above the diagonal is zeros,
  // so an infinity in b makes NaNs of all the elements its column updates.
  const double inf = std::numeric_limits<double>::infinity();
  const std::int32_t n = 20;
  for (std::int32_t at = 0; at < n; ++at) {
    std::vector<double> a(static_cast<std::size_t>(n) * n, 0.0);
    for (std::int32_t i = 0; i < n; ++i) a[i * n + i] = 2.0 + i;
    std::vector<std::int32_t> pivots(static_cast<std::size_t>(n));
    std::int32_t status = 0;
    dense_factor(a.data(), &n, &n, pivots.data(), &status);
    ASSERT_EQ(status, 0);
    std::vector<double> b(static_cast<std::size_t>(n), 1.0);
    b[at] = at % 2 == 0 ? inf : -inf;
    std::vector<double> want = b;
    plain_solve(a, n, pivots, want);
    const std::int32_t transposed = 0;
    dense_solve(a.data(), &n, &n, pivots.data(), b.data(), &transposed);
    EXPECT_TRUE(same_bits_up_to_nan_choice(b, want)) << "infinity at " << at;
  }
  // Tridiagonal (4, 1, 1), an infinity in b(1): with the zeros passed over,
  // infinities of alternating signs would run down the band and back and
  // survive; the plain sweeps make NaNs of everything below at once.
  for (const std::int32_t m : {10, 18, 26}) {
    std::vector<double> a(static_cast<std::size_t>(m) * m, 0.0);
    for (std::int32_t i = 0; i < m; ++i) {
      a[i * m + i] = 4.0;
      if (i + 1 < m) a[i * m + i + 1] = a[(i + 1) * m + i] = 1.0;
    }
    std::vector<std::int32_t> pivots(static_cast<std::size_t>(m));
    std::int32_t status = 0;
    dense_factor(a.data(), &m, &m, pivots.data(), &status);
    std::vector<double> b(static_cast<std::size_t>(m), 1.0);
    b[0] = inf;
    std::vector<double> want = b;
    plain_solve(a, m, pivots, want);
    const std::int32_t transposed = 0;
    dense_solve(a.data(), &m, &m, pivots.data(), b.data(), &transposed);
    EXPECT_TRUE(same_bits_up_to_nan_choice(b, want)) << "tridiagonal, n = " << m;
  }
}

TEST(DenseZeroBlocks, SolveHasThePlainSweepsBitsRoundingDownward) {
  // Rounding toward -inf, +0 + -0 is -0: a zero added changes a +0.
  std::mt19937_64 rng(2113);
  ASSERT_EQ(std::fesetround(FE_DOWNWARD), 0);
  for (const Case& c : cases) check_cases(rng, c);
  std::fesetround(FE_TONEAREST);
}

#if defined(__x86_64__)
TEST(DenseZeroBlocks, SolveHasThePlainSweepsBitsFlushingSubnormals) {
  // Subnormals read as zero: a subnormal plus a zero is +0.
  std::mt19937_64 rng(2114);
  const unsigned saved = _mm_getcsr();
  _mm_setcsr(saved | 0x8040u);
  for (const Case& c : cases) check_cases(rng, c);
  _mm_setcsr(saved);
}
#endif

}  // namespace
