// The tridiagonal path of the band kernels against the general path, bit
// for bit: the whole band array (fill-in rows and untouched rows included),
// the pivots, the status and the solutions, on matrices that exercise every
// branch: interchanges or none, exact-zero pivots, zeros in the pivot row
// (a skipped update must leave a -0.0 alone), ties in magnitude, signed
// zeros and infinities.

#include <gtest/gtest.h>

#include <cstdint>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "dae/lu.h"
#include "lu/band_paths.h"

namespace {

using dae::lu::BandShape;

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

double draw(std::mt19937_64& rng) {
  std::uniform_int_distribution<int> pick(0, 19);
  std::uniform_real_distribution<double> unit(-2.0, 2.0);
  switch (pick(rng)) {
    case 0: return 0.0;
    case 1: return -0.0;
    case 2: return 1.0;   // ties in magnitude with the next
    case 3: return -1.0;
    case 4: return std::numeric_limits<double>::infinity();
    default: return unit(rng);
  }
}

TEST(BandPaths, TridiagonalPathHasTheGeneralPathsBits) {
  std::mt19937_64 rng(1225);
  for (const std::int32_t extra_rows : {0, 1}) {
    for (std::int32_t n = 3; n <= 12; ++n) {
      for (int trial = 0; trial < 400; ++trial) {
        const BandShape shape{4 + extra_rows, n, 1, 1};
        std::vector<double> band(static_cast<std::size_t>(shape.band_rows) * n);
        for (auto& e : band) e = draw(rng);  // the fill-in rows too: they must be cleared
        std::vector<double> general = band;
        std::vector<std::int32_t> pivots_t(n, -1), pivots_g(n, -1);
        std::int32_t status_t = -1, status_g = -1;
        dae::lu::band_factor_tridiagonal(band.data(), shape, pivots_t.data(), &status_t);
        dae::lu::band_factor_general(general.data(), shape, pivots_g.data(), &status_g);
        ASSERT_TRUE(same_bits(band, general)) << "n = " << n << ", trial " << trial;
        ASSERT_EQ(pivots_t, pivots_g) << "n = " << n << ", trial " << trial;
        ASSERT_EQ(status_t, status_g) << "n = " << n << ", trial " << trial;

        std::vector<double> rhs(static_cast<std::size_t>(n));
        for (auto& e : rhs) e = draw(rng);
        std::vector<double> x_g = rhs;
        dae::lu::band_solve_tridiagonal(band.data(), shape, pivots_t.data(), rhs.data());
        dae::lu::band_solve_general(general.data(), shape, pivots_g.data(), x_g.data(), false);
        // NaNs (from infinities) must agree in place; which of two NaNs an
        // addition passes on (their signs differ after a negation) follows
        // the operand order the compiler picks, so only there any NaN
        // matches any NaN.
        for (std::int32_t i = 0; i < n; ++i) {
          if (std::isnan(rhs[i]) && std::isnan(x_g[i])) rhs[i] = x_g[i];
        }
        ASSERT_TRUE(same_bits(rhs, x_g)) << "solve, n = " << n << ", trial " << trial;
      }
    }
  }
}

}  // namespace

namespace {

// band_factor and band_solve, which take their fixed-width paths for these
// widths, against the general path, bit for bit, both ways of solving; the
// orders reach from below the band's width (no whole step) to several
// times it.
TEST(BandPaths, FixedWidthPathsHaveTheGeneralPathsBits) {
  struct Widths {
    std::int32_t ml, mu;
  };
  std::mt19937_64 rng(2512);
  for (const Widths w : {Widths{2, 2}, Widths{3, 3}, Widths{4, 4}, Widths{5, 5}, Widths{2, 3},
                         Widths{3, 2}, Widths{1, 2}}) {
    for (const std::int32_t extra_rows : {0, 2}) {
      for (std::int32_t n = 1; n <= 24; ++n) {
        for (int trial = 0; trial < 150; ++trial) {
          const BandShape shape{2 * w.ml + w.mu + 1 + extra_rows, n, w.ml, w.mu};
          std::vector<double> band(static_cast<std::size_t>(shape.band_rows) * n);
          for (auto& e : band) e = draw(rng);
          std::vector<double> general = band;
          std::vector<std::int32_t> pivots(n, -1), pivots_g(n, -1);
          std::int32_t status = -1, status_g = -1;
          band_factor(band.data(), &shape.band_rows, &shape.n, &shape.ml, &shape.mu,
                      pivots.data(), &status);
          dae::lu::band_factor_general(general.data(), shape, pivots_g.data(), &status_g);
          const auto where = [&] {
            return "ML = " + std::to_string(w.ml) + ", MU = " + std::to_string(w.mu) +
                   ", n = " + std::to_string(n) + ", trial " + std::to_string(trial);
          };
          ASSERT_TRUE(same_bits(band, general)) << where();
          ASSERT_EQ(pivots, pivots_g) << where();
          ASSERT_EQ(status, status_g) << where();

          for (const std::int32_t transposed : {0, 1}) {
            std::vector<double> rhs(static_cast<std::size_t>(n));
            for (auto& e : rhs) e = draw(rng);
            std::vector<double> x_g = rhs;
            band_solve(band.data(), &shape.band_rows, &shape.n, &shape.ml, &shape.mu,
                       pivots.data(), rhs.data(), &transposed);
            dae::lu::band_solve_general(general.data(), shape, pivots_g.data(), x_g.data(),
                                        transposed != 0);
            // As above: where two NaNs meet, any NaN matches any NaN.
            for (std::int32_t i = 0; i < n; ++i) {
              if (std::isnan(rhs[i]) && std::isnan(x_g[i])) rhs[i] = x_g[i];
            }
            ASSERT_TRUE(same_bits(rhs, x_g)) << "solve " << transposed << ", " << where();
          }
        }
      }
    }
  }
}

}  // namespace
