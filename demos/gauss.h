// Gaussian elimination with optional scaled partial pivoting through a
// row-order vector; rows of the caller's matrix are never moved.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Solves A x = b for ns right-hand sides.  a holds n rows of n + ns reals,
// row by row: the coefficients, then one column per right-hand side.
// piv == 1 selects scaled partial pivoting; any other value keeps the stored
// order.  On success (0) stored row ind[k] holds row k of L (unit diagonal
// not stored) and of U, then component k of each solution; *det is the
// determinant.  A zero pivot returns -1 with pivoting on (singular) or -2
// with pivoting off (pivoting needed), with *det = 0.0.
int16_t Gauss_linear(int16_t n, int16_t ns, double* a, double* det, int16_t* ind, int16_t piv);

#ifdef __cplusplus
}
#endif
