// Error weights, the weighted root-mean-square norm and the unit roundoff.
// Each is a pure function of its arguments; user_reals and user_ints are
// accepted only so that the argument lists match the integrator's other
// routines.

#include <cmath>

#include "core/routines.h"

namespace {

// Vectors are counted from 1 as the documentation counts them.
inline double at(const double* v, int32_t i) { return v[i - 1]; }
inline double& at(double* v, int32_t i) { return v[i - 1]; }

}  // namespace

extern "C" void dae_weights(const int32_t* neq, const int32_t* info2,
                            const double* rtol, const double* atol,
                            const double* v, double* wt, double* /*user_reals*/,
                            int32_t* /*user_ints*/) {
  // Scalar tolerances: only the first element of RTOL and ATOL is read.
  double r = at(rtol, 1);
  double a = at(atol, 1);
  for (int32_t i = 1; i <= *neq; ++i) {
    if (*info2 != 0) {
      r = at(rtol, i);
      a = at(atol, i);
    }
    at(wt, i) = std::fabs(at(v, i)) * r + a;
  }
}

extern "C" double dae_norm(const int32_t* neq, const double* v,
                           const double* wt, double* /*user_reals*/,
                           int32_t* /*user_ints*/) {
  // Scaling by the largest element first keeps the squares from
  // overflowing or underflowing.
  // A NaN quotient becomes the maximum and stays it, so that the norm of a
  // vector with a NaN is NaN and no test on it can pass.
  double m = 0.0;
  for (int32_t i = 1; i <= *neq; ++i) {
    const double q = std::fabs(at(v, i) / at(wt, i));
    if (q > m || std::isnan(q)) m = q;
  }
  if (m == 0.0) return 0.0;  // a zero vector: nothing to divide by
  double s = 0.0;
  for (int32_t i = 1; i <= *neq; ++i) {
    const double scaled = (at(v, i) / at(wt, i)) / m;
    s = scaled * scaled + s;
  }
  return std::sqrt(s / static_cast<double>(*neq)) * m;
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
