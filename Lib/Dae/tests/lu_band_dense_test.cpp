// The band routines are the dense elimination restricted to the band: on
// random band matrices they must give the dense routines' pivots, status,
// factors and solutions value for value, and small residuals.

#include "dae/lu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

constexpr double kSentinel = 12345.0;

// Random band matrices: real entries in (-1, 1), or small integers, which
// give tied pivot candidates and exactly zero pivots.
enum class Entries { Real, SmallInteger };

struct Comparison {
  int32_t n, ml, mu;
  int32_t rows;  // band rows, one more than needed
  int32_t m;
  std::vector<double> dense;  // n x n, leading dimension n
  std::vector<double> band;
  std::vector<int32_t> dense_pivots, band_pivots;
  int32_t dense_status = -1, band_status = -1;

  Comparison(int32_t order, int32_t lower, int32_t upper)
      : n(order), ml(lower), mu(upper), rows(2 * lower + upper + 2),
        m(lower + upper + 1), dense(static_cast<size_t>(order) * order, 0.0),
        band(static_cast<size_t>(order) * rows,
             std::numeric_limits<double>::quiet_NaN()),
        dense_pivots(order, -1), band_pivots(order, -1) {}

  double& full(int32_t i, int32_t j) { return dense[(j - 1) * n + (i - 1)]; }
  double& raw(int32_t r, int32_t j) { return band[(j - 1) * rows + (r - 1)]; }
  bool inside(int32_t r, int32_t j) const {
    const int32_t i = r + j - m;
    return i >= 1 && i <= n;
  }

  // Band elements random, everything else zero in full storage.  In band
  // storage the fill-in rows inside the matrix start as a sentinel (they
  // must be cleared before use), positions outside the matrix as NaN (they
  // must never be read) and the spare last row as a sentinel (never touched).
  void fill(std::mt19937& generator, Entries kind) {
    std::uniform_real_distribution<double> real(-1.0, 1.0);
    std::uniform_int_distribution<int> integer(-2, 2);
    for (int32_t j = 1; j <= n; ++j) {
      for (int32_t r = 1; r <= ml; ++r)
        if (inside(r, j)) raw(r, j) = kSentinel;
      for (int32_t i = std::max(1, j - mu); i <= std::min(n, j + ml); ++i) {
        const double v =
            kind == Entries::Real ? real(generator) : integer(generator);
        full(i, j) = v;
        raw(i - j + m, j) = v;
      }
      raw(rows, j) = kSentinel;
    }
  }

  void factor() {
    dense_factor(dense.data(), &n, &n, dense_pivots.data(), &dense_status);
    band_factor(band.data(), &rows, &n, &ml, &mu, band_pivots.data(),
                &band_status);
  }

  // The factors agree inside the band; outside it the dense factors are
  // exactly zero.
  void expect_same_factors() {
    for (int32_t j = 1; j <= n; ++j) {
      for (int32_t i = 1; i <= n; ++i) {
        const int32_t r = i - j + m;
        const bool stored = i <= j ? r >= 1 : i - j <= ml;
        if (stored) {
          EXPECT_EQ(raw(r, j), full(i, j)) << "(" << i << ", " << j << ")";
        } else {
          EXPECT_EQ(full(i, j), 0.0) << "(" << i << ", " << j << ")";
        }
      }
      // Outside the matrix: never touched, except that the clearing of the
      // fill-in rows of the last column may reach above row 1.
      for (int32_t r = 1; r < rows; ++r) {
        if (!inside(r, j)) {
          EXPECT_TRUE(std::isnan(raw(r, j)) || (j == n && raw(r, j) == 0.0))
              << "row " << r << " column " << j;
        }
      }
      EXPECT_EQ(raw(rows, j), kSentinel) << "column " << j;
    }
  }

  std::vector<double> dense_solution(std::vector<double> b, int32_t transposed) {
    dense_solve(dense.data(), &n, &n, dense_pivots.data(), b.data(), &transposed);
    return b;
  }
  std::vector<double> band_solution(std::vector<double> b, int32_t transposed) {
    band_solve(band.data(), &rows, &n, &ml, &mu, band_pivots.data(), b.data(),
               &transposed);
    return b;
  }
};

double max_abs(const std::vector<double>& v) {
  double norm = 0.0;
  for (double x : v) norm = std::max(norm, std::fabs(x));
  return norm;
}

TEST(BandAgainstDense, SameFactorsAndSolutionsOnRandomBandMatrices) {
  std::mt19937 generator(7771);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  const double eps = std::numeric_limits<double>::epsilon();
  int interchanges = 0;
  int singular = 0;

  for (Entries kind : {Entries::Real, Entries::SmallInteger}) {
    for (int32_t n : {1, 2, 3, 5, 8, 13}) {
      for (int32_t ml = 0; ml < n; ++ml) {
        for (int32_t mu = 0; mu < n; ++mu) {
          SCOPED_TRACE(testing::Message()
                       << (kind == Entries::Real ? "real" : "integer")
                       << " n = " << n << " ML = " << ml << " MU = " << mu);
          Comparison c(n, ml, mu);
          c.fill(generator, kind);
          const std::vector<double> a = c.dense;  // A before factoring
          c.factor();

          EXPECT_EQ(c.band_status, c.dense_status);
          EXPECT_EQ(c.band_pivots, c.dense_pivots);
          c.expect_same_factors();
          for (int32_t k = 1; k <= n; ++k)
            if (c.dense_pivots[k - 1] != k) ++interchanges;
          if (c.dense_status != 0) {
            ++singular;
            continue;
          }

          std::vector<double> b(n);
          for (double& v : b) v = value(generator);
          for (int32_t transposed : {0, 1}) {
            const std::vector<double> x = c.band_solution(b, transposed);
            EXPECT_EQ(x, c.dense_solution(b, transposed))
                << "transposed = " << transposed;

            double residual = 0.0, norm_a = 0.0;
            for (int32_t i = 1; i <= n; ++i) {
              double ax = 0.0, row_sum = 0.0;
              for (int32_t j = 1; j <= n; ++j) {
                const double aij = transposed ? a[(i - 1) * n + (j - 1)]
                                              : a[(j - 1) * n + (i - 1)];
                ax += aij * x[j - 1];
                row_sum += std::fabs(aij);
              }
              residual = std::max(residual, std::fabs(ax - b[i - 1]));
              norm_a = std::max(norm_a, row_sum);
            }
            EXPECT_LE(residual, 1e3 * eps * norm_a * max_abs(x))
                << "transposed = " << transposed;
          }
        }
      }
    }
  }
  // The random cases do reach the interchange and the zero-pivot paths.
  EXPECT_GT(interchanges, 0);
  EXPECT_GT(singular, 0);
}

}  // namespace
