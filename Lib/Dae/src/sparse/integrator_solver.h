// The sparse solver as the integrator's core uses it, behind the seam of
// core/linear_solver.cpp: form and factor the iteration matrix at a point,
// and solve with its factors.  Neither allocates except where KLU chooses
// fresh pivots; both leave exceptions to the caller, as callbacks do.
#pragma once

#include <cstdint>

#include "dae/dae.h"
#include "dae/sparse.h"

namespace dae::detail {

std::int32_t sparse_solver_size(const dae_sparse_solver& solver);

// PD = dG/dY + cj dG/dY' at (t, y, yprime): by the Jacobian (not null) on
// the zeroed values in pattern order, else by differences over the column
// colouring (delta = G(t, y, yprime), wt the weights, u the unit roundoff);
// then factored.  ires < 0: the residual stopped it; factor_status > 0: the
// matrix is singular, a zero pivot in that column (counted from 1).
void sparse_set_up(dae_sparse_solver& solver, dae_residual_fn residual,
                   dae_jacobian_fn jacobian, double* user_reals, std::int32_t* user_ints,
                   double t, double* y, double* yprime, const double* delta, const double* wt,
                   double cj, double h, double u, bool weight_floor,
                   std::int32_t& factor_status, std::int32_t& ires);

// delta := PD^-1 delta.
void sparse_solve(dae_sparse_solver& solver, double* delta);

}  // namespace dae::detail
