// Adaptive difference increments for the dense iteration matrix.
//
// The fixed increment sqrt(u) max(|y_i|, |h y'_i|, WT_i) is lost to rounding
// in an equation whose other terms are much larger (1 + 1e-18 is 1), and
// the quotient is then exactly 0 although the equation depends on y_i.
// Exact zeros are what such a loss leaves, so each column remembers how
// many non-zero differences it showed: a column that shows fewer is tried
// again with increments 100 times larger, up to the error weight (which the
// increment_floor extension always uses, and which is too large for
// components much smaller than their weight).  The factor that was needed
// is kept for the next matrix, where a 100 times smaller one is tried first
// and kept when it loses nothing, so the increment returns to the fixed one
// once rounding no longer eats it.  On the first matrix of a problem a
// column with zeros is probed once at the weight to learn how many
// differences it has.  A perturbed point that the residual refuses
// (IRES = -1: outside the model's domain) is tried with the opposite sign,
// then with smaller increments, before the matrix is given up; a difference
// that is not finite counts as an increment too large.

#include "core/adaptive_differences.h"

#include <algorithm>
#include <cmath>

namespace dae {
namespace {

constexpr double factor_step = 100.0;
constexpr double shrink_on_refusal = 1.0 / 16.0;
constexpr int refusal_retries = 4;

struct Column {
  std::int32_t n;
  std::int32_t i;  // 0-based
  const double* t;
  double* y;
  double* yprime;
  const double* delta;
  double jac_coef;
  double* g;
  double* quotients;  // column i of the matrix
  dae_residual_fn residual;
  std::int32_t* ires;
  double* user_reals;
  std::int32_t* user_ints;

  // The column's quotients for the increment `del` (a change Y(i) actually
  // undergoes), and the number of non-zero ones; -1 when the residual
  // refused the point or a quotient is not finite.  Y and YPRIME are
  // restored afterwards unless the residual asked to stop.
  std::int32_t evaluate(double del) const {
    const double y_saved = y[i];
    const double yprime_saved = yprime[i];
    y[i] = y_saved + del;
    yprime[i] = yprime_saved + jac_coef * del;
    *ires = 0;
    residual(t, y, yprime, g, ires, user_reals, user_ints);
    if (*ires < -1) return -1;  // the caller sees the perturbed component
    y[i] = y_saved;
    yprime[i] = yprime_saved;
    if (*ires < 0) return -1;
    const double r = 1.0 / del;
    std::int32_t nonzero = 0;
    for (std::int32_t l = 0; l < n; ++l) {
      const double q = (g[l] - delta[l]) * r;
      if (!std::isfinite(q)) return -1;
      quotients[l] = q;
      if (q != 0.0) ++nonzero;
    }
    return nonzero;
  }
};

// `size` with the sign of `sign`, as the change Y(i) undergoes.
double increment(double y, double size, double sign) {
  const double del = sign >= 0.0 ? size : -size;
  return (y + del) - y;
}

}  // namespace

void adaptive_dense_differences(std::int32_t n, const double* t, double* y, double* yprime,
                                const double* delta, double jac_coef, double h,
                                const double* wt, double* g, double* dense,
                                dae_residual_fn residual, std::int32_t* ires, double u,
                                double* user_reals, std::int32_t* user_ints,
                                AdaptiveColumns columns) {
  const double s = std::sqrt(u);
  for (std::int32_t i = 0; i < n; ++i) {
    Column c{n,        i,     t,    y,          yprime,     delta,     jac_coef, g,
             dense + static_cast<std::ptrdiff_t>(i) * n, residual, ires, user_reals, user_ints};
    const double hyp = h * yprime[i];
    const double sign = hyp >= 0.0 ? 1.0 : -1.0;
    const double scale = std::max(std::fabs(y[i]), std::fabs(hyp));
    const double base = s * std::max(scale, std::fabs(wt[i]));  // the fixed increment
    const double largest = std::max(s * scale, std::fabs(wt[i]));
    const double max_factor = std::max(1.0, largest / base);

    // A try at factor f, with the opposite sign and smaller increments when
    // the residual refuses it; the count of non-zero quotients, or -1.
    auto attempt = [&](double f) -> std::int32_t {
      double size = f * base;
      for (int k = 0; k <= refusal_retries; ++k) {
        for (const double sg : {sign, -sign}) {
          const double del = increment(y[i], size, sg);
          if (del == 0.0) continue;
          const std::int32_t count = c.evaluate(del);
          if (count >= 0 || *ires < -1) return count;
        }
        size *= shrink_on_refusal;
      }
      return -1;
    };

    double& factor = columns.factors[i];
    double& expected = columns.nonzero_counts[i];
    const bool first = factor == 0.0;
    double f = first ? 1.0 : std::min(factor, max_factor);

    std::int32_t count = -1;
    // A raised factor is lowered again when the smaller increment loses
    // nothing.
    if (!first && f > 1.0) {
      const double lower = std::max(1.0, f / factor_step);
      count = attempt(lower);
      if (*ires < -1) return;
      if (count >= 0 && count >= expected) f = lower;
      else count = -1;
    }
    if (count < 0) {
      count = attempt(f);
      if (*ires < -1) return;
      if (count < 0) {
        *ires = -1;
        return;
      }
    }

    if (first && count < n && max_factor > f) {
      // What the column depends on, seen with the largest increment.
      const std::int32_t probed = attempt(max_factor);
      if (*ires < -1) return;
      expected = std::max<double>(count, probed);
      // The probe overwrote the column: form it again below if needed.
      if (probed > count) count = -1;
      else count = attempt(f);
      if (*ires < -1) return;
    }

    // Fewer non-zero differences than the column has: the increment was
    // lost; raise it until nothing is lost or it reaches the weight.
    while ((count < 0 || count < expected) && f < max_factor) {
      f = std::min(max_factor, f * factor_step);
      count = attempt(f);
      if (*ires < -1) return;
    }
    if (count < 0) {
      *ires = -1;
      return;
    }
    *ires = 0;
    factor = f;
    expected = count;
  }
}

}  // namespace dae
