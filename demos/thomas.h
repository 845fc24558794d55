// Tridiagonal systems by the Thomas algorithm: elimination without pivoting
// restricted to the three bands, in place in a compact storage.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// a holds n rows of ns + 3 reals, row by row: sub-diagonal (row 0 unused),
// diagonal, super-diagonal (last row unused), then the ns right-hand sides.
// On success (0) column 0 holds the multipliers, column 1 the pivots and the
// right-hand-side columns the solutions.  A diagonal element that would be
// divided by while exactly 0.0 returns -1.
int16_t Thomas(int16_t n, int16_t ns, double* a);

#ifdef __cplusplus
}
#endif
