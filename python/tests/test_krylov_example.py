"""python/examples/brusselator_3d_krylov.py: the Krylov route with the numpy
reaction-block preconditioner gives the direct route's solution."""

import os
import sys

import numpy as np
import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples"))
import brusselator_3d_krylov as example  # noqa: E402


# (m, dims, alpha): N = 128 in 3-D and 2-D; alpha = 0.2 leaves GMRES far
# more diffusion to resolve beyond the reaction blocks.
GRIDS = [(4, 3, 0.002), (4, 3, 0.2), (8, 2, 0.002), (8, 2, 0.2)]


@pytest.mark.parametrize("m, dims, alpha", GRIDS)
def test_krylov_example_agrees_with_the_dense_route(m, dims, alpha):
    reference = example.solve(m, dims, rtol=1e-10, alpha=alpha, krylov=False)
    krylov = example.solve(m, dims, rtol=1e-6, alpha=alpha)
    assert reference.success and krylov.success, krylov.message
    # The bound of the C++ example's test: a few times the tolerance,
    # relative to the largest value.
    error = np.max(np.abs(krylov.y - reference.y)) / np.max(np.abs(reference.y))
    assert error <= 2e-5
    # The preconditioner was the one used: set up where a matrix would be
    # formed, applied at least once per GMRES iteration, and good enough
    # that no linear solve failed on these grids.
    assert krylov.preconditioner_setups > 0
    assert krylov.preconditioner_solves >= krylov.linear_iterations > 0
    assert krylov.linear_convergence_failures == 0


def test_krylov_example_is_the_c_example_s_model():
    # Means of u and v at t = 0.25 and 1 printed by
    # `examples/brusselator_3d_krylov --m 8` (the same model and route).
    res = example.solve(8, 3)
    assert res.success, res.message
    means = np.array([[y[0::2].mean(), y[1::2].mean()] for y in res.y[:, [1, 4]].T])
    np.testing.assert_allclose(means, [[4.0079635891, 1.2233172901],
                                       [2.1647583697, 1.5512541527]], rtol=1e-6)


def test_a_singular_reaction_block_asks_for_a_smaller_step():
    _, y0, yp0, psetup, psolve = example.problem(2, 2)
    # u = 0 and cj = -4.4: the first block's determinant is 0.
    assert psetup(0.0, np.zeros_like(y0), yp0, -(example.B + 1.0)) == 1
    assert psetup(0.0, y0, yp0, 10.0) == 0
