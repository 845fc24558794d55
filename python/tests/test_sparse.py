"""jac_sparsity: the sparse route of dae.solve and dae.Integrator agrees
with the dense route to the tolerance, whatever form the pattern and jac
take; what does not fit the pattern or the problem is refused in words."""

import numpy as np
import pytest

import dae

sp = pytest.importorskip("scipy.sparse")

SIDE = 8
N = SIDE * SIDE


def laplacian():
    one = sp.diags([np.ones(SIDE - 1), -2.0 * np.ones(SIDE), np.ones(SIDE - 1)], [-1, 0, 1])
    eye = sp.identity(SIDE)
    return ((sp.kron(eye, one) + sp.kron(one, eye)) * (SIDE + 1.0) ** 2).tocsc()


LAP = laplacian()
# The stencil without its diagonal: the route adds it.
OFF_DIAGONAL = (LAP - sp.diags(LAP.diagonal())).tocsc()
OFF_DIAGONAL.eliminate_zeros()


def residual(t, y, yp):
    return yp - LAP @ y + 0.5 * y * y


def pd(y, cj):
    """dG/dy + cj dG/dy' as a csc_matrix."""
    return (-LAP + sp.diags(y + cj)).tocsc()


def values_in_order(pattern, matrix):
    """The entries of `matrix` at the entries of `pattern`, in CSC order."""
    coo = sp.csc_matrix(pattern, dtype=float).tocoo()
    return np.asarray(matrix.tocsr()[coo.row, coo.col]).ravel()


def y_start():
    x = (np.arange(SIDE) + 1.0) / (SIDE + 1.0)
    return 10.0 * np.outer(np.sin(np.pi * x), np.sin(np.pi * x)).ravel()


Y0 = y_start()
YP0 = -residual(0.0, Y0, np.zeros(N))
SPAN = (0.0, 0.05)
TOL = dict(rtol=1e-7, atol=1e-7)


def dense_solution():
    r = dae.solve(residual, SPAN, Y0, YP0, t_eval=[SPAN[1]], **TOL)
    assert r.success, r.message
    return r.y[:, -1]


# (name, jac_sparsity, jac): the pattern as a sparse matrix, a boolean
# array, with or without its diagonal; jac by differences, returning a
# scipy.sparse matrix, a dense array, or the values in pattern order with
# and without the diagonal.
CASES = [
    ("differences, sparse pattern", LAP, None),
    ("differences, boolean array without the diagonal", OFF_DIAGONAL.toarray() != 0, None),
    ("jac returns a sparse matrix", OFF_DIAGONAL, lambda t, y, yp, cj: pd(y, cj)),
    ("jac returns a csr matrix of another pattern order", LAP,
     lambda t, y, yp, cj: pd(y, cj).tocsr()),
    ("jac returns a dense array", LAP, lambda t, y, yp, cj: pd(y, cj).toarray()),
    ("jac returns the values in pattern order", LAP,
     lambda t, y, yp, cj: values_in_order(LAP, pd(y, cj))),
    ("jac returns the values of a pattern without its diagonal, plus it", OFF_DIAGONAL,
     lambda t, y, yp, cj: values_in_order(OFF_DIAGONAL + sp.identity(N), pd(y, cj))),
]


@pytest.mark.parametrize("name, pattern, jac", CASES, ids=[c[0] for c in CASES])
def test_the_sparse_route_agrees_with_the_dense_one(name, pattern, jac):
    r = dae.solve(residual, SPAN, Y0, YP0, t_eval=[SPAN[1]], jac_sparsity=pattern, jac=jac,
                  **TOL)
    assert r.success, r.message
    assert np.abs(r.y[:, -1] - dense_solution()).max() < 1e-6
    assert r.njac > 0


def test_the_integrator_steps_on_the_sparse_route():
    integ = dae.Integrator(residual, 0.0, Y0, YP0, t_bound=SPAN[1], jac_sparsity=LAP, **TOL)
    while integ.t < SPAN[1]:
        assert integ.step().succeeded
    assert np.abs(integ.value_at(SPAN[1])[0] - dense_solution()).max() < 1e-6


def test_an_entry_outside_the_pattern_is_refused_with_its_position():
    def outside(t, y, yp, cj):
        m = pd(y, cj).tolil()
        m[0, 2] = 1.0            # (0, 2) is no neighbour of (0, 0)
        return m.tocsc()
    with pytest.raises(ValueError, match=r"entry \(0, 2\) = 1\.0, which jac_sparsity does not"):
        dae.solve(residual, SPAN, Y0, YP0, jac_sparsity=LAP, jac=outside)


def test_a_later_entry_outside_the_pattern_ends_the_integration():
    calls = []

    def later(t, y, yp, cj):
        calls.append(t)
        m = pd(y, cj).tolil()
        if len(calls) > 1:
            m[0, 2] = 1.0
        return m.tocsc()
    with pytest.raises(ValueError, match=r"entry \(0, 2\)"):
        dae.solve(residual, SPAN, Y0, YP0, jac_sparsity=LAP, jac=later)


@pytest.mark.parametrize("options, words", [
    (dict(jac_sparsity=sp.identity(N + 1)), rf"shape \({N + 1}, {N + 1}\); expected \({N}, {N}\)"),
    (dict(jac_sparsity=np.ones(N)), rf"shape \({N},\); expected"),
    (dict(jac_sparsity=LAP, band=(SIDE, SIDE)), "jac_sparsity and band"),
    (dict(jac_sparsity=LAP, init="derivative"), "init computes with a dense or banded matrix"),
    (dict(jac_sparsity=LAP, jac=lambda t, y, yp, cj: np.ones(7)),
     r"jac returned an array of shape \(7,\)"),
], ids=["size", "not a matrix", "band", "init", "values of another length"])
def test_what_does_not_fit_is_refused_before_integrating(options, words):
    with pytest.raises(ValueError, match=words):
        dae.solve(residual, SPAN, Y0, YP0, **options)


def test_a_singular_sparse_matrix_is_reported_with_its_column():
    def singular(t, y, yp):     # y[2] appears nowhere: column 2 is zero
        return np.array([yp[0] + y[0], yp[1] + y[1], y[0] - y[1]])
    pattern = np.array([[0, 0, 0], [0, 0, 0], [1, 1, 0]], dtype=bool)
    r = dae.solve(singular, (0.0, 1.0), [1.0, 1.0, 0.0], [-1.0, -1.0, 0.0],
                  jac_sparsity=pattern)
    assert r.status == dae.Status.SINGULAR_MATRIX
    assert "column 2" in r.message


def test_consistent_yp0_computes_on_the_sparse_route():
    r = dae.solve(residual, SPAN, Y0, np.zeros(N), t_eval=[SPAN[1]], jac_sparsity=LAP,
                  consistent_yp0=True, **TOL)
    d = dae.solve(residual, SPAN, Y0, np.zeros(N), t_eval=[SPAN[1]], consistent_yp0=True,
                  **TOL)
    assert r.success and d.success
    assert np.abs(r.y[:, -1] - d.y[:, -1]).max() < 1e-6


def test_a_compiled_jac_fills_the_pattern_with_its_diagonal():
    pytest.importorskip("numba", reason="numba is not installed (Debian: python3-numba)")
    import compiled_problems as cp
    n = 30
    k, nodes = np.array([1.0]), np.array([n], dtype=np.int32)
    u0 = np.sin(np.pi * np.arange(1, n + 1) / (n + 1))
    yp0 = -cp.heat(0.0, u0, np.zeros(n), k, nodes)
    pattern = sp.diags([np.ones(n - 1), np.ones(n - 1)], [-1, 1])   # the diagonal is added
    kw = dict(rtol=1e-8, atol=1e-10, t_eval=[0.5], jac_sparsity=pattern)
    compiled = dae.solve(cp.heat_c, (0.0, 0.5), u0, yp0, jac=cp.heat_sparse_jac_c,
                         args=(k, nodes), **kw)
    python = dae.solve(cp.heat, (0.0, 0.5), u0, yp0, jac=cp.heat_sparse_jac, args=(k, nodes),
                       **kw)
    banded = dae.solve(cp.heat, (0.0, 0.5), u0, yp0, jac=cp.heat_band_jac, args=(k, nodes),
                       band=(1, 1), rtol=1e-8, atol=1e-10, t_eval=[0.5])
    assert compiled.success and python.success and banded.success
    # The same arithmetic in the same order: the same bits.
    assert np.array_equal(compiled.y, python.y)
    assert np.abs(compiled.y - banded.y).max() < 1e-8


def test_a_restart_stays_on_the_sparse_route_and_starts_as_a_new_integrator():
    integ = dae.Integrator(residual, 0.0, Y0, YP0, jac_sparsity=LAP, **TOL)
    assert integ.advance_to(0.02).succeeded
    integ.restart(0.0, Y0, YP0)
    assert integ.advance_to(SPAN[1]).succeeded
    fresh = dae.Integrator(residual, 0.0, Y0, YP0, jac_sparsity=LAP, **TOL)
    assert fresh.advance_to(SPAN[1]).succeeded
    assert np.array_equal(integ.y, fresh.y)
    assert integ.stats.njac > 0
