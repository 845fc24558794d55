// The banded preconditioner: a banded approximation of J, from the user's
// approximate Jacobian or by differences of an approximate residual over
// ML + MU + 1 groups of columns (columns ML + MU + 1 apart share no row of
// the band), factored by band_factor.

#include <algorithm>
#include <cmath>
#include <limits>

#include "dae/krylov.h"
#include "dae/lu.h"
#include "krylov/weighted_norm.h"

namespace {

// Preconditions with a banded approximation of the iteration matrix. dae_banded_init records the
// sizes, callables and caller's memory, dae_banded_psetup fills the band and factors it in place,
// and dae_banded_psolve solves with those factors. A solve therefore needs a setup that succeeded
// before it, and storage and pivots must outlive both.
int32_t band_rows(const dae_banded_preconditioner& pc) { return 2 * pc.ml + pc.mu + 1; }
int64_t band_length(const dae_banded_preconditioner& pc) {
  // Widened before the multiplication, so that the product is formed in 64 bits.
  return static_cast<int64_t>(band_rows(pc)) * pc.neq;
}

}  // namespace

extern "C" {

// Also serves as the check of the sizes, by returning -1. For neq = 10, ml = 1, mu = 2 it gives 5
// * 10 for the band and 4 * 10 for the work vectors, 90 in all.
int64_t dae_banded_storage(int32_t neq, int32_t ml, int32_t mu) {
  if (neq < 1 || ml < 0 || mu < 0 || ml >= neq || mu >= neq) return -1;
  return (2 * static_cast<int64_t>(ml) + mu + 1) * neq + 4 * static_cast<int64_t>(neq);
}

int32_t dae_banded_init(dae_banded_preconditioner* pc, int32_t neq, int32_t ml, int32_t mu,
                        dae_jacobian_fn jacobian, dae_residual_fn approximate_residual,
                        double* storage, int32_t* pivots) {
  // On a refusal *pc is left untouched. One callable is enough; given both, the setup uses the
  // Jacobian.
  if (pc == nullptr || dae_banded_storage(neq, ml, mu) < 0 ||
      (jacobian == nullptr && approximate_residual == nullptr) || storage == nullptr ||
      pivots == nullptr) {
    return DAE_KRYLOV_ILLEGAL_INPUT;
  }
  pc->neq = neq;
  pc->ml = ml;
  pc->mu = mu;
  pc->jacobian = jacobian;
  pc->approximate_residual = approximate_residual;
  pc->storage = storage;
  pc->pivots = pivots;
  pc->singular_column = 0;
  return DAE_KRYLOV_SUCCESS;
}

void dae_banded_psetup(const double* t, const double* y, const double* yprime,
                       const double* /*residual_value*/, const double* cj, const double* wt,
                       int32_t* ier, void* pdata, double* user_reals, int32_t* user_ints) {
  auto& pc = *static_cast<dae_banded_preconditioner*>(pdata);
  const int32_t n = pc.neq;
  const int32_t rows = band_rows(pc);
  double* band = pc.storage;
  *ier = 0;
  // The band still holds the factors of the last setup, and the differences write only elements
  // inside the band, so the fill-in rows must be cleared here.
  for (int64_t p = 0; p < band_length(pc); ++p) band[p] = 0.0;
  if (pc.jacobian != nullptr) {
    pc.jacobian(t, y, yprime, band, cj, user_reals, user_ints);
  } else {
    // The four work vectors of length n follow the band in storage.
    double* yt = pc.storage + band_length(pc);
    double* ypt = yt + n;
    double* base = ypt + n;
    double* g = base + n;
    int32_t ires = 0;
    pc.approximate_residual(t, y, yprime, base, &ires, user_reals, user_ints);
    if (ires != 0) {
      *ier = dae::krylov::residual_code(ires);
      return;
    }
    for (int32_t i = 0; i < n; ++i) {
      yt[i] = y[i];
      ypt[i] = yprime[i];
    }
    const double root_u = std::sqrt(std::numeric_limits<double>::epsilon());
    // With ml = mu = 1 and n = 10 there are 3 groups, the first being columns 0, 3, 6 and 9, so
    // the matrix costs 4 residual evaluations instead of 11.
    const int32_t groups = std::min(pc.ml + pc.mu + 1, n);
    for (int32_t group = 0; group < groups; ++group) {
      for (int32_t j = group; j < n; j += groups) {
        // A positive weight keeps the increment from vanishing where y[j] is 0.
        const double increment = root_u * std::max(std::fabs(y[j]), wt[j]);
        yt[j] = y[j] + increment;
        // y' moves by cj times the change in y, so one quotient gives dG/dy + cj * dG/dy'.
        ypt[j] = yprime[j] + *cj * (yt[j] - y[j]);
      }
      pc.approximate_residual(t, yt, ypt, g, &ires, user_reals, user_ints);
      if (ires != 0) {
        *ier = dae::krylov::residual_code(ires);
        return;
      }
      for (int32_t j = group; j < n; j += groups) {
        // Taken from the stored yt, so that the divisor is the change really made after rounding.
        const double increment = yt[j] - y[j];
        const int32_t first = std::max(0, j - pc.mu);
        const int32_t last = std::min(n - 1, j + pc.ml);
        double* column = band + static_cast<int64_t>(j) * rows;
        // Element (i, j) in row i - j + ML + MU (from 0) of column j.
        for (int32_t i = first; i <= last; ++i) {
          column[i - j + pc.ml + pc.mu] = (g[i] - base[i]) / increment;
        }
        // Restored before the next group, whose differences must come from its own columns alone.
        yt[j] = y[j];
        ypt[j] = yprime[j];
      }
    }
  }
  int32_t status = 0;
  band_factor(band, &rows, &pc.neq, &pc.ml, &pc.mu, pc.pivots, &status);
  // Stored on success too, so a zero replaces the column of an earlier failure.
  pc.singular_column = status;
  if (status != 0) *ier = 1;
}

void dae_banded_psolve(const double* /*t*/, const double* /*y*/, const double* /*yprime*/,
                       const double* /*residual_value*/, const double* r, double* z,
                       const double* /*cj*/, const double* /*wt*/, int32_t* ier, void* pdata,
                       double* /*user_reals*/, int32_t* /*user_ints*/) {
  auto& pc = *static_cast<dae_banded_preconditioner*>(pdata);
  *ier = 0;
  // band_solve works in place, so r is copied to z and stays unchanged.
  for (int32_t i = 0; i < pc.neq; ++i) z[i] = r[i];
  const int32_t rows = band_rows(pc);
  const int32_t plain = 0;
  band_solve(pc.storage, &rows, &pc.neq, &pc.ml, &pc.mu, pc.pivots, z, &plain);
}

}  // extern "C"
