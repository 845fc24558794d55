// The seam of core/linear_solver.h: the sparse solver when the caller gave
// one, else the dense and banded routes as they always were.
#include "core/linear_solver.h"

#include "core/newton_limits.h"
#include "core/routines.h"
#include "krylov/integrator_route.h"
#include "sparse/integrator_solver.h"

namespace dae {

// Sends each request for the iteration matrix to one of three routes, chosen anew on every call
// from the extension pointers in the workspace. Set-up tries the Krylov solver first, then the
// sparse one, then the dense or banded code. A solve relies on what the last set-up left behind,
// so set-up must come first.
void set_up_iteration_matrix(const Workspace& ws, const Callbacks& cb, double& t, double* y,
                             double* yprime, double cj, double h,
                             std::int32_t& factor_status, std::int32_t& ires) {
  dae_krylov_solver* krylov = ws.extensions.krylov_solver;
  if (krylov != nullptr) {
    // The corrector takes ires < 0 after set-up as a stop, so this route starts from 0.
    ires = 0;
    detail::krylov_set_up(*krylov, cb.residual, cb.user_reals, cb.user_ints, t, y, yprime,
                          ws.delta(), ws.wt(), cj, factor_status, ires);
    return;
  }
  dae_sparse_solver* sparse = ws.extensions.sparse_solver;
  if (sparse == nullptr) {
    form_iteration_matrix(ws, cb, t, y, yprime, cj, h, factor_status, ires);
    return;
  }
  // For the other sparse type the solver gets a null Jacobian, even when cb.jacobian is set.
  const bool by_jacobian = ws.matrix_type() == DAE_MATRIX_SPARSE_USER;
  detail::sparse_set_up(*sparse, cb.residual, by_jacobian ? cb.jacobian : nullptr,
                        cb.user_reals, cb.user_ints, t, y, yprime, ws.delta(), ws.wt(), cj, h,
                        ws.unit_roundoff(), ws.extensions.increment_floor == 1, factor_status,
                        ires);
}

// The Krylov pointer is not consulted here, so callers must ask matrix_free first, as newton_pass
// does.
void solve_iteration_matrix(const Workspace& ws, double* delta) {
  dae_sparse_solver* sparse = ws.extensions.sparse_solver;
  if (sparse == nullptr) {
    solve_with_iteration_matrix(ws, delta);
    return;
  }
  detail::sparse_solve(*sparse, delta);
}

bool matrix_free(const Workspace& ws) { return ws.extensions.krylov_solver != nullptr; }

// Dereferences the Krylov solver unchecked: call only when matrix_free is true. delta comes in
// unscaled.
bool solve_matrix_free(const Workspace& ws, const Callbacks& cb, double t, const double* y,
                       const double* yprime, double cj, double* delta, std::int32_t& ires) {
  return detail::krylov_newton_solve(*ws.extensions.krylov_solver, cb.residual, cb.user_reals,
                                     cb.user_ints, t, y, yprime, ws.wt(), cj,
                                     convergence_threshold, delta, ires);
}

// Reads the solver's latest result, so ask before another set-up or solve.
bool linear_solve_not_converged(const Workspace& ws) {
  const dae_krylov_solver* krylov = ws.extensions.krylov_solver;
  return krylov != nullptr && krylov->last_result == DAE_KRYLOV_NOT_CONVERGED;
}

bool preconditioner_failed(const Workspace& ws) {
  const dae_krylov_solver* krylov = ws.extensions.krylov_solver;
  return krylov != nullptr && krylov->last_result == DAE_KRYLOV_PRECONDITIONER_RECOVERABLE;
}

// Lets the step tell a preconditioner's stop from the residual's when ires <= -2.
bool preconditioner_stopped(const Workspace& ws) {
  const dae_krylov_solver* krylov = ws.extensions.krylov_solver;
  return krylov != nullptr && krylov->last_result == DAE_KRYLOV_PRECONDITIONER_FAILED;
}

}  // namespace dae
