"""The examples of docs/python.md compute what the page says."""

import os
import sys

import numpy as np

import dae

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples"))
import brusselator_sparse  # noqa: E402
import dense_output  # noqa: E402
import heat  # noqa: E402
import pendulum  # noqa: E402
import problems  # noqa: E402
import robertson  # noqa: E402


def test_robertson_example_follows_the_reference():
    res = robertson.solve()
    assert res.success, res.message
    for t, y in zip(problems.ROBERTSON_REFERENCE_T, problems.ROBERTSON_REFERENCE_Y.T):
        k = int(np.argmin(np.abs(res.t - t)))
        assert abs(res.t[k] - t) <= 1e-12 * t
        np.testing.assert_allclose(res.y[:, k], y, rtol=1e-2, atol=1e-7)


def test_pendulum_example_keeps_length_and_swings():
    res = pendulum.solve()
    assert res.success, res.message
    # The page and its figure: the length drifts by a few 1e-6, growing with t.
    drift = np.abs(np.hypot(res.y[0], res.y[1]) - 1.0)
    assert 1e-6 < np.max(drift) < 1e-5
    assert res.t[np.argmax(drift)] > 9.0
    assert res.y[0].min() < -0.8 and res.y[0].max() > 0.8   # from side to side


def test_heat_example_against_the_exact_solution():
    for jac in (None, heat.band_jacobian):
        res = heat.solve(jac=jac)
        assert res.success, res.message
        assert np.max(np.abs(res.y - heat.exact(res.t))) < 1e-4


def test_dense_output_example_between_the_steps():
    res = dense_output.solve()
    assert res.success, res.message
    t = np.linspace(0.0, 4.0, 2001)
    s = res.sol(t)
    # Some 200 steps, a smooth curve: between the steps the length stays 1
    # to the tolerance, as at the steps.
    assert res.nsteps < 250
    at_steps = np.max(np.abs(np.hypot(res.y[0], res.y[1]) - 1.0))
    assert np.max(np.abs(np.hypot(s[0], s[1]) - 1.0)) < max(2 * at_steps, 5e-3)
    # At the steps' ends sol is the steps' values (the first column holds
    # y0 as given, before consistent_yp0 made it consistent).
    np.testing.assert_allclose(res.sol(res.t[1:-1]), res.y[:, 1:-1], rtol=1e-15, atol=1e-15)


def test_robertson_numba_example_gives_the_python_example_s_solution():
    import pytest
    pytest.importorskip("numba", reason="numba is not installed (Debian: python3-numba)")
    import robertson_numba
    res = robertson_numba.solve()
    assert res.success, res.message
    for t, y in zip(problems.ROBERTSON_REFERENCE_T, problems.ROBERTSON_REFERENCE_Y.T):
        k = int(np.argmin(np.abs(res.t - t)))
        np.testing.assert_allclose(res.y[:, k], y, rtol=1e-5, atol=1e-12)
    rates, ens = robertson_numba.sweep(members=40)
    assert ens.failed == []
    # Faster reactions use up y1 sooner.
    y1 = np.array([r.y[0, -1] for r in ens.results])
    assert np.corrcoef(rates[:, 0], y1)[0, 1] < 0


def test_sparse_brusselator_example_agrees_with_the_dense_route():
    n, t_end = 8, 0.5
    residual, _, _, y0, yp0 = brusselator_sparse.problem(n)
    dense = dae.solve(residual, (0.0, t_end), y0, yp0, t_eval=np.linspace(0.0, t_end, 4))
    for use_jac in (False, True):
        res = brusselator_sparse.solve(n, t_end, use_jac=use_jac)
        assert res.success, res.message
        np.testing.assert_allclose(res.y, dense.y, rtol=0, atol=1e-5)
