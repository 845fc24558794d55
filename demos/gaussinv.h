// Matrix inverse by Gauss-Jordan elimination without pivoting, in place in
// an n x 2n working array.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// a holds n rows of 2n reals, row by row; columns 0 .. n-1 hold the matrix,
// columns n .. 2n-1 need not be set.  On success (0) the right half holds the
// inverse, a[i][i] the pivot of step i and a[i][k], k != i, the multiplier
// of row k at step k; *det is the determinant.  A zero pivot returns -1 with
// *det = 0.0.
int16_t Gauss_inverse(int16_t n, double* a, double* det);

#ifdef __cplusplus
}
#endif
