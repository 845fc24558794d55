/* The DAE integrator: a variable-order, variable-step BDF solver for implicit
 * systems G(T, Y, YPRIME) = 0 of NEQ equations.
 *
 * Every argument is passed by reference: a scalar as a pointer to one value,
 * an array as a pointer to its first element.  Integers are 32-bit signed,
 * reals IEEE doubles.  The integrator owns no storage and allocates nothing:
 * everything that survives from one call to the next lies in the caller's
 * INFO, RWORK and IWORK and in the T, Y, YPRIME and IDID that the caller
 * passes back unchanged.
 *
 * Positions in INFO, RWORK and IWORK are given below counted from 1, as the
 * documentation counts them; in C, element p is array[p - 1].
 */
#ifndef DAE_DAE_H
#define DAE_DAE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* G(T, Y, YPRIME) into delta.  ires is 0 on entry; the callback leaves it 0,
 * sets it to -1 when G cannot be evaluated at this point (the step is then
 * retried with a smaller step size), or to -2 or less to end the
 * integration.  user_reals and user_ints are the caller's arrays, passed
 * through unchanged. */
typedef void (*dae_residual_fn)(const double* t, const double* y,
                                const double* yprime, double* delta,
                                int32_t* ires, double* user_reals,
                                int32_t* user_ints);

/* Stores PD = dG/dY + jac_coef * dG/dYPRIME at (T, Y, YPRIME) into
 * iter_matrix, which the integrator has set to zero: dense, PD(i, j) at
 * element (j - 1) * NEQ + i; banded, PD(i, j) at element
 * (j - 1) * (2 * ML + MU + 1) + i - j + ML + MU + 1. */
typedef void (*dae_jacobian_fn)(const double* t, const double* y,
                                const double* yprime, double* iter_matrix,
                                const double* jac_coef, double* user_reals,
                                int32_t* user_ints);

/* What the callbacks (the residual, the Jacobian and a message handler) may
 * do: compute their outputs from their inputs, read and write user_reals and
 * user_ints, and report through ires.  They must not keep the pointers they
 * are given beyond the call (the arrays are the integrator's working
 * storage), must not change Y or YPRIME, and must not call dae_integrate or
 * dae_integrate_ext on the workspace of the integration that called them.
 * A C++ exception thrown by a callback propagates out of dae_integrate and
 * dae_integrate_ext unchanged; the problem can then not be continued: the
 * step-history mark IWORK(17) is cleared, so that a next call with INFO(1)
 * = 1 is refused (message 26), and INFO(1) = 0 starts the problem again.
 * T, Y, YPRIME and the workspace hold whatever the call had reached.  A
 * callback must not leave by longjmp. */
void dae_integrate(dae_residual_fn residual, const int32_t* neq, double* t,
                   double* y, double* yprime, const double* tout,
                   int32_t* info, double* rtol, double* atol, int32_t* idid,
                   double* rwork, const int32_t* lrw, int32_t* iwork,
                   const int32_t* liw, double* user_reals, int32_t* user_ints,
                   dae_jacobian_fn jacobian);

/* Extensions beyond the specified algorithm, for dae_integrate_ext.  Each is
 * off in the values dae_extensions_default() gives, and then nothing
 * changes: dae_integrate_ext with the defaults gives every bit that
 * dae_integrate gives.  Results with an extension on differ from the
 * specified algorithm's.  The struct only grows at its end; set `size` to
 * sizeof(dae_extensions) (dae_extensions_default does) so that a library
 * built with a longer struct reads only what the caller has. */
typedef struct dae_extensions {
  int32_t size;
  /* 1: the difference increment of column i is
   * max(sqrt(u) * max(|Y(i)|, |H * YPRIME(i)|), WT(i)) instead of
   * sqrt(u) * max(|Y(i)|, |H * YPRIME(i)|, WT(i)): a component that is 0
   * is perturbed by its weight, so that the change is not lost against
   * terms of order 1 (dense and banded differences). */
  int32_t increment_floor;
  /* The minimum step size HMIN: DAE_HMIN_SPECIFIED 4 u max(|T|, |TOUT|);
   * DAE_HMIN_CURRENT_T 4 u |current_t| (the first step is then never
   * limited by a distant TOUT); DAE_HMIN_GIVEN the value of `hmin` (> 0). */
  int32_t hmin_rule;
  double hmin;
  /* Steps allowed in one call before IDID = -1; 0 means 500. */
  int32_t max_steps_per_call;
  /* Sign constraints per component: NULL for none, or NEQ values, each
   * DAE_CONSTRAINT_NONE (0), _NONNEGATIVE (1, Y(i) >= 0), _POSITIVE (2,
   * Y(i) > 0), _NONPOSITIVE (-1, Y(i) <= 0) or _NEGATIVE (-2, Y(i) < 0).
   * They are enforced on every corrector solution as INFO(10) enforces
   * Y >= 0: a violation of a >= or <= constraint of at most 0.33 in the
   * weighted norm is projected onto the bound (through the history), a
   * larger one fails the attempt, which is retried with a smaller step; a
   * strict constraint is never projected: a component on its bound or
   * beyond fails the attempt.  With INFO(10) = 1 as well, INFO(10) acts
   * first.  The array is the caller's and is read on every call. */
  const int32_t* constraints;
  /* 1: the components with algebraic[i] != 0 are left out of the local
   * error estimates (the weighted norm still divides by NEQ).  algebraic:
   * NEQ values, the caller's, read on every call; NULL when this is 0. */
  int32_t exclude_algebraic_from_error_test;
  const int32_t* algebraic;
  /* NULL: the iteration matrix is dense or banded (INFO(6)).  Otherwise a
   * sparse direct solver made by dae_sparse_solver_new (dae/sparse.h) for
   * this problem's pattern: the matrix is stored on the pattern, formed by
   * differences over its column colouring (INFO(5) = 0) or by the Jacobian,
   * which then fills the values in pattern order (INFO(5) = 1), and RWORK
   * needs no matrix area (dae_required_lrw_sparse).  INFO(6) must be 0.
   * The caller owns the solver and passes the same one on every call of
   * the problem; it holds the matrix and its factors between calls. */
  struct dae_sparse_solver* sparse_solver;
  /* NULL: a direct solver (above).  Otherwise the Newton iteration's linear
   * systems are solved by restarted GMRES with J v by residual
   * differences and the preconditioner of this solver (dae/krylov.h,
   * dae_krylov_solver_init), whose workspace the caller owns: RWORK needs
   * no matrix area (dae_required_lrw_sparse), INFO(6) must be 0, INFO(5)
   * is not used, and sparse_solver must be NULL.  Its counters count on
   * across calls.  The caller passes the same solver on every call. */
  struct dae_krylov_solver* krylov_solver;
  /* 1: after an error-test failure at order 1 the step size is not raised
   * for the next 2 steps taken, so that the order can rise again (the
   * order may change only after k + 2 steps of one size).  Needs `work`. */
  int32_t order_one_hold;
  /* 1: a first Newton correction larger than 1 in the weighted norm is
   * never taken as converged on the rate estimate of earlier steps: the
   * iteration goes on and measures its own rate. */
  int32_t strict_first_correction;
  /* 1: when a later Newton correction is already at the roundoff level,
   * its rate is still measured and kept for the next steps (by default the
   * rate estimate keeps its reset value, and every later step then takes
   * one iteration more). */
  int32_t roundoff_rate;
  /* 1: adaptive difference increments (dense matrices by differences):
   * each column keeps a factor on the increment between matrices; a
   * column that shows fewer non-zero differences than before (its change
   * lost to rounding) is retried with a larger increment, up to the error
   * weight, and the factor falls back towards 1 when a smaller increment
   * loses nothing; a residual that refuses a perturbed point (IRES = -1)
   * is retried with the opposite sign, then with smaller increments,
   * before the matrix is given up.  Needs `work`. */
  int32_t adaptive_increments;
  /* 1: the local error estimate v is also measured as the corrector's
   * response to it, max(||v||, ||PD^-1 c M v||) with M = dG/dYPRIME
   * (one residual evaluation and one solve per error test).  Needs `work`. */
  int32_t propagated_error;
  /* Caller-owned storage of the extensions that keep state from step to
   * step (order_one_hold, adaptive_increments, propagated_error): at least
   * dae_extensions_work_length(NEQ) reals, kept unchanged by the caller for
   * as long as the problem is continued; a new problem (INFO(1) = 0) sets
   * it up.  NULL when none of those is on. */
  double* work;
  int64_t work_length;
} dae_extensions;

enum {
  DAE_CONSTRAINT_NONE = 0,
  DAE_CONSTRAINT_NONNEGATIVE = 1,
  DAE_CONSTRAINT_POSITIVE = 2,
  DAE_CONSTRAINT_NONPOSITIVE = -1,
  DAE_CONSTRAINT_NEGATIVE = -2
};

enum {
  DAE_HMIN_SPECIFIED = 0,
  DAE_HMIN_CURRENT_T = 1,
  DAE_HMIN_GIVEN = 2
};

/* The defaults, returned by value.  The result has the size of the struct
 * the library was built with, so a program must be compiled against the
 * dae.h of the library it runs with (the major version, in the shared
 * library's name, changes when the struct grows).  dae_extensions_init
 * is safe across versions. */
dae_extensions dae_extensions_default(void);

/* Writes the defaults into the first `size` bytes of *extensions and sets
 * its `size` field: pass sizeof(dae_extensions) of the caller's own dae.h.
 * A library whose struct is longer writes no more than `size` bytes, so a
 * program keeps working with a later library; the fields the caller's
 * struct lacks keep their defaults in every call.  Does nothing for a NULL
 * pointer or a size too small to hold the `size` field. */
void dae_extensions_init(dae_extensions* extensions, int32_t size);

/* Switches on, in *extensions, the extensions of the robust method
 * (docs/extensions.md lists them) and leaves every other field as it was;
 * `work` must then be set by the caller (dae_extensions_work_length). */
void dae_extensions_robust(dae_extensions* extensions);

/* The length of `work` for a problem of NEQ equations; -1 for NEQ <= 0. */
int64_t dae_extensions_work_length(int32_t neq);

/* dae_integrate with extensions (NULL: none).  Illegal extension values,
 * and a `size` of 0 or less, are rejected like any illegal input (IDID =
 * -33, message 27). */
void dae_integrate_ext(dae_residual_fn residual, const int32_t* neq, double* t, double* y,
                       double* yprime, const double* tout, int32_t* info, double* rtol,
                       double* atol, int32_t* idid, double* rwork, const int32_t* lrw,
                       int32_t* iwork, const int32_t* liw, double* user_reals,
                       int32_t* user_ints, dae_jacobian_fn jacobian,
                       const dae_extensions* extensions);

/* The required workspace lengths for a problem, as the first call computes
 * them: dense or banded (INFO(6)), differences or user Jacobian (INFO(5)),
 * maximum order 1 to 5.  The results are 64-bit so that a length that does
 * not fit in LRW's 32 bits shows as such instead of wrapping round; a length
 * beyond the 64-bit range is returned as INT64_MAX.  Arguments that describe
 * no problem (NEQ <= 0, MAXORD outside 1 to 5, banded or user_jacobian
 * other than 0 or 1, or, when banded, ML or MU outside 0 to NEQ - 1) give
 * -1.  ML and MU are read only when banded is 1. */
int64_t dae_required_lrw(int32_t neq, int32_t maxord, int32_t banded,
                         int32_t user_jacobian, int32_t ml, int32_t mu);
int64_t dae_required_liw(int32_t neq);
/* The RWORK length with a sparse solver (dae_extensions.sparse_solver):
 * no matrix area; -1 when NEQ <= 0 or MAXORD is outside 1 to 5. */
int64_t dae_required_lrw_sparse(int32_t neq, int32_t maxord);

/* INFO positions. */
enum {
  DAE_INFO_START = 1,           /* 0 new problem, 1 continue, -1 after error */
  DAE_INFO_VECTOR_TOLERANCES = 2,
  DAE_INFO_EVERY_STEP = 3,
  DAE_INFO_USE_TSTOP = 4,
  DAE_INFO_USER_JACOBIAN = 5,
  DAE_INFO_BANDED = 6,
  DAE_INFO_USE_HMAX = 7,
  DAE_INFO_USE_H0 = 8,
  DAE_INFO_USE_MAXORD = 9,
  DAE_INFO_NONNEGATIVE = 10,
  DAE_INFO_COMPUTE_YPRIME = 11,
  DAE_INFO_READ = 11            /* the integrator reads INFO(1) .. INFO(11) */
};

/* Result codes IDID.  Whenever IDID is positive, Y and YPRIME are finite. */
enum {
  DAE_IDID_STEP_TAKEN = 1,
  DAE_IDID_TSTOP_REACHED = 2,
  DAE_IDID_TOUT_REACHED = 3,
  DAE_IDID_TOO_MANY_STEPS = -1,
  DAE_IDID_TOO_MUCH_ACCURACY = -2,
  DAE_IDID_BAD_WEIGHT = -3,
  /* T + H == T: the step size has fallen below the resolution of T (a
   * solution that grows without bound drives it there).  T, Y and YPRIME
   * are those of the last step taken; the call cannot usefully continue
   * with this H.  A default first step (INFO(8) = 0) too short to move T
   * is raised to HMIN, so a first call ends here only with the user's H0. */
  DAE_IDID_STEP_BELOW_RESOLUTION = -4,
  /* The step's values are finite, but Y or YPRIME interpolated at the
   * output point (TOUT, or T itself returning after every step) is not: the
   * solution there lies beyond the range of the arithmetic.  T, Y and
   * YPRIME are those of the last step taken, which may lie beyond TOUT. */
  DAE_IDID_OUTPUT_NOT_FINITE = -5,
  DAE_IDID_ERROR_TEST_FAILED = -6,
  DAE_IDID_CORRECTOR_FAILED = -7,
  DAE_IDID_SINGULAR_MATRIX = -8,
  DAE_IDID_CORRECTOR_AND_ERROR_TEST = -9,
  DAE_IDID_IRES_MINUS_ONE = -10,
  DAE_IDID_IRES_MINUS_TWO = -11,
  DAE_IDID_INITIAL_YPRIME_FAILED = -12,
  DAE_IDID_ILLEGAL_INPUT = -33
};

/* RWORK positions (from 1). */
enum {
  DAE_RWORK_TSTOP = 1,
  DAE_RWORK_HMAX = 2,
  DAE_RWORK_H = 3,
  DAE_RWORK_CURRENT_T = 4,
  DAE_RWORK_JAC_COEF = 5,
  DAE_RWORK_JAC_COEF_OLD = 6,
  DAE_RWORK_H_OLD = 7,
  DAE_RWORK_RATE_FACTOR = 8,
  DAE_RWORK_UNIT_ROUNDOFF = 9,
  DAE_RWORK_ALPHA_COEF = 11,    /* six reals each */
  DAE_RWORK_BETA_COEF = 17,
  DAE_RWORK_GAMMA_COEF = 23,
  DAE_RWORK_PSI_SUMS = 29,
  DAE_RWORK_SIGMA_COEF = 35,
  DAE_RWORK_HEAD = 40,          /* the vectors start behind these positions */
  DAE_RWORK_DELTA = 41          /* then error_acc, WT, diff_table, iter_matrix */
};

/* IWORK positions (from 1). */
enum {
  DAE_IWORK_ML = 1,
  DAE_IWORK_MU = 2,
  DAE_IWORK_MAXORD = 3,
  DAE_IWORK_MATRIX_TYPE = 4,
  DAE_IWORK_MATRIX_STATE = 5,
  DAE_IWORK_PHASE = 6,
  DAE_IWORK_ORDER = 7,
  DAE_IWORK_LAST_ORDER = 8,
  DAE_IWORK_CONST_STEPS = 9,
  DAE_IWORK_STEPS_AT_ENTRY = 10,
  DAE_IWORK_STEP_COUNT = 11,
  DAE_IWORK_RESIDUAL_COUNT = 12,
  DAE_IWORK_JACOBIAN_COUNT = 13,
  DAE_IWORK_ERROR_TEST_FAILURES = 14,
  DAE_IWORK_CONVERGENCE_FAILURES = 15,
  DAE_IWORK_MATRIX_SIZE = 16,
  /* Integrator-owned state that a continuation relies on: 1 once the step
   * has set up the history of this problem (a call with INFO(1) = 1 is
   * refused before that), and the status of the last factorisation of the
   * iteration matrix made by the step and by the initial-derivative
   * computation.  The first call of a problem sets all three to 0. */
  DAE_IWORK_STEP_STATE = 17,
  DAE_IWORK_STEP_FACTOR_STATUS = 18,
  DAE_IWORK_INITIAL_FACTOR_STATUS = 19,
  DAE_IWORK_HEAD = 20,
  DAE_IWORK_PIVOTS = 21
};

/* matrix_type codes, IWORK(4). */
enum {
  DAE_MATRIX_DENSE_USER = 1,
  DAE_MATRIX_DENSE_DIFFERENCES = 2,
  DAE_MATRIX_NONE = 3,
  DAE_MATRIX_BAND_USER = 4,
  DAE_MATRIX_BAND_DIFFERENCES = 5,
  DAE_MATRIX_SPARSE_USER = 6,
  DAE_MATRIX_SPARSE_DIFFERENCES = 7,
  DAE_MATRIX_KRYLOV = 8
};

/* Message redirection.  By default the integrator writes its messages on
 * standard output (the console).  A handler set on a thread receives
 * instead each line that the integrator writes on that thread: the text of
 * the line, as the console would show it, without a line end, and its length
 * in characters (the text is not NUL-terminated).  context is passed
 * through unchanged.  The setting belongs to the calling thread alone.
 * handler NULL restores the console.  When previous_handler or
 * previous_context is not NULL it receives the setting that was in force,
 * so that a caller can put it back afterwards. */
typedef void (*dae_message_handler_fn)(const char* line, int32_t length,
                                       void* context);
void dae_set_message_handler(dae_message_handler_fn handler, void* context,
                             dae_message_handler_fn* previous_handler,
                             void** previous_context);

#ifdef __cplusplus
}
#endif

#endif
