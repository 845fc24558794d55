// dae_krylov_solver: the Krylov route of dae_integrate_ext.

#include "krylov/integrator_route.h"

#include <cstring>

namespace {

// The problem with the integration call's residual and user arrays.
dae_krylov_problem with_call(const dae_krylov_solver& solver, dae_residual_fn residual,
                             double* user_reals, int32_t* user_ints) {
  // Work on a copy: the residual and user arrays stored at init are replaced for this call only,
  // while the stored preconditioner callbacks and data carry over.
  dae_krylov_problem p = solver.problem;
  p.residual = residual;
  p.user_reals = user_reals;
  p.user_ints = user_ints;
  return p;
}

}  // namespace

extern "C" int64_t dae_krylov_solver_workspace_size(int32_t neq, int32_t maxl) {
  const int64_t w = dae_krylov_workspace_size(neq, maxl);
  // The extra neq doubles hold the copy of G that krylov_newton_solve places after the GMRES part.
  // With neq = 10 and maxl = 5 that is 164 + 10 = 174.
  return w < 0 ? -1 : w + neq;
}

extern "C" int32_t dae_krylov_solver_init(dae_krylov_solver* solver,
                                          const dae_krylov_problem* problem,
                                          const dae_krylov_options* options, int32_t neq,
                                          double* workspace, int64_t workspace_length) {
  if (solver == nullptr || neq < 1 || workspace == nullptr) return DAE_KRYLOV_ILLEGAL_INPUT;
  dae_krylov_options o = dae_krylov_options_default();
  if (options != nullptr) {
    if (options->size <= 0) return DAE_KRYLOV_ILLEGAL_INPUT;
    const auto size = static_cast<size_t>(options->size);
    // Bytes beyond the caller's size keep their defaults, and a struct larger than this one is cut
    // at sizeof o.
    std::memcpy(&o, options, size < sizeof o ? size : sizeof o);
    o.size = static_cast<int32_t>(sizeof o);
  }
  // max_dimension has to be tested first: for a value below 1 the size function returns -1, which
  // a workspace length of 0 would satisfy.
  if (o.max_dimension < 1 ||
      workspace_length < dae_krylov_solver_workspace_size(neq, o.max_dimension)) {
    return DAE_KRYLOV_ILLEGAL_INPUT;
  }
  // The struct is cleared only after every check, so a rejected call leaves it as it was. This
  // also zeroes the counters, and with a null problem leaves every callback null.
  std::memset(solver, 0, sizeof *solver);
  if (problem != nullptr) solver->problem = *problem;
  solver->options = o;
  solver->neq = neq;
  solver->workspace = workspace;
  solver->workspace_length = workspace_length;
  solver->last_result = DAE_KRYLOV_SUCCESS;
  return DAE_KRYLOV_SUCCESS;
}

namespace dae::detail {

bool krylov_solver_fits(const dae_krylov_solver& solver, std::int32_t neq) {
  // The dimension test guards the size call here too, since a size of -1 would pass as long
  // enough.
  return solver.neq == neq && solver.workspace != nullptr &&
         solver.options.max_dimension >= 1 &&
         solver.workspace_length >=
             dae_krylov_solver_workspace_size(neq, solver.options.max_dimension);
}

void krylov_set_up(dae_krylov_solver& solver, dae_residual_fn residual, double* user_reals,
                   std::int32_t* user_ints, double t, const double* y, const double* yprime,
                   const double* delta, const double* wt, double cj,
                   std::int32_t& factor_status, std::int32_t& ires) {
  factor_status = 0;
  const dae_krylov_problem p = with_call(solver, residual, user_reals, user_ints);
  const std::int32_t r =
      dae_krylov_setup(&p, &solver.neq, &t, y, yprime, delta, &cj, wt, &solver.counters);
  solver.last_result = r;
  // ires is written only for a negative result, so the caller must give it a value beforehand.
  if (r == DAE_KRYLOV_PRECONDITIONER_RECOVERABLE) factor_status = 1;
  if (r < 0) ires = -2;
}

bool krylov_newton_solve(dae_krylov_solver& solver, dae_residual_fn residual,
                         double* user_reals, std::int32_t* user_ints, double t, const double* y,
                         const double* yprime, const double* wt, double cj,
                         double newton_tolerance, double* delta, std::int32_t& ires) {
  const std::int32_t n = solver.neq;
  const int64_t gmres_length = dae_krylov_workspace_size(n, solver.options.max_dimension);
  // G is both the right-hand side and the base of the differences; x is
  // written over delta.
  double* g = solver.workspace + gmres_length;
  // GMRES zeroes x before it iterates and needs b apart from it, and each difference quotient
  // reads G again, so G must survive while delta is overwritten.
  for (std::int32_t i = 0; i < n; ++i) g[i] = delta[i];
  const dae_krylov_problem p = with_call(solver, residual, user_reals, user_ints);
  // The length passed leaves out the last n doubles, where g lives, so the solve does not write
  // over its own right-hand side.
  const std::int32_t r = dae_krylov_solve(&p, &solver.options, &n, &t, y, yprime, g, &cj, wt,
                                          g, delta, &newton_tolerance, solver.workspace,
                                          &gmres_length, &solver.counters, nullptr);
  solver.last_result = r;
  if (r == DAE_KRYLOV_SUCCESS) return true;
  if (r < 0) ires = -2;
  // On false, delta may already hold a partial iterate instead of G, so it can't be reused as the
  // residual.
  return false;
}

}  // namespace dae::detail
