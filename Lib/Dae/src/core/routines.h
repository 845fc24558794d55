/* The integrator's inner routines, internal to the library.  dae_integrate
 * is the entry that users call; these are the routines it is built from.
 * The weights, norm, interpolation, iteration matrix and solve take every
 * argument by reference, with C linkage, so that they can be tested alone;
 * the step and the initial derivative work on the typed view of the
 * problem's workspace that dae_integrate builds for each call.  Vectors have
 * NEQ elements; diff_table is NEQ x (MAXORD + 1), column by column.
 * Positions in IWORK are those of dae.h. */
#ifndef DAE_ROUTINES_H
#define DAE_ROUTINES_H

#include <stdint.h>

#include "dae/dae.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Error weights, norm, interpolation, unit roundoff ---------------- */

/* WT(i) = |v(i)| * RTOL + ATOL, with the i-th tolerances when *info2 != 0
 * and RTOL(1), ATOL(1) otherwise. */
void dae_weights(const int32_t* neq, const int32_t* info2, const double* rtol,
                 const double* atol, const double* v, double* wt,
                 double* user_reals, int32_t* user_ints);

/* Weighted root-mean-square norm of v. */
double dae_norm(const int32_t* neq, const double* v, const double* wt,
                double* user_reals, int32_t* user_ints);

/* Solution and derivative at t_out from the history of order k that ends
 * at t_hist. */
void dae_interpolate(const double* t_hist, const double* t_out, double* y_out,
                     double* yprime_out, const int32_t* neq, const int32_t* k,
                     const double* diff_table, const double* psi_sums);

/* 1 when every value dae_interpolate would give at t_out with these
 * arguments is finite, 0 otherwise; writes nothing. */
int dae_interpolation_finite(const double* t_hist, const double* t_out, const int32_t* neq,
                             const int32_t* k, const double* diff_table,
                             const double* psi_sums);

/* The unit roundoff of double arithmetic, 2^-52. */
double dae_unit_roundoff(void);

/* ---- Iteration matrix ---------------------------------------------------- */

/* Forms PD = dG/dY + jac_coef * dG/dYPRIME by the method of IWORK(4) and
 * factors it in place; delta holds G(T, Y, YPRIME) on entry. */
void dae_iteration_matrix(const int32_t* neq, const double* t, double* y,
                          double* yprime, const double* delta,
                          const double* jac_coef, const double* h,
                          int32_t* factor_status, const double* wt,
                          double* error_acc, double* iter_matrix,
                          int32_t* iwork, dae_residual_fn residual,
                          int32_t* ires, const double* u,
                          dae_jacobian_fn jacobian, double* user_reals,
                          int32_t* user_ints, const int32_t* save_start);

/* delta := PD^-1 delta with the factors left by dae_iteration_matrix. */
void dae_solve(const int32_t* neq, double* delta, const double* iter_matrix,
               const int32_t* iwork);

#ifdef __cplusplus
}
#endif

#include "core/difference_increment.h"
#include "core/workspace.h"

namespace dae {

/* dae_iteration_matrix and dae_solve on the vectors of the workspace view:
 * delta, WT, error_acc (as scratch), the matrix area and the pivots. */
void form_iteration_matrix(const Workspace& ws, const Callbacks& cb, double& t, double* y,
                           double* yprime, double jac_coef, double h,
                           std::int32_t& factor_status, std::int32_t& ires);
void solve_with_iteration_matrix(const Workspace& ws, double* delta);

/* ---- One step and the initial derivative --------------------------------- */

/* One step from current_t = t with step size h (the size to try on entry,
 * the one proposed for the next step on return).  IDID = 1 when the step
 * was taken (t, Y, YPRIME and the history advanced), or -4 or -6 to -11.  INFO(1)
 * = 0 makes the step set up the history of a new problem, and the step sets
 * it to 1. */
void dae_step(const dae::Workspace& ws, const dae::Callbacks& cb, double& t, double* y,
              double* yprime, double& h, double hmin, std::int32_t& idid);

/* Consistent initial values by one backward Euler step of size h (possibly
 * reduced): IDID = 1 with t advanced and Y, YPRIME consistent there, or
 * -12 with t, Y and YPRIME as on entry. */
void dae_initial_yprime(const dae::Workspace& ws, const dae::Callbacks& cb, double& t,
                        double* y, double* yprime, double& h, double hmin,
                        std::int32_t& idid);

}  // namespace dae

#endif
