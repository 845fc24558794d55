#include "gaussinv.h"

namespace {

constexpr int16_t zero_pivot = -1;

}  // namespace

extern "C" int16_t Gauss_inverse(int16_t n, double* a, double* det) {
  const int16_t nt = static_cast<int16_t>(2 * n);
  auto at = [a, nt](int16_t i, int c) -> double& { return a[i * nt + c]; };

  for (int16_t i = 0; i < n; ++i)
    for (int16_t j = 0; j < n; ++j) at(i, n + j) = i == j ? 1.0 : 0.0;

  *det = 1.0;
  for (int16_t k = 0; k < n; ++k) {
    if (at(k, k) == 0.0) {
      *det = 0.0;
      return zero_pivot;
    }
    *det = *det * at(k, k);
    // The pivot row stays unscaled until every step is done; the multiplier
    // takes the place of the element it eliminates.
    for (int16_t i = 0; i < n; ++i) {
      if (i == k) continue;
      at(i, k) = at(i, k) / at(k, k);
      for (int16_t j = static_cast<int16_t>(k + 1); j < nt; ++j) at(i, j) = at(i, j) - at(i, k) * at(k, j);
    }
  }

  for (int16_t i = 0; i < n; ++i)
    for (int16_t j = n; j < nt; ++j) at(i, j) = at(i, j) / at(i, i);
  return 0;
}
