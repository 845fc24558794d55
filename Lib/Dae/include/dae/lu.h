/* Dense and banded LU factorisation with partial pivoting, and the matching
 * solves, over the BLAS level-1 routines.
 *
 * Every argument is passed by reference.  Matrices are stored column by
 * column; the documentation counts rows, columns and pivot indices from 1,
 * as the stored pivots do.  The routines allocate nothing.
 *
 * factor_status is 0 when no pivot was zero, else the index of the last
 * elimination step whose pivot was exactly 0.0; the factors must then not be
 * used for a solve.
 */
#ifndef DAE_LU_H
#define DAE_LU_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* matrix: n columns of leading_dim >= n reals.  After the call the upper
 * triangle holds U and column k below the diagonal the multipliers of step
 * k with their sign reversed; pivots(k) is the row exchanged with row k. */
void dense_factor(double* matrix, const int32_t* leading_dim, const int32_t* n,
                  int32_t* pivots, int32_t* factor_status);

/* Solves A x = b (transposed == 0) or A^T x = b (any other value) with the
 * factors of dense_factor; rhs holds b on entry and x on return. */
void dense_solve(const double* matrix, const int32_t* leading_dim,
                 const int32_t* n, const int32_t* pivots, double* rhs,
                 const int32_t* transposed);

/* band: n columns of band_rows >= 2*ml + mu + 1 reals; element (i, j) of A
 * is in row i - j + ml + mu + 1 of column j, and rows 1 .. ml are work space
 * for the fill-in of the row interchanges. */
void band_factor(double* band, const int32_t* band_rows, const int32_t* n,
                 const int32_t* ml, const int32_t* mu, int32_t* pivots,
                 int32_t* factor_status);

void band_solve(const double* band, const int32_t* band_rows, const int32_t* n,
                const int32_t* ml, const int32_t* mu, const int32_t* pivots,
                double* rhs, const int32_t* transposed);

#ifdef __cplusplus
}
#endif

#endif
