"""The extensions increment_floor and hmin, and the diagnosis of failures."""

import numpy as np
import pytest

import dae

# scipy.integrate.solve_ivp, method Radau, rtol 1e-12, atol (1e-20, 1e-24,
# 1e-20), on the equivalent ODE.
REFERENCE_4E10 = np.array([5.208345176797e-08, 2.083338177925e-13, 9.999999479163e-01])


def textbook_robertson(t, y, yp):
    """Robertson's kinetics with the mass balance y1 + y2 + y3 - 1 = 0."""
    return np.array([yp[0] + 0.04 * y[0] - 1e4 * y[1] * y[2],
                     yp[1] - 0.04 * y[0] + 1e4 * y[1] * y[2] + 3e7 * y[1] ** 2,
                     y[0] + y[1] + y[2] - 1.0])


Y0 = [1.0, 0.0, 0.0]
YP0 = [-0.04, 0.04, 0.0]
DECADES = 0.4 * 10.0 ** np.arange(12)


def test_without_the_floor_the_diagnosis_names_the_lost_columns():
    res = dae.solve(textbook_robertson, (0.0, 0.4), Y0, YP0, rtol=1e-6, atol=1e-10)
    assert not res.success
    assert res.status == dae.Status.CORRECTOR_FAILED
    assert "y[1], y[2]" in res.diagnosis
    assert "increment" in res.diagnosis


def test_the_floor_integrates_the_textbook_robertson():
    res = dae.solve(textbook_robertson, (0.0, 4e10), Y0, YP0, t_eval=DECADES, rtol=1e-6,
                    atol=1e-10, increment_floor=True)
    assert res.success, res.message
    relative = np.abs(res.y[:, -1] - REFERENCE_4E10) / REFERENCE_4E10
    assert relative[0] < 1e-3 and relative[2] < 1e-3
    assert res.diagnosis == ""


@pytest.mark.parametrize("rtol", [1e-6, 1e-8])
def test_hmin_from_current_t_lets_one_call_reach_1e11(rtol):
    integ = dae.Integrator(textbook_robertson, 0.0, Y0, YP0, rtol=rtol, atol=1e-10,
                           increment_floor=True, hmin="current_t")
    assert integ.advance_to(1e11) == dae.Status.TOUT_REACHED
    plain = dae.Integrator(textbook_robertson, 0.0, Y0, YP0, rtol=rtol, atol=1e-10,
                           increment_floor=True)
    assert plain.advance_to(1e11) == dae.Status.ERROR_TEST_FAILED
    assert "local error estimates" in plain.diagnosis


def test_extensions_off_change_no_bit():
    decay = lambda t, y, yp: yp + y  # noqa: E731
    a = dae.solve(decay, (0.0, 2.0), [1.0, 2.0], [-1.0, -2.0])
    b = dae.solve(decay, (0.0, 2.0), [1.0, 2.0], [-1.0, -2.0], increment_floor=False,
                  hmin=None)
    assert np.array_equal(a.t, b.t) and np.array_equal(a.y, b.y)


@pytest.mark.parametrize("hmin", [0.0, -1.0, float("nan"), "smallest", [1e-3]])
def test_bad_hmin_is_a_value_error(hmin):
    with pytest.raises(ValueError, match="hmin"):
        dae.solve(lambda t, y, yp: yp + y, (0.0, 1.0), [1.0], [-1.0], hmin=hmin)
