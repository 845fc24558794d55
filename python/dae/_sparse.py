"""jac_sparsity: the sparse route of dae.solve and dae.Integrator.

The pattern is taken as solve_ivp takes it (a scipy.sparse matrix, whose
stored entries are the pattern, or an array_like whose non-zero elements
are), and passed to the C++ layer as the CSC arrays of the pattern with its
diagonal added, which is what the integrator stores and factors.  A Python
``jac`` on this route may return a scipy.sparse matrix, a dense (n, n)
array, or the values in pattern order; :class:`SparseJacobian` turns each
into the values of the stored pattern.
"""

import numpy as np

try:
    import scipy.sparse as _scipy_sparse
except ImportError:  # the sparse route then takes arrays only
    _scipy_sparse = None


def _is_sparse(value):
    return _scipy_sparse is not None and _scipy_sparse.issparse(value)


def _coordinates(value, n):
    """The (rows, columns) of the entries jac_sparsity gives, shape checked."""
    if _is_sparse(value):
        shape = value.shape
        coo = value.tocoo() if shape == (n, n) else None
    else:
        array = np.asarray(value)
        if array.dtype == object:
            raise ValueError("jac_sparsity must be a scipy.sparse matrix or an array_like of "
                             f"shape ({n}, {n}), got {type(value).__name__}")
        shape = array.shape
        coo = None
    if shape != (n, n):
        raise ValueError(f"jac_sparsity has shape {tuple(shape)}; expected ({n}, {n}), the "
                         f"pattern of dG/dy and dG/dy' for {n} equations")
    if coo is not None:
        return np.asarray(coo.row, dtype=np.int64), np.asarray(coo.col, dtype=np.int64)
    rows, cols = np.nonzero(array)
    return rows.astype(np.int64), cols.astype(np.int64)


class Pattern:
    """jac_sparsity as the integrator stores it.

    ``starts`` and ``rows`` are the int32 CSC arrays of the pattern with its
    diagonal; ``keys`` the sorted positions ``column * n + row`` of its
    entries; ``given`` the positions, among those, of the entries of
    jac_sparsity itself, in its CSC order."""

    def __init__(self, value, n):
        rows, cols = _coordinates(value, n)
        given_keys = np.unique(cols * n + rows)
        diagonal = np.arange(n, dtype=np.int64) * (n + 1)
        keys = np.union1d(given_keys, diagonal)
        self.n = n
        self.keys = keys
        self.rows = (keys % n).astype(np.int32)
        columns = keys // n
        self.starts = np.searchsorted(columns, np.arange(n + 1)).astype(np.int32)
        self.given = np.searchsorted(keys, given_keys)
        self.nonzeros = keys.size

    def values_of(self, returned):
        """The values of the stored pattern from what jac returned."""
        n = self.n
        if _is_sparse(returned):
            if returned.shape != (n, n):
                raise ValueError(f"jac returned a sparse matrix of shape {returned.shape}; "
                                 f"expected ({n}, {n})")
            if returned.format == "csc" and returned.has_canonical_format and \
                    returned.nnz == self.nonzeros and \
                    np.array_equal(returned.indptr, self.starts) and \
                    np.array_equal(returned.indices, self.rows):
                return self._real(returned.data)   # the stored pattern itself
            coo = returned.tocoo()
            data = self._real(coo.data)
            keys = np.asarray(coo.col, dtype=np.int64) * n + np.asarray(coo.row, dtype=np.int64)
            where = np.searchsorted(self.keys, keys)
            where[where == self.nonzeros] = 0
            outside = (self.keys[where] != keys) & (data != 0.0)
            if outside.any():
                k = int(np.argmax(outside))
                raise ValueError(f"jac returned the entry ({int(coo.row[k])}, "
                                 f"{int(coo.col[k])}) = {data[k]!r}, which jac_sparsity does "
                                 f"not have")
            inside = self.keys[where] == keys
            return np.bincount(where[inside], weights=data[inside], minlength=self.nonzeros)
        array = self._real(returned)
        if array.ndim == 1 and array.size == self.nonzeros:
            return array
        if array.ndim == 1 and array.size == self.given.size:
            values = np.zeros(self.nonzeros)
            values[self.given] = array
            return values
        if array.shape == (n, n):
            return array[self.rows, (self.keys // n)]
        raise ValueError(f"jac returned an array of shape {array.shape}; with jac_sparsity "
                         f"it returns a scipy.sparse matrix, a dense ({n}, {n}) array or the "
                         f"values in the pattern's order, ({self.given.size},) (or "
                         f"({self.nonzeros},) with the diagonal added)")

    @staticmethod
    def _real(values):
        array = np.asarray(values)
        if array.dtype.kind == "c":
            raise ValueError("jac returned complex values; the integrator works in real "
                             "numbers only")
        return np.ascontiguousarray(array, dtype=float)


class SparseJacobian:
    """A Python jac on the sparse route: returns the values of the stored
    pattern, whatever form of it jac returned."""

    def __init__(self, jac, pattern):
        self._jac = jac
        self._pattern = pattern

    def __call__(self, t, y, yp, cj):
        return self._pattern.values_of(self._jac(t, y, yp, cj))
