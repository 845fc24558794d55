// The Krylov solver as the integrator's core uses it, behind the seam of
// core/linear_solver.cpp: set up the preconditioner where a direct solver
// forms and factors its matrix, and solve the corrector's system J x = G at
// the current iterate by GMRES.  Neither allocates.
#pragma once

#include <cstdint>

#include "dae/dae.h"
#include "dae/krylov.h"

namespace dae::detail {

// Whether the solver was set up for NEQ equations with a workspace long
// enough for its options.
bool krylov_solver_fits(const dae_krylov_solver& solver, std::int32_t neq);

// psetup at (t, y, yprime) and cj, delta = G(t, y, yprime): a recoverable
// failure sets factor_status = 1 (the corrector then acts as on a singular
// matrix), an unrecoverable one ires = -2.
void krylov_set_up(dae_krylov_solver& solver, dae_residual_fn residual, double* user_reals,
                   std::int32_t* user_ints, double t, const double* y, const double* yprime,
                   const double* delta, const double* wt, double cj,
                   std::int32_t& factor_status, std::int32_t& ires);

// delta := J^-1 delta approximately, delta = G(t, y, yprime) on entry.
// false: no usable correction (recoverable, unless ires was set to -2).
bool krylov_newton_solve(dae_krylov_solver& solver, dae_residual_fn residual,
                         double* user_reals, std::int32_t* user_ints, double t, const double* y,
                         const double* yprime, const double* wt, double cj,
                         double newton_tolerance, double* delta, std::int32_t& ires);

}  // namespace dae::detail
