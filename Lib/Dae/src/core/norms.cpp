// Error weights, the weighted root-mean-square norm and the unit roundoff.
// Each is a pure function of its arguments; user_reals and user_ints are
// accepted only so that the argument lists match the integrator's other
// routines.

#include <algorithm>
#include <cmath>

#include "common/one_based.h"
#include "core/routines.h"

namespace {

// Quotients are formed this many at a time into a small local array, so that
// the compiler can issue the divisions, which dominate the norm's cost, two
// or four to a vector instruction; each is still one IEEE division.
constexpr int32_t quotient_block = 16;

// The largest |v(i)/WT(i)|, i = 1 .. n.  A NaN quotient becomes the maximum
// and stays it (the last one in order, when there are several), so that the
// norm of a vector with a NaN is NaN and no test on it can pass.
double largest_quotient(int32_t n, dae::Vector1<const double> v, dae::Vector1<const double> wt) {
  double m = 0.0;
  bool nan_seen = false;
  double q[quotient_block];
  for (int32_t first = 1; first <= n; first += quotient_block) {
    const int32_t count = std::min(quotient_block, n - first + 1);
    for (int32_t j = 0; j < count; ++j) q[j] = std::fabs(v(first + j) / wt(first + j));
    for (int32_t j = 0; j < count; ++j) {
      if (q[j] > m) m = q[j];
      nan_seen |= std::isnan(q[j]);
    }
  }
  if (!nan_seen) return m;
  // Rare: go over the quotients again for the last NaN.
  for (int32_t i = 1; i <= n; ++i) {
    const double quotient = std::fabs(v(i) / wt(i));
    if (std::isnan(quotient)) m = quotient;
  }
  return m;
}

}  // namespace

extern "C" void dae_weights(const int32_t* neq, const int32_t* info2,
                            const double* rtol, const double* atol,
                            const double* v, double* wt, double* /*user_reals*/,
                            int32_t* /*user_ints*/) {
  const dae::Vector1<const double> rtols(rtol), atols(atol), values(v);
  const dae::Vector1<double> weights(wt);
  // Scalar tolerances: only the first element of RTOL and ATOL is read.
  double r = rtols(1);
  double a = atols(1);
  for (int32_t i = 1; i <= *neq; ++i) {
    if (*info2 != 0) {
      r = rtols(i);
      a = atols(i);
    }
    weights(i) = std::fabs(values(i)) * r + a;
  }
}

extern "C" double dae_norm(const int32_t* neq, const double* v,
                           const double* wt, double* /*user_reals*/,
                           int32_t* /*user_ints*/) {
  const int32_t n = *neq;
  const dae::Vector1<const double> values(v), weights(wt);
  // Scaling by the largest element first keeps the squares from
  // overflowing or underflowing.
  const double m = largest_quotient(n, values, weights);
  if (m == 0.0) return 0.0;  // a zero vector: nothing to divide by
  double s = 0.0;
  for (int32_t i = 1; i <= n; ++i) {
    const double scaled = (values(i) / weights(i)) / m;
    s = scaled * scaled + s;
  }
  return std::sqrt(s / static_cast<double>(n)) * m;
}

extern "C" double dae_unit_roundoff(void) {
  // Halve until 1 + u rounds back to 1.  The sum is stored through a
  // volatile so that it is rounded to double even where the compiler
  // would otherwise keep it in a wider register.
  double u = 1.0;
  volatile double s;
  do {
    u = u * 0.5;
    s = u + 1.0;
  } while (s != 1.0);
  return 2.0 * u;
}
