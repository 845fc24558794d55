// The weighted root-mean-square norm of the Krylov routines,
// sqrt(sum (v(i) / wt(i))^2 / n), scaled by the largest quotient so that
// no square overflows or underflows.
#pragma once

#include <cmath>
#include <cstdint>

namespace dae::krylov {

inline double weighted_rms(int32_t n, const double* v, const double* wt) {
  double m = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    const double q = std::fabs(v[i] / wt[i]);
    if (q > m || std::isnan(q)) m = q;
  }
  if (m == 0.0 || !std::isfinite(m)) return m;
  double s = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    const double q = (v[i] / wt[i]) / m;
    s += q * q;
  }
  return std::sqrt(s / static_cast<double>(n)) * m;
}

// The callbacks' ier, or the residual's ires, as the Krylov routines pass
// it on: 0, > 0 recoverable, < 0 the end.
inline int residual_code(int32_t ires) { return ires == 0 ? 0 : (ires == -1 ? 1 : -1); }

}  // namespace dae::krylov
