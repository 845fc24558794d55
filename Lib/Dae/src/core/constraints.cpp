// Sign constraints per component and the error norm without the algebraic
// components (core/constraints.h).
#include "core/constraints.h"

#include <algorithm>
#include <cmath>

namespace dae {

// Splits each component of y into the part that breaks its sign constraint, zero where it holds,
// and measures vectors by a weighted root-mean-square without the flagged algebraic components.
// The parts go to the caller's array; the return value reports strict violations only. The
// functions share no state.
bool constraint_parts(const std::int32_t* constraints, std::int32_t neq, const double* y,
                      bool skip_nonnegative, double* part) {
  bool strict_violated = false;
  for (std::int32_t i = 0; i < neq; ++i) {
    double p = 0.0;
    switch (constraints[i]) {
      case constraint_nonnegative:
        if (!skip_nonnegative) p = std::min(y[i], 0.0);
        break;
      case constraint_nonpositive:
        p = std::max(y[i], 0.0);
        break;
      case constraint_positive:
        // The negated test also catches NaN. At y = 0 the part is 0, so only the returned flag
        // shows the violation.
        if (!(y[i] > 0.0)) {
          p = y[i];
          strict_violated = true;
        }
        break;
      case constraint_negative:
        if (!(y[i] < 0.0)) {
          p = y[i];
          strict_violated = true;
        }
        break;
      default:
        break;
    }
    part[i] = p;
  }
  return strict_violated;
}

bool any_constraint(const std::int32_t* constraints, std::int32_t neq, bool skip_nonnegative) {
  if (constraints == nullptr) return false;
  for (std::int32_t i = 0; i < neq; ++i) {
    const std::int32_t c = constraints[i];
    if (c != constraint_none && !(skip_nonnegative && c == constraint_nonnegative)) return true;
  }
  return false;
}

double norm_without_algebraic(std::int32_t neq, const double* v, const double* wt,
                              const std::int32_t* algebraic) {
  // As the integrator's norm: scaled by the largest quotient first, a NaN
  // quotient making the norm NaN.
  double m = 0.0;
  // A NaN fails q > m and leaves m unchanged, hence a separate flag.
  bool nan_seen = false;
  for (std::int32_t i = 0; i < neq; ++i) {
    if (algebraic[i] != 0) continue;
    const double q = std::fabs(v[i] / wt[i]);
    if (q > m) m = q;
    nan_seen |= std::isnan(q);
  }
  if (nan_seen) return std::nan("");
  if (m == 0.0) return 0.0;
  double s = 0.0;
  for (std::int32_t i = 0; i < neq; ++i) {
    if (algebraic[i] != 0) continue;
    const double scaled = (v[i] / wt[i]) / m;
    s = scaled * scaled + s;
  }
  // Skipped components still count in neq: quotients 3 and 4 with neq = 3 give sqrt(1.5625 / 3) *
  // 4, about 2.89.
  return std::sqrt(s / static_cast<double>(neq)) * m;
}

}  // namespace dae
