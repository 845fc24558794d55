#include "gauss.h"

#include <cmath>

namespace {

constexpr int16_t singular = -1;
constexpr int16_t pivoting_needed = -2;

// Stored row whose remaining coefficients have the largest scaled pivot
// candidate, as a position in ind; the first of equal ratios wins.  A row
// whose remaining coefficients are all zero can never be the pivot row: it
// is passed over instead of forming the undefined ratio 0/0.
int16_t pivot_position(int16_t n, int16_t nt, const double* a, const int16_t* ind, int16_t k) {
  double max = 0.0;
  int16_t p = k;
  for (int16_t i = k; i < n; ++i) {
    const double* row = a + ind[i] * nt;
    double s = 0.0;
    for (int16_t j = k; j < n; ++j) s = s + std::fabs(row[j]);
    if (s == 0.0) continue;
    const double q = std::fabs(row[k]) / s;
    if (q > max) {
      max = q;
      p = i;
    }
  }
  return p;
}

}  // namespace

extern "C" int16_t Gauss_linear(int16_t n, int16_t ns, double* a, double* det, int16_t* ind,
                                int16_t piv) {
  const int16_t nt = static_cast<int16_t>(n + ns);
  // Element c of the row that serves as equation i.
  auto at = [a, ind, nt](int16_t i, int16_t c) -> double& { return a[ind[i] * nt + c]; };
  const int16_t zero_pivot = piv == 1 ? singular : pivoting_needed;

  *det = 1.0;
  for (int16_t i = 0; i < n; ++i) ind[i] = i;

  for (int16_t k = 0; k < n - 1; ++k) {
    if (piv == 1) {
      const int16_t p = pivot_position(n, nt, a, ind, k);
      if (p != k) {
        *det = -*det;
        const int16_t iaux = ind[p];
        ind[p] = ind[k];
        ind[k] = iaux;
      }
    }
    if (at(k, k) == 0.0) {
      *det = 0.0;
      return zero_pivot;
    }
    *det = *det * at(k, k);
    // The multiplier takes the place of the element it eliminates.
    for (int16_t i = static_cast<int16_t>(k + 1); i < n; ++i) {
      at(i, k) = at(i, k) / at(k, k);
      for (int16_t j = static_cast<int16_t>(k + 1); j < n; ++j) at(i, j) = at(i, j) - at(i, k) * at(k, j);
    }
  }

  if (at(static_cast<int16_t>(n - 1), static_cast<int16_t>(n - 1)) == 0.0) {
    *det = 0.0;
    return zero_pivot;
  }
  *det = *det * at(static_cast<int16_t>(n - 1), static_cast<int16_t>(n - 1));

  for (int16_t r = 0; r < ns; ++r) {
    const int16_t c = static_cast<int16_t>(n + r);
    // L y = P b, L with unit diagonal.
    for (int16_t i = 0; i < n; ++i)
      for (int16_t j = 0; j < i; ++j) at(i, c) = at(i, c) - at(i, j) * at(j, c);
    // U x = y.
    for (int16_t i = static_cast<int16_t>(n - 1); i >= 0; --i) {
      for (int16_t j = static_cast<int16_t>(i + 1); j < n; ++j) at(i, c) = at(i, c) - at(i, j) * at(j, c);
      at(i, c) = at(i, c) / at(i, i);
    }
  }
  return 0;
}
