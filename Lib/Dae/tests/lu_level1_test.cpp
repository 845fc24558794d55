// The library's own level-1 routines against the reference BLAS, bit for
// bit, on the operands where implementations tell themselves apart: signed
// zeros, infinities, NaNs (a NaN first or later for the largest magnitude),
// ties, the scalars 0, -0 and 1, sums whose value depends on their order,
// and every length across the reference's unrolling by 4 and 5 and across
// the lengths where the largest magnitude is sought four lanes at a time.  Built only
// when the reference BLAS is found (it is linked into this test alone).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "dae/lu.h"
#include "lu/blas_level1.h"

#ifdef DAE_TEST_REFERENCE_BLAS
extern "C" {
std::int32_t idamax_(const std::int32_t* n, const double* x, const std::int32_t* incx);
void dscal_(const std::int32_t* n, const double* alpha, double* x, const std::int32_t* incx);
void daxpy_(const std::int32_t* n, const double* alpha, const double* x,
            const std::int32_t* incx, double* y, const std::int32_t* incy);
double ddot_(const std::int32_t* n, const double* x, const std::int32_t* incx, const double* y,
             const std::int32_t* incy);
}

namespace {

constexpr std::int32_t one = 1;

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A vector of length n drawn from a pool of awkward values and of values of
// widely different sizes, so that sums in another order round otherwise.
std::vector<double> awkward(std::int32_t n, std::mt19937_64& rng, bool with_specials) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-30, 30);
  std::uniform_int_distribution<int> pick(0, 15);
  std::vector<double> x(static_cast<std::size_t>(n));
  for (auto& e : x) {
    const int p = pick(rng);
    if (with_specials && p == 0) e = -0.0;
    else if (with_specials && p == 1) e = 0.0;
    else if (with_specials && p == 2) e = (pick(rng) % 2 == 0) ? inf : -inf;
    else if (with_specials && p == 3) e = nan;
    else if (p == 4) e = 0.5;  // ties in magnitude
    else if (p == 5) e = -0.5;
    else e = std::ldexp(unit(rng), exponent(rng));
  }
  return x;
}

// Few distinct magnitudes, so that the largest one occurs many times (which
// one is first matters) and NaNs stand among them.
std::vector<double> ties(std::int32_t n, std::mt19937_64& rng) {
  const double pool[] = {0.5, -0.5, 0.25, -0.0, std::numeric_limits<double>::quiet_NaN()};
  std::uniform_int_distribution<int> pick(0, 4);
  std::vector<double> x(static_cast<std::size_t>(n));
  for (auto& e : x) e = pool[pick(rng)];
  return x;
}

TEST(Level1, SameBitsAsTheReferenceBlas) {
  std::mt19937_64 rng(20261225);
  const double scalars[] = {0.0, -0.0, 1.0, -1.0, 0.75, -3.5e-7, 1e300,
                            std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN()};
  for (std::int32_t n = 1; n <= 70; ++n) {
    for (int trial = 0; trial < (n <= 23 ? 200 : 40); ++trial) {
      const bool specials = trial % 2 == 1;
      const std::vector<double> x = awkward(n, rng, specials);
      const std::vector<double> y = awkward(n, rng, specials);

      ASSERT_EQ(dae::blas::first_largest_offset(n, x.data()), idamax_(&n, x.data(), &one) - 1)
          << "idamax, n = " << n;
      const std::vector<double> tied = ties(n, rng);
      ASSERT_EQ(dae::blas::first_largest_offset(n, tied.data()),
                idamax_(&n, tied.data(), &one) - 1)
          << "idamax with ties, n = " << n;
      ASSERT_TRUE(same_bits(dae::blas::dot(n, x.data(), y.data()),
                            ddot_(&n, x.data(), &one, y.data(), &one)) ||
                  (std::isnan(dae::blas::dot(n, x.data(), y.data())) &&
                   std::isnan(ddot_(&n, x.data(), &one, y.data(), &one))))
          << "ddot, n = " << n;
      for (const double a : scalars) {
        std::vector<double> own = x, reference = x;
        dae::blas::scale(n, a, own.data());
        dscal_(&n, &a, reference.data(), &one);
        ASSERT_TRUE(same_bits(own, reference)) << "dscal, n = " << n << ", a = " << a;

        own = y;
        reference = y;
        dae::blas::add_scaled(n, a, x.data(), own.data());
        daxpy_(&n, &a, x.data(), &one, reference.data(), &one);
        ASSERT_TRUE(same_bits(own, reference)) << "daxpy, n = " << n << ", a = " << a;
      }
    }
  }
}

TEST(Level1, ScaleByOneLeavesASignallingNanAsItIs) {
  // The one operand on which "x := 1 x" and "nothing" differ.
  const std::uint64_t signalling = 0x7ff0000000000001u;
  double x[2];
  std::memcpy(&x[0], &signalling, sizeof(double));
  x[1] = -0.0;
  double reference[2] = {x[0], x[1]};
  dae::blas::scale(2, 1.0, x);
  const double a = 1.0;
  const std::int32_t n = 2;
  dscal_(&n, &a, reference, &one);
  EXPECT_EQ(std::memcmp(x, reference, sizeof x), 0);
  EXPECT_EQ(std::memcmp(&x[0], &signalling, sizeof(double)), 0);
}

// The dense solve as plain column sweeps over the reference daxpy, the form
// the kernel had before its back substitution carried the next element:
// the kernel must give its bits, signed zeros included.
void reference_dense_solve(const std::vector<double>& a, std::int32_t n,
                           const std::vector<std::int32_t>& pivots, std::vector<double>& b) {
  for (std::int32_t k = 1; k <= n - 1; ++k) {
    const std::int32_t l = pivots[k - 1];
    const double t = b[l - 1];
    if (l != k) {
      b[l - 1] = b[k - 1];
      b[k - 1] = t;
    }
    const std::int32_t len = n - k;
    daxpy_(&len, &t, &a[(k - 1) * n + k], &one, &b[k], &one);
  }
  for (std::int32_t k = n; k >= 1; --k) {
    b[k - 1] = b[k - 1] / a[(k - 1) * n + (k - 1)];
    const double t = -b[k - 1];
    const std::int32_t len = k - 1;
    daxpy_(&len, &t, &a[(k - 1) * n], &one, b.data(), &one);
  }
}

TEST(Level1, DenseSolveHasTheBitsOfTheColumnSweeps) {
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<int> pick(0, 5);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (std::int32_t n = 1; n <= 12; ++n) {
    for (int trial = 0; trial < 100; ++trial) {
      std::vector<double> a(static_cast<std::size_t>(n) * n);
      for (auto& e : a) {
        const int p = pick(rng);
        e = p == 0 ? 0.0 : p == 1 ? -0.0 : unit(rng);
      }
      for (std::int32_t i = 0; i < n; ++i) a[i * n + i] += 3.0;
      std::vector<double> b(static_cast<std::size_t>(n));
      for (auto& e : b) {
        const int p = pick(rng);
        e = p == 0 ? 0.0 : p == 1 ? -0.0 : unit(rng);
      }
      std::vector<std::int32_t> pivots(static_cast<std::size_t>(n));
      std::int32_t status = 0;
      dense_factor(a.data(), &n, &n, pivots.data(), &status);
      std::vector<double> expected = b;
      reference_dense_solve(a, n, pivots, expected);
      const std::int32_t transposed = 0;
      dense_solve(a.data(), &n, &n, pivots.data(), b.data(), &transposed);
      ASSERT_TRUE(same_bits(b, expected)) << "n = " << n << ", trial " << trial;
    }
  }
}

}  // namespace
#endif
