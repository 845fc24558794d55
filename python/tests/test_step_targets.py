"""Stepping where the steps are far below the resolution of t: at a large t,
and where the solution blows up.  Each step is asked for a point distinct
from t, and whatever the integration then does is a result, never an
exception that loses what was computed."""

import warnings

import numpy as np
import pytest

import dae


def constant_rate(t, y, yp):
    return yp - 1e8


def square(t, y, yp):
    return yp - y ** 2


def square_with_algebraic(t, y, yp):
    return np.array([yp[0] - y[0] ** 2, y[1] - 2.0 * y[0]])


# (what, t_span, y0, yp0, y at the end): y' = 1e8 from far from 0, where the
# default first step, 0.5 / ||y'0|| = 5e-15, is below the spacing of doubles
# at t; the integrator starts with the smallest step that moves t instead.
REACHED = [
    ("forwards from t = 1e6", (1e6, 1e6 + 1.0), [0.0], [1e8], 1e8),
    ("backwards from t = 1e6", (1e6, 1e6 - 1.0), [0.0], [1e8], -1e8),
    ("forwards from t = -1e9", (-1e9, -1e9 + 10.0), [0.0], [1e8], 1e9),
]


def assert_reached(res, span, y_end):
    assert res.success, res.message
    assert res.t[-1] == span[1]
    assert res.y[0, -1] == pytest.approx(y_end, rel=1e-6)


@pytest.mark.parametrize("what, span, y0, yp0, y_end", REACHED, ids=[c[0] for c in REACHED])
def test_steps_below_the_resolution_of_t_are_a_result(what, span, y0, yp0, y_end):
    res = dae.solve(constant_rate, span, y0, yp0)
    assert_reached(res, span, y_end)
    middle = 0.5 * (span[0] + span[1])
    res = dae.solve(constant_rate, span, y0, yp0, t_eval=[middle, span[1]])
    assert res.success, res.message
    np.testing.assert_allclose(res.y[0], [0.5 * y_end, y_end], rtol=1e-6)


# (what, residual, y0, yp0, options): solutions that blow up at t = 1.
BLOW_UPS = [
    ("y' = y^2", square, [1.0], [1.0], {}),
    ("y' = y^2, tight tolerances", square, [1.0], [1.0], {"rtol": 1e-10, "atol": 1e-10}),
    ("y0' = y0^2 with y1 = 2 y0", square_with_algebraic, [1.0, 2.0], [1.0, 2.0], {}),
]


@pytest.mark.parametrize("what, residual, y0, yp0, options", BLOW_UPS,
                         ids=[c[0] for c in BLOW_UPS])
def test_a_blow_up_is_a_failed_result_holding_the_steps_before_it(what, residual, y0, yp0,
                                                                   options):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)   # y ** 2 overflows at the end
        res = dae.solve(residual, (0.0, 2.0), y0, yp0, **options)
    assert not res.success
    assert res.status.value < 0 and res.message
    assert res.t[0] == 0.0 and 0.99 < res.t[-1] <= 1.0
    assert res.y.shape == (len(y0), res.t.size)
    keep = res.t < 0.9
    np.testing.assert_allclose(res.y[0, keep], 1.0 / (1.0 - res.t[keep]), rtol=1e-3)


def test_integrator_steps_below_the_resolution_of_t():
    integ = dae.Integrator(constant_rate, 1e6, [0.0], [1e8], t_bound=1e6 + 1.0)
    while integ.t != 1e6 + 1.0 and integ.step().succeeded:
        pass
    assert integ.status == dae.Status.TOUT_REACHED, integ.message
    assert integ.y[0] == pytest.approx(1e8, rel=1e-6)
