/*
 * Factors the three bands in place, then takes each right-hand side forward through the stored
 * multipliers and back through the pivots.
 */
#include "thomas.h"

namespace {

constexpr int16_t zero_diagonal = -1;

constexpr int16_t sub = 0;
constexpr int16_t diag = 1;
constexpr int16_t super = 2;
constexpr int16_t first_rhs = 3;

}  // namespace

extern "C" int16_t Thomas(int16_t n, int16_t ns, double* a) {
  const int16_t nt = static_cast<int16_t>(ns + first_rhs);
  auto at = [a, nt](int i, int16_t c) -> double& { return a[i * nt + c]; };

  // Every row but the last is checked before any right-hand side is touched.
  for (int16_t i = 0; i < n - 1; ++i) {
    if (at(i, diag) == 0.0) return zero_diagonal;
    // The multiplier replaces the sub-diagonal because the forward sweep reads it later; with rows
    // (0, 2, 1) and (1, 2, 1) it is 0.5 and the next pivot 1.5.
    at(i + 1, sub) = at(i + 1, sub) / at(i, diag);
    at(i + 1, diag) = at(i + 1, diag) - at(i + 1, sub) * at(i, super);
  }

  const int16_t last = static_cast<int16_t>(n - 1);
  for (int16_t j = 0; j < ns; ++j) {
    const int16_t c = static_cast<int16_t>(first_rhs + j);
    for (int16_t i = 1; i < n; ++i) at(i, c) = at(i, c) - at(i - 1, c) * at(i, sub);
    // The elimination loop stops short of this pivot, so it is tested here, after column c has
    // been swept.
    if (at(last, diag) == 0.0) return zero_diagonal;
    at(last, c) = at(last, c) / at(last, diag);
    for (int16_t i = static_cast<int16_t>(n - 2); i >= 0; --i)
      at(i, c) = (at(i, c) - at(i + 1, c) * at(i, super)) / at(i, diag);
  }
  return 0;
}
