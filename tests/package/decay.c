/* The smallest use of the integrator from C: y' = -y with y(0) = 1,
 * integrated to t = 1.  Prints IDID and y(1), which is exp(-1) = 0.36787944...
 * Written in C99 as a user would, and compiled as such by the package tests. */
#include <stdio.h>
#include <stdlib.h>

#include "dae/dae.h"
#include "dae/lu.h"

/* G(T, Y, YPRIME) = YPRIME + Y. */
static void residual(const double* t, const double* y, const double* yprime, double* delta,
                     int32_t* ires, double* user_reals, int32_t* user_ints) {
  (void)t;
  (void)ires;
  (void)user_reals;
  (void)user_ints;
  delta[0] = yprime[0] + y[0];
}

int main(void) {
  int32_t neq = 1;
  double t = 0.0, tout = 1.0;
  double y[1] = {1.0}, yprime[1] = {-1.0};
  double rtol[1] = {1.0e-10}, atol[1] = {1.0e-12};
  int32_t info[15] = {0};
  int32_t idid = 0;
  double user_reals[1] = {0.0};
  int32_t user_ints[1] = {0};

  /* The integrator allocates nothing: the caller sizes the workspace. */
  int32_t lrw = (int32_t)dae_required_lrw(neq, 5, 0, 0, 0, 0);
  int32_t liw = (int32_t)dae_required_liw(neq);
  double* rwork = calloc((size_t)lrw, sizeof *rwork);
  int32_t* iwork = calloc((size_t)liw, sizeof *iwork);
  if (rwork == NULL || iwork == NULL) return 2;

  dae_integrate(residual, &neq, &t, y, yprime, &tout, info, rtol, atol, &idid, rwork, &lrw,
                iwork, &liw, user_reals, user_ints, NULL);
  printf("idid = %d, y(1) = %.8f\n", (int)idid, y[0]);

  free(rwork);
  free(iwork);
  return idid == DAE_IDID_TOUT_REACHED ? 0 : 1;
}
