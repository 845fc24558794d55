// Solution and derivative at t_out from the history of modified divided
// differences: y = sum c_j phi_j and yprime = sum e_j phi_j over the k + 1
// columns, with the c, e, gamma recurrence over the past step-size sums psi.

#include "core/routines.h"

namespace {

// Vectors and table columns are counted from 1; the table has leading
// dimension NEQ.
inline double at(const double* v, int32_t i) { return v[i - 1]; }
inline double& at(double* v, int32_t i) { return v[i - 1]; }
inline double phi(const double* table, int32_t neq, int32_t i, int32_t j) {
  return table[(static_cast<int64_t>(j) - 1) * neq + (i - 1)];
}

}  // namespace

extern "C" void dae_interpolate(const double* t_hist, const double* t_out,
                                double* y_out, double* yprime_out,
                                const int32_t* neq, const int32_t* k,
                                const double* diff_table,
                                const double* psi_sums) {
  const int32_t n = *neq;
  const double d = *t_out - *t_hist;
  for (int32_t i = 1; i <= n; ++i) {
    at(y_out, i) = phi(diff_table, n, i, 1);
    at(yprime_out, i) = 0.0;
  }
  if (*k < 1) return;
  double c = 1.0;
  double e = 0.0;
  double gamma = d / at(psi_sums, 1);
  for (int32_t j = 2; j <= *k + 1; ++j) {
    // Both updates use the gamma of the previous pass.
    e = c / at(psi_sums, j - 1) + gamma * e;
    c = gamma * c;
    // The factor for the next pass; the last pass needs none, and psi
    // beyond the history's k + 1 sums may hold anything.
    if (j <= *k) gamma = (at(psi_sums, j - 1) + d) / at(psi_sums, j);
    for (int32_t i = 1; i <= n; ++i) {
      at(y_out, i) = phi(diff_table, n, i, j) * c + at(y_out, i);
      at(yprime_out, i) = phi(diff_table, n, i, j) * e + at(yprime_out, i);
    }
  }
}
