"""The extensions constraints= and exclude_algebraic_from_error_test= of
dae.solve and dae.Integrator."""

import math

import numpy as np
import pytest

import dae
from problems import ROBERTSON_Y0, ROBERTSON_YP0, robertson, robertson_jac

K = 100.0


def reaction(t, y, yp):
    """A + B -> C at rate K a b: b is used up, decaying like exp(-K t / 2)."""
    r = K * y[0] * y[1]
    return np.array([yp[0] + r, yp[1] + r])


def test_a_positive_concentration_stays_positive_where_it_would_undershoot():
    args = (reaction, (0.0, 1000.0), [1.0, 0.5], [-0.5 * K, -0.5 * K])
    free = dae.solve(*args, rtol=1e-3, atol=1e-4)
    positive = dae.solve(*args, rtol=1e-3, atol=1e-4, constraints=[0, 2])
    assert free.success and positive.success
    assert free.y[1].min() < 0.0          # the undershoot
    assert positive.y[1].min() > 0.0      # at every step
    assert positive.y[0, -1] == pytest.approx(0.5, abs=1e-3)


def test_nonnegative_on_every_component_is_nonnegative_true():
    kw = dict(rtol=1e-3, atol=1e-4, jac=robertson_jac, t_eval=[1.0, 1e3, 1e6])
    a = dae.solve(robertson, (0.0, 1e6), ROBERTSON_Y0, ROBERTSON_YP0, nonnegative=True, **kw)
    b = dae.solve(robertson, (0.0, 1e6), ROBERTSON_Y0, ROBERTSON_YP0, constraints=[1, 1, 1], **kw)
    np.testing.assert_array_equal(a.y, b.y)


def test_constraints_of_zeros_change_nothing():
    kw = dict(rtol=1e-4, atol=1e-8, jac=robertson_jac)
    a = dae.solve(robertson, (0.0, 40.0), ROBERTSON_Y0, ROBERTSON_YP0, **kw)
    b = dae.solve(robertson, (0.0, 40.0), ROBERTSON_Y0, ROBERTSON_YP0, constraints=[0, 0, 0],
                  **kw)
    np.testing.assert_array_equal(a.t, b.t)
    np.testing.assert_array_equal(a.y, b.y)


def test_an_algebraic_component_out_of_the_error_test_no_longer_sets_the_steps():
    def scaled_copy(t, y, yp):
        return np.array([yp[0] + y[0], y[1] - 1e6 * y[0]])
    args = (scaled_copy, (0.0, 10.0), [1.0, 1e6], [-1.0, -1e6])
    tested = dae.solve(*args, rtol=1e-6, atol=1e-6)
    excluded = dae.solve(*args, rtol=1e-6, atol=1e-6, algebraic=[False, True],
                         exclude_algebraic_from_error_test=True)
    assert excluded.success and excluded.nsteps < tested.nsteps
    assert excluded.y[0, -1] == pytest.approx(math.exp(-10.0), abs=1e-5)


@pytest.mark.parametrize("kwargs, text", [
    (dict(constraints=[0, 3, 0]), r"constraints\[1\] = 3: must be -2 to 2"),
    (dict(constraints=[0, 0.5, 0]), "-2, -1, 0, 1 or 2"),
    (dict(constraints=[1, 1]), "constraints has 2 values for 3 equations"),
    (dict(exclude_algebraic_from_error_test=True), "needs algebraic"),
])
def test_illegal_input_is_refused(kwargs, text):
    with pytest.raises(ValueError, match=text):
        dae.solve(robertson, (0.0, 1.0), ROBERTSON_Y0, ROBERTSON_YP0, **kwargs)
