// The one seam through which the step and the initial-derivative
// computation reach the iteration matrix PD = dG/dY + cj dG/dY':
//   set_up_iteration_matrix  form PD at (t, y, y', cj) and factor it:
//                            ok (factor_status 0), singular with a zero
//                            pivot in column factor_status (from 1), or
//                            stopped by the residual (ires < 0);
//   solve_iteration_matrix   delta := PD^-1 delta with those factors.
// Factors made at cj_old serve at another cj with the corrector's residual
// scaled by 2 / (1 + cj / cj_old), for every implementation here (all are
// direct solvers).  The implementations: dense and banded over the LU
// kernels, with the matrix in RWORK and the pivots in IWORK (IWORK(4) =
// 1, 2, 4 or 5, exactly as before the seam), and the sparse solver that
// the caller gives in dae_extensions.sparse_solver (IWORK(4) = 6 or 7),
// which holds its own storage.
#pragma once

#include <cstdint>

#include "core/workspace.h"

namespace dae {

void set_up_iteration_matrix(const Workspace& ws, const Callbacks& cb, double& t, double* y,
                             double* yprime, double cj, double h,
                             std::int32_t& factor_status, std::int32_t& ires);
void solve_iteration_matrix(const Workspace& ws, double* delta);

// The matrix-free route (dae_extensions.krylov_solver): no matrix is
// formed, set_up_iteration_matrix sets up the preconditioner, and the
// corrector's system is solved at its current point and jac_coef by
// solve_matrix_free instead of solve_iteration_matrix.  Since that uses J
// at the current jac_coef, the corrector does not rescale its residual for
// a changed one.
bool matrix_free(const Workspace& ws);
// delta := J^-1 delta at (t, y, yprime) and cj, delta = G there on entry.
// false: no correction (a recoverable failure, unless ires was set < 0).
bool solve_matrix_free(const Workspace& ws, const Callbacks& cb, double t, const double* y,
                       const double* yprime, double cj, double* delta, std::int32_t& ires);
// For the failure record: whether the matrix-free route's last set-up or
// solve failed, because GMRES did not converge (linear) or because the
// preconditioner failed recoverably (preconditioner).
bool linear_solve_not_converged(const Workspace& ws);
bool preconditioner_failed(const Workspace& ws);
bool preconditioner_stopped(const Workspace& ws);

}  // namespace dae
