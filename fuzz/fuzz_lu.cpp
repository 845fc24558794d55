// libFuzzer target for the LU kernels: dense_factor, dense_solve,
// band_factor and band_solve on one band matrix of order up to 8 whose
// entries, bandwidths, leading dimensions, right-hand side and transposition
// flag come from the fuzz bytes.
//
// Promises checked, beyond AddressSanitizer and UndefinedBehaviorSanitizer
// on arrays of exactly the declared sizes:
//   - pivots in their range, pivots(n) = n, factor_status 0 or a step index;
//   - rows beyond n of a dense column, rows beyond 2 ML + MU + 1 of a band
//     column, and positions of the band rows that stand for no element are
//     never written;
//   - on finite data the band routines give what the dense routines give
//     for the same matrix (the arithmetic is the same, restricted to the
//     band), and a solve with factor_status = 0 has the small residual that
//     elimination with partial pivoting guarantees.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "byte_reader.h"
#include "dae/lu.h"
#include "exact_array.h"
#include "finding.h"

namespace {

using fuzz::ByteReader;
using fuzz::ExactArray;
using fuzz::require;

constexpr int max_order = 8;
const double u = std::ldexp(1.0, -53);

// A bit pattern that no kernel computes: a NaN with its own payload.
double sentinel() {
  const std::uint64_t bits = 0x7ff4dead0000beefull;
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

bool is_sentinel(double v) {
  const double s = sentinel();
  return std::memcmp(&v, &s, sizeof v) == 0;
}

// Mostly small integers and simple fractions, zero often (singular and tied
// columns), now and then extreme values.
double entry(ByteReader& in) {
  const std::uint8_t b = in.byte();
  if (b < 64) return 0.0;
  if (b < 224) return (static_cast<int>(b % 17) - 8) / 2.0;
  return in.real();
}

struct Problem {
  int32_t n = 1, ml = 0, mu = 0, leading_dim = 1, band_rows = 1, transposed = 0;
  double a[max_order][max_order] = {};  // the matrix, zero outside the band
  double b[max_order] = {};
  bool finite = true;     // every entry and b finite
  bool moderate = true;   // and of moderate size, for the residual bound
};

Problem read_problem(ByteReader& in) {
  Problem p;
  p.n = in.small(1, max_order);
  p.ml = in.small(0, p.n - 1);
  p.mu = in.small(0, p.n - 1);
  p.leading_dim = p.n + in.small(0, 2);
  p.band_rows = 2 * p.ml + p.mu + 1 + in.small(0, 2);
  const std::uint8_t t = in.byte();
  p.transposed = t < 128 ? 0 : (t < 224 ? 1 : static_cast<int32_t>(t) - 240);
  for (int j = 0; j < p.n; ++j) {
    for (int i = std::max(0, j - p.mu); i <= std::min(p.n - 1, j + p.ml); ++i) {
      p.a[i][j] = entry(in);
    }
  }
  for (int i = 0; i < p.n; ++i) p.b[i] = entry(in);
  auto note = [&p](double v) {
    if (!std::isfinite(v)) p.finite = false;
    if (v != 0.0 && (std::fabs(v) < 1e-100 || std::fabs(v) > 1e100)) p.moderate = false;
  };
  for (int i = 0; i < p.n; ++i) {
    note(p.b[i]);
    for (int j = 0; j < p.n; ++j) note(p.a[i][j]);
  }
  p.moderate = p.moderate && p.finite;
  return p;
}

bool all_finite(const ExactArray<double>& v) {
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (!std::isfinite(v[i])) return false;
  }
  return true;
}

void check_pivots(const ExactArray<int32_t>& pivots, int32_t n, int32_t reach,
                  int32_t status) {
  for (int32_t k = 1; k <= n; ++k) {
    const int32_t p = pivots[static_cast<std::size_t>(k - 1)];
    require(p >= k && p <= std::min(n, k + reach), "a pivot index out of its range");
  }
  require(pivots[static_cast<std::size_t>(n - 1)] == n, "pivots(n) is not n");
  require(status >= 0 && status <= n, "factor_status is not 0 or a step index");
}

// |b - op(A) x| against the bound of elimination with partial pivoting,
// 8 n^2 u |U| |x| (the multipliers are at most 1 in size).
void check_residual(const Problem& p, const double* x, double u_norm) {
  double x_norm = 0.0;
  for (int i = 0; i < p.n; ++i) x_norm = std::max(x_norm, std::fabs(x[i]));
  if (!std::isfinite(x_norm) || x_norm > 1e100 || !std::isfinite(u_norm) || u_norm > 1e100) return;
  const double bound = 8.0 * p.n * p.n * u * u_norm * x_norm + 1e-290;
  for (int i = 0; i < p.n; ++i) {
    long double r = p.b[i];
    for (int j = 0; j < p.n; ++j) {
      const double aij = p.transposed == 0 ? p.a[i][j] : p.a[j][i];
      r -= static_cast<long double>(aij) * x[j];
    }
    require(std::fabs(static_cast<double>(r)) <= bound, "a solve with a residual beyond the bound");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader in(data, size);
  const Problem p = read_problem(in);
  const int32_t n = p.n;
  const std::size_t un = static_cast<std::size_t>(n);
  const int32_t m = p.ml + p.mu + 1;

  // Dense storage, with sentinels in the rows beyond n.
  ExactArray<double> dense;
  dense.resize(static_cast<std::size_t>(p.leading_dim) * un, sentinel());
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) dense[static_cast<std::size_t>(j * p.leading_dim + i)] = p.a[i][j];
  }
  ExactArray<int32_t> dense_pivots;
  dense_pivots.resize(un, -1);
  int32_t dense_status = -1;
  dense_factor(dense.data(), &p.leading_dim, &n, dense_pivots.data(), &dense_status);
  check_pivots(dense_pivots, n, n, dense_status);

  // Band storage: rows ML + 1 .. 2 ML + MU + 1 hold the band; rows 1 .. ML are
  // the factorisation's; every position that stands for no element, and the
  // rows beyond 2 ML + MU + 1, hold sentinels.
  ExactArray<double> band;
  band.resize(static_cast<std::size_t>(p.band_rows) * un, sentinel());
  auto band_at = [&](int32_t row, int32_t col) -> double& {  // both from 1
    return band[static_cast<std::size_t>((col - 1) * p.band_rows + row - 1)];
  };
  auto stands_for_element = [&](int32_t row, int32_t col) {
    const int32_t i = row + col - m;  // the matrix row of band row `row`
    return row <= 2 * p.ml + p.mu + 1 && i >= 1 && i <= n;
  };
  for (int32_t col = 1; col <= n; ++col) {
    for (int32_t row = p.ml + 1; row <= 2 * p.ml + p.mu + 1; ++row) {
      if (stands_for_element(row, col)) band_at(row, col) = p.a[row + col - m - 1][col - 1];
    }
    for (int32_t row = 1; row <= p.ml; ++row) {
      // Fill-in rows: anything may be there before the factorisation.
      if (stands_for_element(row, col)) band_at(row, col) = 12345.0;
    }
  }
  ExactArray<int32_t> band_pivots;
  band_pivots.resize(un, -1);
  int32_t band_status = -1;
  band_factor(band.data(), &p.band_rows, &n, &p.ml, &p.mu, band_pivots.data(), &band_status);
  check_pivots(band_pivots, n, p.ml, band_status);

  auto sentinels_kept = [&]() {
    for (int j = 0; j < n; ++j) {
      for (int i = n; i < p.leading_dim; ++i) {
        if (!is_sentinel(dense[static_cast<std::size_t>(j * p.leading_dim + i)])) return false;
      }
    }
    for (int32_t col = 1; col <= n; ++col) {
      // Rows 1 .. ML are the factorisation's work space, written where it
      // needs; below them nothing that stands for no element is touched.
      for (int32_t row = p.ml + 1; row <= p.band_rows; ++row) {
        if (!stands_for_element(row, col) && !is_sentinel(band_at(row, col))) return false;
      }
    }
    return true;
  };
  require(sentinels_kept(), "a factorisation wrote where no element of the matrix is");

  const bool comparable = p.finite && all_finite(dense);
  if (comparable) {
    require(band_status == dense_status, "band and dense factor_status differ");
    for (int32_t k = 1; k <= n; ++k) {
      require(band_pivots[static_cast<std::size_t>(k - 1)] ==
                  dense_pivots[static_cast<std::size_t>(k - 1)],
              "band and dense pivots differ");
    }
    // U(i, j) for i <= j within the reach ML + MU of the factors, and the
    // multipliers below the diagonal.
    for (int32_t j = 1; j <= n; ++j) {
      for (int32_t i = std::max(1, j - p.ml - p.mu); i <= std::min(n, j + p.ml); ++i) {
        const double d = dense[static_cast<std::size_t>((j - 1) * p.leading_dim + i - 1)];
        const double b = band_at(i - j + m, j);
        require(d == b, "band and dense factors differ");
      }
    }
  }

  if (dense_status != 0 || band_status != 0) return 0;  // no solve with these factors

  ExactArray<double> x_dense, x_band;
  x_dense.resize(un, 0.0);
  x_band.resize(un, 0.0);
  for (std::size_t i = 0; i < un; ++i) x_dense[i] = x_band[i] = p.b[i];
  dense_solve(dense.data(), &p.leading_dim, &n, dense_pivots.data(), x_dense.data(), &p.transposed);
  band_solve(band.data(), &p.band_rows, &n, &p.ml, &p.mu, band_pivots.data(), x_band.data(),
             &p.transposed);
  require(sentinels_kept(), "a solve wrote into the matrix");

  if (comparable && all_finite(x_dense)) {
    for (std::size_t i = 0; i < un; ++i) {
      require(x_dense[i] == x_band[i], "band and dense solutions differ");
    }
  }
  if (p.moderate && comparable && all_finite(x_dense)) {
    double u_norm = 0.0;  // the largest row sum of |U|
    for (int32_t i = 1; i <= n; ++i) {
      double row = 0.0;
      for (int32_t j = i; j <= n; ++j) {
        row += std::fabs(dense[static_cast<std::size_t>((j - 1) * p.leading_dim + i - 1)]);
      }
      u_norm = std::max(u_norm, row);
    }
    check_residual(p, x_dense.data(), u_norm);
  }
  return 0;
}
