// The dense iteration matrix by differences with adaptive increments (an
// extension): per-column factors on the increment, kept between matrices in
// the caller's extension storage.
#pragma once

#include <cstdint>

#include "dae/dae.h"

namespace dae {

struct AdaptiveColumns {
  double* factors;         // NEQ factors on the increment (0: not yet set)
  double* nonzero_counts;  // NEQ counts of non-zero differences
};

// Columns 1 .. NEQ of the dense matrix `dense` (NEQ rows, column by column)
// at (t, y, yprime), whose residual is `delta`; g is scratch for a residual.
// Returns with *ires < 0 when the residual refused every increment tried
// for some column (y, yprime then hold that column's last perturbed value,
// as with the fixed increments).
void adaptive_dense_differences(std::int32_t n, const double* t, double* y, double* yprime,
                                const double* delta, double jac_coef, double h,
                                const double* wt, double* g, double* dense,
                                dae_residual_fn residual, std::int32_t* ires, double u,
                                double* user_reals, std::int32_t* user_ints,
                                AdaptiveColumns columns);

}  // namespace dae
