// Solution and derivative at t_out from the history of modified divided
// differences: y = sum c_j phi_j and yprime = sum e_j phi_j over the k + 1
// columns, with the c, e, gamma recurrence over the past step-size sums psi.

#include <cmath>

#include "common/one_based.h"
#include "core/interface.h"
#include "core/routines.h"

extern "C" void dae_interpolate(const double* t_hist, const double* t_out,
                                double* y_out, double* yprime_out,
                                const int32_t* neq, const int32_t* k,
                                const double* diff_table,
                                const double* psi_sums) {
  const int32_t n = *neq;
  // Vectors and table columns counted from 1; the table has NEQ rows.
  const dae::Vector1<double> y1(y_out);
  const dae::Vector1<double> yprime1(yprime_out);
  const dae::Vector1<const double> psi(psi_sums);
  const dae::Matrix1<const double> phi(diff_table, n);
  const double d = *t_out - *t_hist;
  for (int32_t i = 1; i <= n; ++i) {
    y1(i) = phi(i, 1);
    yprime1(i) = 0.0;
  }
  if (*k < 1) return;
  double c = 1.0;
  double e = 0.0;
  double gamma = d / psi(1);
  for (int32_t j = 2; j <= *k + 1; ++j) {
    // Both updates use the gamma of the previous pass.
    e = c / psi(j - 1) + gamma * e;
    c = gamma * c;
    // The factor for the next pass; the last pass needs none, and psi
    // beyond the history's k + 1 sums may hold anything.
    if (j <= *k) gamma = (psi(j - 1) + d) / psi(j);
    for (int32_t i = 1; i <= n; ++i) {
      y1(i) = phi(i, j) * c + y1(i);
      yprime1(i) = phi(i, j) * e + yprime1(i);
    }
  }
}

extern "C" int dae_interpolation_finite(const double* t_hist, const double* t_out,
                                        const int32_t* neq, const int32_t* k,
                                        const double* diff_table, const double* psi_sums) {
  const int32_t n = *neq;
  const dae::Vector1<const double> psi(psi_sums);
  const dae::Matrix1<const double> phi(diff_table, n);
  const double d = *t_out - *t_hist;
  // Component by component, each with the operations of dae_interpolate in
  // their order, so that the verdict is that of the values it would give.
  for (int32_t i = 1; i <= n; ++i) {
    double y = phi(i, 1);
    double yprime = 0.0;
    if (*k >= 1) {
      double c = 1.0;
      double e = 0.0;
      double gamma = d / psi(1);
      for (int32_t j = 2; j <= *k + 1; ++j) {
        e = c / psi(j - 1) + gamma * e;
        c = gamma * c;
        if (j <= *k) gamma = (psi(j - 1) + d) / psi(j);
        y = phi(i, j) * c + y;
        yprime = phi(i, j) * e + yprime;
      }
    }
    if (!std::isfinite(y) || !std::isfinite(yprime)) return 0;
  }
  return 1;
}

void dae::core::interpolate(const WorkspaceView& ws, double t, double* y, double* yprime) {
  interpolate(ws.current_t(), ws.last_order(), ws.neq(), ws.diff_table(), ws.psi_sums(), t, y,
              yprime);
}

void dae::core::interpolate(double current_t, std::int32_t order, std::int32_t neq,
                            const double* diff_table, const double* psi_sums, double t,
                            double* y, double* yprime) {
  dae_interpolate(&current_t, &t, y, yprime, &neq, &order, diff_table, psi_sums);
}
