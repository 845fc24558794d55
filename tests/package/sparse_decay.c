/* The sparse route from C: y1' = -y1, y2' = y1 - y2 with y(0) = (1, 0),
 * integrated to t = 1 with the iteration matrix on its sparsity pattern
 * (CSC, 0-based), formed by differences over the column colouring and
 * factored by the sparse solver.  Prints IDID, y(1) = (exp(-1), exp(-1))
 * and the colours; needs the library built with its sparse solver (KLU).
 * Written in C99 as a user would, and compiled as such by the package tests. */
#include <stdio.h>
#include <stdlib.h>

#include "dae/dae.h"
#include "dae/sparse.h"

static void residual(const double* t, const double* y, const double* yprime, double* delta,
                     int32_t* ires, double* user_reals, int32_t* user_ints) {
  (void)t;
  (void)ires;
  (void)user_reals;
  (void)user_ints;
  delta[0] = yprime[0] + y[0];
  delta[1] = yprime[1] - y[0] + y[1];
}

int main(void) {
  int32_t neq = 2;
  double t = 0.0, tout = 1.0;
  double y[2] = {1.0, 0.0}, yprime[2] = {-1.0, 1.0};
  double rtol[1] = {1.0e-10}, atol[1] = {1.0e-12};
  int32_t info[15] = {0};
  int32_t idid = 0;
  double user_reals[1] = {0.0};
  int32_t user_ints[1] = {0};

  /* Column 0 holds rows 0 and 1, column 1 row 1. */
  const int32_t column_starts[3] = {0, 2, 3};
  const int32_t row_indices[3] = {0, 1, 1};
  const dae_sparsity pattern = {2, column_starts, row_indices, 0};
  char message[200];
  dae_sparse_solver* solver = dae_sparse_solver_new(&pattern, message, (int32_t)sizeof message);
  if (solver == NULL) {
    printf("no sparse solver: %s\n", message);
    return 1;
  }
  dae_extensions ext = dae_extensions_default();
  ext.sparse_solver = solver;

  /* RWORK holds the vectors only: the matrix lives in the solver. */
  int32_t lrw = (int32_t)dae_required_lrw_sparse(neq, 5);
  int32_t liw = (int32_t)dae_required_liw(neq);
  double* rwork = calloc((size_t)lrw, sizeof *rwork);
  int32_t* iwork = calloc((size_t)liw, sizeof *iwork);
  if (rwork == NULL || iwork == NULL) return 2;

  dae_integrate_ext(residual, &neq, &t, y, yprime, &tout, info, rtol, atol, &idid, rwork, &lrw,
                    iwork, &liw, user_reals, user_ints, NULL, &ext);
  printf("idid = %d, y(1) = %.8f %.8f, colours %d\n", (int)idid, y[0], y[1],
         (int)dae_sparse_solver_colours(solver));

  dae_sparse_solver_free(solver);
  free(rwork);
  free(iwork);
  return idid == DAE_IDID_TOUT_REACHED ? 0 : 1;
}
