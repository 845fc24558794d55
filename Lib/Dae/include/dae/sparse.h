/* Sparsity patterns for the C and Fortran interfaces: the positions of the
 * stored entries of an n x n iteration matrix in compressed sparse column
 * (CSC) form, and the column colouring that the difference Jacobian uses.
 *
 * Column j (counted from index_base) has its rows in
 *   row_indices[column_starts[j] - base] .. row_indices[column_starts[j + 1] - base - 1]
 * (positions in the arrays counted from 0), strictly increasing; the array
 * column_starts has size + 1 elements, the first equal to index_base.
 * index_base is 0 for C's indices (and the C++ dae::SparsityPattern's, and
 * scipy's) or 1 for Fortran's, where column pointers and row indices both
 * count from 1.  A matrix on the pattern is the array of its values in this
 * order.  The diagonal need not be stored: the iteration matrix is stored
 * on the pattern with its diagonal added.
 *
 * These routines allocate work space of their own; they are for setting a
 * problem up, not for the integration.
 */
#ifndef DAE_SPARSE_H
#define DAE_SPARSE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct dae_sparsity {
  int32_t size;
  const int32_t* column_starts;
  const int32_t* row_indices;
  int32_t index_base;
} dae_sparsity;

enum {
  DAE_SPARSITY_OK = 0,
  DAE_SPARSITY_INVALID = -1,     /* not a valid pattern (see above) */
  DAE_SPARSITY_NO_MEMORY = -2
};

/* DAE_SPARSITY_OK when the pattern is valid, else DAE_SPARSITY_INVALID;
 * when message is not NULL, a description of the first fault (or "") is
 * written there, at most message_capacity characters with the final 0. */
int32_t dae_sparsity_check(const dae_sparsity* pattern, char* message,
                           int32_t message_capacity);

/* The colours of the columns (size of them, counted from index_base) such
 * that no two columns of one colour store an entry in the same row, the
 * pattern taken with its diagonal as the iteration matrix is; the number of
 * colours is returned, or a negative DAE_SPARSITY_ code. */
int32_t dae_sparsity_colour_columns(const dae_sparsity* pattern, int32_t* colours);

/* ---- The sparse solver of an integration ------------------------------ */

/* A sparse direct solver (KLU with a fill-reducing ordering) for the
 * iteration matrix of one problem, given to dae_integrate_ext through
 * dae_extensions.sparse_solver.  It holds the pattern (with its diagonal),
 * the column colouring, the matrix values and the factors: all the storage
 * the sparse route needs, outside RWORK.  Made once per pattern, before the
 * first call; the factorisations of the integration allocate inside it. */
typedef struct dae_sparse_solver dae_sparse_solver;

/* NULL when the pattern is not valid, the library was built without KLU,
 * or memory ran out; message (if not NULL) then says why, in at most
 * message_capacity characters with the final 0. */
dae_sparse_solver* dae_sparse_solver_new(const dae_sparsity* pattern, char* message,
                                         int32_t message_capacity);
void dae_sparse_solver_free(dae_sparse_solver* solver);

/* The number of equations, and of residual evaluations per difference
 * matrix (its colours). */
int32_t dae_sparse_solver_size(const dae_sparse_solver* solver);
int32_t dae_sparse_solver_colours(const dae_sparse_solver* solver);
/* The bytes it holds at most: the factors' peak, the pattern, the values and
 * the work vectors. */
int64_t dae_sparse_solver_peak_bytes(const dae_sparse_solver* solver);

#ifdef __cplusplus
}
#endif

#endif
