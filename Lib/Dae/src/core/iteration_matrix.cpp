// The iteration matrix PD = dG/dY + jac_coef * dG/dYPRIME: formed by the
// user's Jacobian or by finite differences of the residual, in dense or band
// storage, and factored in place; and the solve with its factors.  The
// matrix, its factors and the pivots live in the caller's workspace.

#include <algorithm>
#include <cmath>

#include "common/one_based.h"
#include "core/adaptive_differences.h"
#include "core/extension_state.h"
#include "core/routines.h"
#include "core/workspace.h"
#include "dae/lu.h"

namespace {

using dae::Matrix1;
using dae::Vector1;

// IWORK as these routines read it: its fixed slots and the pivots behind
// them, positions counted from 1.
inline int32_t iwork_at(const int32_t* iwork, int32_t p) { return iwork[p - 1]; }
inline int32_t* pivots_of(int32_t* iwork) { return &iwork[DAE_IWORK_PIVOTS - 1]; }
inline const int32_t* pivots_of(const int32_t* iwork) {
  return &iwork[DAE_IWORK_PIVOTS - 1];
}

// The body of dae::difference_increment (below), inline here for the band
// formation, which calls it twice per column.
inline double increment(double y, double yprime, double wt, double h, double s,
                        bool weight_floor) {
  const double hyp = h * yprime;
  double del = weight_floor ? std::max(s * std::max(std::fabs(y), std::fabs(hyp)), std::fabs(wt))
                            : s * std::max(std::max(std::fabs(y), std::fabs(hyp)), std::fabs(wt));
  del = hyp >= 0.0 ? std::fabs(del) : -std::fabs(del);
  del = (y + del) - y;
  return del;
}

void zero_area(double* iter_matrix, int64_t size) {
  for (int64_t p = 0; p < size; ++p) iter_matrix[p] = 0.0;
}

void form_and_factor(const int32_t* neq, const double* t, double* y, double* yprime,
                     const double* delta, const double* jac_coef, const double* h,
                     int32_t* factor_status, const double* wt, double* error_acc,
                     double* iter_matrix, int32_t* iwork, dae_residual_fn residual,
                     int32_t* ires, const double* u, dae_jacobian_fn jacobian,
                     double* user_reals, int32_t* user_ints, const int32_t* save_start,
                     bool weight_floor, const dae::AdaptiveColumns* adaptive) {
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
  // Vectors and the matrix, counted from 1; the matrix column by column,
  // NEQ rows per column when dense and band_rows when banded, with element
  // (i, j) of the band in row i - j + ML + MU + 1.
  const Vector1<double> y1(y);
  const Vector1<double> yprime1(yprime);
  const Vector1<const double> delta1(delta);
  const Vector1<const double> wt1(wt);
  const Vector1<double> g1(error_acc);
  const Vector1<double> area(iter_matrix);
  const Matrix1<double> dense(iter_matrix, n);
  const Matrix1<double> band(iter_matrix, band_rows);

  switch (matrix_type) {
    case DAE_MATRIX_NONE:
      return;

    case DAE_MATRIX_BAND_USER:
      zero_area(iter_matrix, static_cast<int64_t>(band_rows) * n);
      jacobian(t, y, yprime, iter_matrix, jac_coef, user_reals, user_ints);
      break;

    case DAE_MATRIX_DENSE_DIFFERENCES: {
      if (adaptive != nullptr) {
        dae::adaptive_dense_differences(n, t, y, yprime, delta, *jac_coef, *h, wt, error_acc,
                                        iter_matrix, residual, ires, *u, user_reals, user_ints,
                                        *adaptive);
        if (*ires < 0) return;
        break;
      }
      const double s = std::sqrt(*u);
      for (int32_t i = 1; i <= n; ++i) {
        const double del = dae::difference_increment(y1(i), yprime1(i), wt1(i), *h, s, weight_floor);
        const double y_saved = y1(i);
        const double yprime_saved = yprime1(i);
        y1(i) = y1(i) + del;
        yprime1(i) = yprime1(i) + *jac_coef * del;
        *ires = 0;  // every evaluation starts from 0, whatever the last one left
        residual(t, y, yprime, error_acc, ires, user_reals, user_ints);
        if (*ires < 0) return;  // the caller sees the perturbed component i
        const double r = 1.0 / del;
        for (int32_t l = 1; l <= n; ++l) {
          dense(l, i) = (g1(l) - delta1(l)) * r;
        }
        y1(i) = y_saved;
        yprime1(i) = yprime_saved;
      }
      break;
    }

    case DAE_MATRIX_BAND_DIFFERENCES: {
      // Columns w apart touch disjoint rows, so one residual evaluation
      // serves a whole group.  The unperturbed values of a group are kept
      // in the save area behind the band: Y first, then YPRIME; the group's
      // k-th column (k from 0 as c goes j, j + w, ...) in slot k.  Columns
      // are counted along, never divided out, and the vectors are read
      // from 0 here.
      const int32_t w = ml + mu + 1;
      const int32_t m = n / w + 1;
      double* const y_save = area.at(*save_start);
      double* const yprime_save = y_save + m;
      const double s = std::sqrt(*u);
      const double step = *h;
      const double coef = *jac_coef;
      const double* const g0 = error_acc;
      const double* const delta0 = delta;
      for (int32_t j = 0; j < std::min(w, n); ++j) {
        int32_t k = 0;
        for (int32_t c = j; c < n; c += w, ++k) {
          y_save[k] = y[c];
          yprime_save[k] = yprime[c];
          const double del = increment(y[c], yprime[c], wt[c], step, s, weight_floor);
          y[c] = y[c] + del;
          yprime[c] = yprime[c] + coef * del;
        }
        *ires = 0;  // every evaluation starts from 0, whatever the last one left
        residual(t, y, yprime, error_acc, ires, user_reals, user_ints);
        if (*ires < 0) return;  // the caller sees the perturbed group
        k = 0;
        // Row i of column c of A (both from 0) is band row i - c + ML + MU
        // (from 0) of column c.
        double* column = iter_matrix + static_cast<int64_t>(j) * band_rows + ml + mu;
        const int64_t column_step = static_cast<int64_t>(w) * band_rows;
        for (int32_t c = j; c < n; c += w, ++k, column += column_step) {
          y[c] = y_save[k];
          yprime[c] = yprime_save[k];
          const double del = increment(y[c], yprime[c], wt[c], step, s, weight_floor);
          const double r = 1.0 / del;
          const int32_t first = std::max(0, c - mu);
          const int32_t last = std::min(n - 1, c + ml);
          for (int32_t i = first; i <= last; ++i) {
            column[i - c] = (g0[i] - delta0[i]) * r;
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

}  // namespace

extern "C" void dae_iteration_matrix(
    const int32_t* neq, const double* t, double* y, double* yprime,
    const double* delta, const double* jac_coef, const double* h,
    int32_t* factor_status, const double* wt, double* error_acc,
    double* iter_matrix, int32_t* iwork, dae_residual_fn residual,
    int32_t* ires, const double* u, dae_jacobian_fn jacobian,
    double* user_reals, int32_t* user_ints, const int32_t* save_start) {
  form_and_factor(neq, t, y, yprime, delta, jac_coef, h, factor_status, wt, error_acc,
                  iter_matrix, iwork, residual, ires, u, jacobian, user_reals, user_ints,
                  save_start, false, nullptr);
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

namespace dae {

// The increment for differencing column i: proportional to the size of the
// component, in the direction of the step, and adjusted so that it is
// exactly the change that the stored Y(i) undergoes.
// With the weight as floor (an extension), a component that is 0 is moved by
// its whole weight rather than by sqrt(u) times it.
double difference_increment(double y, double yprime, double wt, double h, double s,
                            bool weight_floor) {
  return increment(y, yprime, wt, h, s, weight_floor);
}

void form_iteration_matrix(const Workspace& ws, const Callbacks& cb, double& t, double* y,
                           double* yprime, double jac_coef, double h,
                           std::int32_t& factor_status, std::int32_t& ires) {
  const std::int32_t neq = ws.neq();
  const std::int32_t save_start = ws.save_start();
  const double u = ws.unit_roundoff();
  // Adaptive increments (an extension) keep their state in the caller's
  // extension storage.
  AdaptiveColumns adaptive{};
  const bool adapt = ws.extensions.adaptive_increments == 1;
  if (adapt) {
    const ExtensionState state(ws.extensions, neq);
    adaptive = AdaptiveColumns{state.increment_factors(), state.nonzero_counts()};
  }
  form_and_factor(&neq, &t, y, yprime, ws.delta(), &jac_coef, &h, &factor_status, ws.wt(),
                  ws.error_acc(), ws.iter_matrix(), ws.iwork(), cb.residual, &ires, &u,
                  cb.jacobian, cb.user_reals, cb.user_ints, &save_start,
                  ws.extensions.increment_floor == 1, adapt ? &adaptive : nullptr);
}

void solve_with_iteration_matrix(const Workspace& ws, double* delta) {
  const std::int32_t neq = ws.neq();
  dae_solve(&neq, delta, ws.iter_matrix(), ws.iwork());
}

}  // namespace dae
