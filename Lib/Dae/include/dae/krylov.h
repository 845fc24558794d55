/* Matrix-free linear solves for the Newton iteration of large systems:
 * restarted GMRES on the iteration matrix J = dG/dY + CJ dG/dYPRIME at
 * (T, Y, YPRIME), with J v by residual differences or a user callable, a
 * user preconditioner P ~ J (left or right), and two built-in
 * preconditioners (block-diagonal by differences, banded).
 *
 * The conventions are those of dae.h: every argument by reference, 32-bit
 * integers, IEEE doubles, and nothing allocated: the caller owns every
 * vector, the GMRES workspace (dae_krylov_workspace_size doubles) and the
 * built-in preconditioners' storage.
 *
 * Norms are the integrator's weighted root-mean-square norm,
 * ||v|| = sqrt(sum_i (v(i) / WT(i))^2 / NEQ).  GMRES works on the system
 * scaled by 1 / WT, so that its residual is measured in that norm.
 */
#ifndef DAE_KRYLOV_H
#define DAE_KRYLOV_H

#include <stdint.h>

#include "dae/dae.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Every callback reports through ier, which is 0 on entry: left 0 on
 * success, > 0 for a failure the integrator can recover from (a smaller
 * step, a fresh set-up), < 0 for one that ends the computation.  pdata is
 * the preconditioner's own data (dae_krylov_problem.preconditioner_data),
 * user_reals and user_ints the caller's arrays of dae_integrate, all passed
 * through unchanged.  residual_value is G(T, Y, YPRIME), already evaluated.
 * The callbacks must not change T, Y, YPRIME, residual_value or WT. */

/* Prepares the preconditioner P ~ J at (T, Y, YPRIME) and CJ. */
typedef void (*dae_psetup_fn)(const double* t, const double* y, const double* yprime,
                              const double* residual_value, const double* cj,
                              const double* wt, int32_t* ier, void* pdata,
                              double* user_reals, int32_t* user_ints);

/* z = P^-1 r with the preconditioner last set up.  r and z do not overlap. */
typedef void (*dae_psolve_fn)(const double* t, const double* y, const double* yprime,
                              const double* residual_value, const double* r, double* z,
                              const double* cj, const double* wt, int32_t* ier,
                              void* pdata, double* user_reals, int32_t* user_ints);

/* jv = J v at (T, Y, YPRIME) and CJ.  v and jv do not overlap. */
typedef void (*dae_jtimes_fn)(const double* t, const double* y, const double* yprime,
                              const double* residual_value, const double* v, double* jv,
                              const double* cj, const double* wt, int32_t* ier,
                              void* pdata, double* user_reals, int32_t* user_ints);

enum {
  DAE_PRECONDITION_NONE = 0,
  DAE_PRECONDITION_LEFT = 1,  /* GMRES on P^-1 J x = P^-1 b */
  DAE_PRECONDITION_RIGHT = 2  /* GMRES on J P^-1 u = b, x = P^-1 u */
};

/* The solver's options.  dae_krylov_options_default() gives the values
 * below; `size` is sizeof(dae_krylov_options), so that the struct can grow
 * at its end. */
typedef struct dae_krylov_options {
  int32_t size;
  /* Largest Krylov dimension of one GMRES cycle (default 5). */
  int32_t max_dimension;
  /* Restarts after the first cycle (default 5): at most
   * (max_restarts + 1) * max_dimension iterations per solve. */
  int32_t max_restarts;
  /* DAE_PRECONDITION_LEFT (default), _RIGHT or _NONE.  With a side given
   * and no psolve, nothing is preconditioned. */
  int32_t preconditioning;
  /* The linear system is solved when its residual (left: the
   * preconditioned residual) is at most tolerance_factor times the
   * nonlinear tolerance the caller passes, in the weighted norm (default
   * 0.05): small enough that the Newton iteration's rate estimate still
   * measures its own convergence rather than the linear solver's error. */
  double tolerance_factor;
  /* Modified Gram-Schmidt orthogonalises each new Krylov vector a second
   * time when one pass has shrunk its norm below reorthogonalise_ratio
   * times its norm before (default 1e-3).  One pass loses about
   * u * (norm before / norm after) of orthogonality, so 1e-3 allows at most
   * about 1e3 u before the second pass; 1/sqrt(2) is the classical,
   * costlier choice, 0 never reorthogonalises, 1 always does. */
  double reorthogonalise_ratio;
  /* J v by differences perturbs by sigma v with
   * sigma = increment_factor / ||v|| (default 1: a change of unit size in
   * the weighted norm, the size of the local error tolerance). */
  double increment_factor;
} dae_krylov_options;

dae_krylov_options dae_krylov_options_default(void);

/* What the solves have done; the caller zeroes it and the routines add. */
typedef struct dae_krylov_counters {
  int64_t linear_iterations;       /* Arnoldi steps, over all cycles */
  int64_t jv_evaluations;          /* products J v, by differences or jtimes */
  int64_t jv_residuals;            /* residual evaluations for them */
  int64_t preconditioner_setups;
  int64_t preconditioner_solves;
  int64_t convergence_failures;    /* solves that ended not converged */
  int64_t restarts;
  int64_t reorthogonalisations;    /* second Gram-Schmidt passes */
} dae_krylov_counters;

/* The problem as the Krylov solver sees it.  residual is the problem's G
 * (for J v by differences); jtimes, psetup and psolve may each be NULL
 * (differences, no set-up, no preconditioner). */
typedef struct dae_krylov_problem {
  dae_residual_fn residual;
  dae_jtimes_fn jtimes;
  dae_psetup_fn psetup;
  dae_psolve_fn psolve;
  void* preconditioner_data;
  double* user_reals;
  int32_t* user_ints;
} dae_krylov_problem;

/* Results of dae_krylov_setup and dae_krylov_solve. */
enum {
  DAE_KRYLOV_SUCCESS = 0,
  /* Recoverable: the residual test was not met within the iterations
   * allowed; x holds the best iterate found. */
  DAE_KRYLOV_NOT_CONVERGED = 1,
  DAE_KRYLOV_PRECONDITIONER_RECOVERABLE = 2,
  DAE_KRYLOV_RESIDUAL_RECOVERABLE = 3, /* G or jtimes failed in J v, ier > 0 */
  DAE_KRYLOV_PRECONDITIONER_FAILED = -1, /* unrecoverable */
  DAE_KRYLOV_RESIDUAL_FAILED = -2,       /* unrecoverable (ires <= -2) */
  DAE_KRYLOV_ILLEGAL_INPUT = -3          /* options, sizes or workspace */
};

/* Doubles of workspace one solve needs: (maxl + 6) NEQ for the Krylov
 * basis and the vectors of J v and of the preconditioner, and
 * (maxl + 1) (maxl + 4) for the Hessenberg matrix and the rotations.
 * -1 for NEQ < 1 or maxl < 1. */
int64_t dae_krylov_workspace_size(int32_t neq, int32_t maxl);

/* Calls psetup (when given) and counts it. */
int32_t dae_krylov_setup(const dae_krylov_problem* problem, const int32_t* neq,
                         const double* t, const double* y, const double* yprime,
                         const double* residual_value, const double* cj, const double* wt,
                         dae_krylov_counters* counters);

/* Solves J x = b approximately by restarted GMRES from x = 0, to
 * ||residual|| <= tolerance_factor * newton_tolerance; x and b may not
 * overlap; y and yprime are read only (their perturbed copies live in the
 * workspace).  residual_norm, when not NULL, receives the final residual
 * estimate in the weighted norm. */
int32_t dae_krylov_solve(const dae_krylov_problem* problem, const dae_krylov_options* options,
                         const int32_t* neq, const double* t, const double* y,
                         const double* yprime, const double* residual_value, const double* cj,
                         const double* wt, const double* b, double* x,
                         const double* newton_tolerance, double* workspace,
                         const int64_t* workspace_length, dae_krylov_counters* counters,
                         double* residual_norm);

/* J v by residual differences,
 *   J v ~ (G(T, Y + sigma v, YPRIME + CJ sigma v) - G(T, Y, YPRIME)) / sigma,
 * sigma = increment_factor / ||v||; J v = 0 for v = 0.  work: 3 NEQ
 * doubles.  ires as from the residual (0 success). */
void dae_krylov_jv_difference(dae_residual_fn residual, const int32_t* neq, const double* t,
                              const double* y, const double* yprime,
                              const double* residual_value, const double* v, double* jv,
                              const double* cj, const double* wt,
                              const double* increment_factor, double* work, int32_t* ires,
                              double* user_reals, int32_t* user_ints);

/* The Krylov route of dae_integrate_ext (dae_extensions.krylov_solver):
 * the corrector's linear systems J x = G are solved by dae_krylov_solve at
 * the current iterate and the current CJ (so the residual is not rescaled
 * for a changed CJ, as it is for old factors of a direct solver), to
 * tolerance_factor times the corrector's convergence threshold 0.33.  The
 * preconditioner is set up (psetup) where a direct solver would form and
 * factor its matrix.  Failures: psetup > 0 counts as a singular iteration
 * matrix (a smaller step; IDID = -8 after three in a row); GMRES not
 * converging, psolve > 0 and a residual of -1 inside J v fail the
 * corrector (a fresh set-up, then a smaller step); psetup or psolve < 0
 * and a residual of -2 or less end the integration as a residual's stop
 * does (IDID = -11).  The residual and the user arrays are those of the
 * integration call (problem.residual, user_reals and user_ints are not
 * used).  last_result holds the DAE_KRYLOV_* code of the last set-up or
 * solve, the counters count on over calls. */
typedef struct dae_krylov_solver {
  dae_krylov_problem problem;
  dae_krylov_options options;
  int32_t neq;
  double* workspace;
  int64_t workspace_length;
  dae_krylov_counters counters;
  int32_t last_result;
} dae_krylov_solver;

/* Doubles of the solver's workspace: dae_krylov_workspace_size(neq, maxl)
 * and NEQ for the residual the solve starts from; -1 as that. */
int64_t dae_krylov_solver_workspace_size(int32_t neq, int32_t maxl);
/* Fills the struct: problem's jtimes, psetup, psolve and
 * preconditioner_data (NULL problem: none), options (NULL: the defaults),
 * the caller's workspace; zeroes the counters.  DAE_KRYLOV_SUCCESS, or
 * DAE_KRYLOV_ILLEGAL_INPUT for illegal options or a short workspace. */
int32_t dae_krylov_solver_init(dae_krylov_solver* solver, const dae_krylov_problem* problem,
                               const dae_krylov_options* options, int32_t neq,
                               double* workspace, int64_t workspace_length);

/* Built-in preconditioner: the diagonal blocks of J, of `block` rows and
 * columns each (the last may be shorter), by differences of `residual`
 * (any approximation of G, often G itself), one residual per column of a
 * block, each factored by dense_factor.  Storage: matrix of
 * dae_block_diagonal_storage(neq, block) doubles, pivots of NEQ int32.
 * The caller fills the struct (dae_block_diagonal_init) and passes its
 * address as preconditioner_data with dae_block_diagonal_psetup and
 * dae_block_diagonal_psolve.  A zero pivot in a block makes the set-up
 * fail recoverably (ier = 1). */
typedef struct dae_block_diagonal_preconditioner {
  int32_t neq;
  int32_t block;
  dae_residual_fn residual;
  double* storage;  /* dae_block_diagonal_storage(neq, block) doubles */
  int32_t* pivots;  /* NEQ */
  int32_t singular_block; /* after a failed set-up: the block, from 1 */
} dae_block_diagonal_preconditioner;

int64_t dae_block_diagonal_storage(int32_t neq, int32_t block);
/* 0 on success, DAE_KRYLOV_ILLEGAL_INPUT when neq or block < 1. */
int32_t dae_block_diagonal_init(dae_block_diagonal_preconditioner* pc, int32_t neq,
                                int32_t block, dae_residual_fn residual, double* storage,
                                int32_t* pivots);
void dae_block_diagonal_psetup(const double* t, const double* y, const double* yprime,
                               const double* residual_value, const double* cj,
                               const double* wt, int32_t* ier, void* pdata,
                               double* user_reals, int32_t* user_ints);
void dae_block_diagonal_psolve(const double* t, const double* y, const double* yprime,
                               const double* residual_value, const double* r, double* z,
                               const double* cj, const double* wt, int32_t* ier,
                               void* pdata, double* user_reals, int32_t* user_ints);

/* Built-in preconditioner: a banded approximation of J with ML
 * subdiagonals and MU superdiagonals, factored by band_factor.  Either
 * `jacobian` fills it (the banded layout of dae_jacobian_fn, called with
 * jac_coef = CJ, on a zeroed band) or, when jacobian is NULL, it is formed
 * by differences of `approximate_residual` over ML + MU + 1 groups of
 * columns, which is exact for a residual whose Jacobian lies in the band
 * (for instance only the stiff local terms of G).  Storage:
 * dae_banded_storage(neq, ml, mu) doubles, pivots of NEQ int32.  A zero
 * pivot fails the set-up recoverably (ier = 1). */
typedef struct dae_banded_preconditioner {
  int32_t neq;
  int32_t ml;
  int32_t mu;
  dae_jacobian_fn jacobian;
  dae_residual_fn approximate_residual;
  double* storage;
  int32_t* pivots;
  int32_t singular_column; /* after a failed set-up: the pivot, from 1 */
} dae_banded_preconditioner;

int64_t dae_banded_storage(int32_t neq, int32_t ml, int32_t mu);
/* 0 on success, DAE_KRYLOV_ILLEGAL_INPUT when the sizes describe no band or
 * neither callable is given. */
int32_t dae_banded_init(dae_banded_preconditioner* pc, int32_t neq, int32_t ml, int32_t mu,
                        dae_jacobian_fn jacobian, dae_residual_fn approximate_residual,
                        double* storage, int32_t* pivots);
void dae_banded_psetup(const double* t, const double* y, const double* yprime,
                       const double* residual_value, const double* cj, const double* wt,
                       int32_t* ier, void* pdata, double* user_reals, int32_t* user_ints);
void dae_banded_psolve(const double* t, const double* y, const double* yprime,
                       const double* residual_value, const double* r, double* z,
                       const double* cj, const double* wt, int32_t* ier, void* pdata,
                       double* user_reals, int32_t* user_ints);

#ifdef __cplusplus
}
#endif

#endif
