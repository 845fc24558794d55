// The iteration matrix PD = dG/dY + jac_coef * dG/dYPRIME: formed by the
// user's Jacobian or by finite differences of the residual, in dense or band
// storage, and factored in place; and the solve with its factors.  The
// matrix, its factors and the pivots live in the caller's workspace.

#include <algorithm>
#include <cmath>

#include "dae/lu.h"
#include "core/routines.h"

namespace {

// Every position below is counted from 1, as the workspace tables count
// them; these helpers are the only place that turns one into an index.
inline double at(const double* v, int64_t p) { return v[p - 1]; }
inline double& at(double* v, int64_t p) { return v[p - 1]; }
inline int32_t iwork_at(const int32_t* iwork, int32_t p) { return iwork[p - 1]; }
inline int32_t* pivots_of(int32_t* iwork) { return &iwork[DAE_IWORK_PIVOTS - 1]; }
inline const int32_t* pivots_of(const int32_t* iwork) {
  return &iwork[DAE_IWORK_PIVOTS - 1];
}
// PD(i, j) in dense storage of order n.
inline int64_t dense_pos(int32_t n, int32_t i, int32_t j) {
  return (static_cast<int64_t>(j) - 1) * n + i;
}
// PD(i, j) in band storage with band_rows rows per column.
inline int64_t band_pos(int32_t band_rows, int32_t ml, int32_t mu, int32_t i,
                        int32_t j) {
  return (static_cast<int64_t>(j) - 1) * band_rows + (i - j + ml + mu + 1);
}

// The increment for differencing column i: proportional to the size of the
// component, in the direction of the step, and adjusted so that it is
// exactly the change that the stored Y(i) undergoes.
double increment(double y, double yprime, double wt, double h, double s) {
  const double hyp = h * yprime;
  double del = s * std::max(std::max(std::fabs(y), std::fabs(hyp)), std::fabs(wt));
  del = hyp >= 0.0 ? std::fabs(del) : -std::fabs(del);
  del = (y + del) - y;
  return del;
}

void zero_area(double* iter_matrix, int64_t size) {
  for (int64_t p = 1; p <= size; ++p) at(iter_matrix, p) = 0.0;
}

}  // namespace

extern "C" void dae_iteration_matrix(
    const int32_t* neq, const double* t, double* y, double* yprime,
    const double* delta, const double* jac_coef, const double* h,
    int32_t* factor_status, const double* wt, double* error_acc,
    double* iter_matrix, int32_t* iwork, dae_residual_fn residual,
    int32_t* ires, const double* u, dae_jacobian_fn jacobian,
    double* user_reals, int32_t* user_ints, const int32_t* save_start) {
  const int32_t n = *neq;
  const int32_t matrix_type = iwork_at(iwork, DAE_IWORK_MATRIX_TYPE);
  const bool banded =
      matrix_type == DAE_MATRIX_BAND_USER || matrix_type == DAE_MATRIX_BAND_DIFFERENCES;
  // ML and MU mean something only for a banded matrix; the first call has
  // checked them then, and the band's area fits in LRW, so its row count
  // fits in 32 bits.
  const int32_t ml = banded ? iwork_at(iwork, DAE_IWORK_ML) : 0;
  const int32_t mu = banded ? iwork_at(iwork, DAE_IWORK_MU) : 0;
  const int32_t band_rows = banded ? static_cast<int32_t>(2 * int64_t{ml} + mu + 1) : 0;
  int32_t* pivots = pivots_of(iwork);
  *factor_status = 0;

  switch (matrix_type) {
    case DAE_MATRIX_NONE:
      return;

    case DAE_MATRIX_BAND_USER:
      zero_area(iter_matrix, static_cast<int64_t>(band_rows) * n);
      jacobian(t, y, yprime, iter_matrix, jac_coef, user_reals, user_ints);
      break;

    case DAE_MATRIX_DENSE_DIFFERENCES: {
      const double s = std::sqrt(*u);
      for (int32_t i = 1; i <= n; ++i) {
        const double del = increment(at(y, i), at(yprime, i), at(wt, i), *h, s);
        const double y_saved = at(y, i);
        const double yprime_saved = at(yprime, i);
        at(y, i) = at(y, i) + del;
        at(yprime, i) = at(yprime, i) + *jac_coef * del;
        *ires = 0;  // every evaluation starts from 0, whatever the last one left
        residual(t, y, yprime, error_acc, ires, user_reals, user_ints);
        if (*ires < 0) return;  // the caller sees the perturbed component i
        const double r = 1.0 / del;
        for (int32_t l = 1; l <= n; ++l) {
          at(iter_matrix, dense_pos(n, l, i)) = (at(error_acc, l) - at(delta, l)) * r;
        }
        at(y, i) = y_saved;
        at(yprime, i) = yprime_saved;
      }
      break;
    }

    case DAE_MATRIX_BAND_DIFFERENCES: {
      // Columns w apart touch disjoint rows, so one residual evaluation
      // serves a whole group.  The unperturbed values of a group are kept
      // in the save area behind the band: Y first, then YPRIME.
      const int32_t w = ml + mu + 1;
      const int32_t m = n / w + 1;
      const int64_t y_save = *save_start;
      const int64_t yprime_save = *save_start + static_cast<int64_t>(m);
      const double s = std::sqrt(*u);
      for (int32_t j = 1; j <= std::min(w, n); ++j) {
        for (int32_t c = j; c <= n; c += w) {
          const int32_t k = (c - j) / w + 1;
          at(iter_matrix, y_save + k - 1) = at(y, c);
          at(iter_matrix, yprime_save + k - 1) = at(yprime, c);
          const double del = increment(at(y, c), at(yprime, c), at(wt, c), *h, s);
          at(y, c) = at(y, c) + del;
          at(yprime, c) = at(yprime, c) + *jac_coef * del;
        }
        *ires = 0;  // every evaluation starts from 0, whatever the last one left
        residual(t, y, yprime, error_acc, ires, user_reals, user_ints);
        if (*ires < 0) return;  // the caller sees the perturbed group
        for (int32_t c = j; c <= n; c += w) {
          const int32_t k = (c - j) / w + 1;
          at(y, c) = at(iter_matrix, y_save + k - 1);
          at(yprime, c) = at(iter_matrix, yprime_save + k - 1);
          const double del = increment(at(y, c), at(yprime, c), at(wt, c), *h, s);
          const double r = 1.0 / del;
          const int32_t first = std::max(1, c - mu);
          const int32_t last = std::min(n, c + ml);
          for (int32_t i = first; i <= last; ++i) {
            at(iter_matrix, band_pos(band_rows, ml, mu, i, c)) =
                (at(error_acc, i) - at(delta, i)) * r;
          }
        }
      }
      break;
    }

    case DAE_MATRIX_DENSE_USER:
    default:
      zero_area(iter_matrix, static_cast<int64_t>(n) * n);
      jacobian(t, y, yprime, iter_matrix, jac_coef, user_reals, user_ints);
      break;
  }

  if (banded) {
    band_factor(iter_matrix, &band_rows, neq, &ml, &mu, pivots, factor_status);
  } else {
    dense_factor(iter_matrix, neq, neq, pivots, factor_status);
  }
}

extern "C" void dae_solve(const int32_t* neq, double* delta,
                          const double* iter_matrix, const int32_t* iwork) {
  const int32_t not_transposed = 0;
  switch (iwork_at(iwork, DAE_IWORK_MATRIX_TYPE)) {
    case DAE_MATRIX_NONE:
      return;
    case DAE_MATRIX_BAND_USER:
    case DAE_MATRIX_BAND_DIFFERENCES: {
      const int32_t ml = iwork_at(iwork, DAE_IWORK_ML);
      const int32_t mu = iwork_at(iwork, DAE_IWORK_MU);
      const int32_t band_rows = static_cast<int32_t>(2 * int64_t{ml} + mu + 1);
      band_solve(iter_matrix, &band_rows, neq, &ml, &mu, pivots_of(iwork), delta,
                 &not_transposed);
      return;
    }
    case DAE_MATRIX_DENSE_USER:
    case DAE_MATRIX_DENSE_DIFFERENCES:
    default:
      dense_solve(iter_matrix, neq, neq, pivots_of(iwork), delta, &not_transposed);
      return;
  }
}
