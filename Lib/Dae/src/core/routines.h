/* The integrator's inner routines.  dae_integrate is the entry that users
 * call; these are the routines it is built from, with C linkage and every
 * argument by reference, so that they can be tested and reused alone.
 * Vectors have NEQ elements; diff_table is NEQ x (MAXORD + 1), column by
 * column.  Positions in IWORK are those of dae.h. */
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

/* ---- One step and the initial derivative --------------------------------- */

void dae_step(double* t, double* y, double* yprime, const int32_t* neq,
              dae_residual_fn residual, dae_jacobian_fn jacobian, double* h,
              const double* wt, int32_t* start, int32_t* idid,
              double* user_reals, int32_t* user_ints, double* diff_table,
              double* delta, double* error_acc, double* iter_matrix,
              int32_t* iwork, double* alpha_coef, double* beta_coef,
              double* gamma_coef, double* psi_sums, double* sigma_coef,
              double* jac_coef, double* jac_coef_old, double* h_old,
              double* rate_factor, const double* hmin, const double* u,
              int32_t* phase, int32_t* matrix_state, int32_t* order,
              int32_t* last_order, int32_t* const_steps,
              const int32_t* nonnegative, const int32_t* save_start);

void dae_initial_yprime(double* t, double* y, double* yprime,
                        const int32_t* neq, dae_residual_fn residual,
                        dae_jacobian_fn jacobian, double* h, const double* wt,
                        int32_t* idid, double* user_reals, int32_t* user_ints,
                        double* diff_table, double* delta, double* error_acc,
                        double* iter_matrix, int32_t* iwork,
                        const double* hmin, const double* u,
                        const int32_t* nonnegative, const int32_t* save_start);

/* ---- Messages -------------------------------------------------------------- */

/* Writes one message record (characters 1 .. message_length of
 * message_text), then an integer line when value_count_int is 1 or 2 and a
 * real line when value_count_real is 1 or 2, on the console.  Level 2 stops
 * the program after writing. */
void dae_message(const char* message_text, const int32_t* message_length,
                 const int32_t* message_number, const int32_t* message_level,
                 const int32_t* value_count_int, const int32_t* i1,
                 const int32_t* i2, const int32_t* value_count_real,
                 const double* r1, const double* r2);

#ifdef __cplusplus
}
#endif

#endif
