"""method="classic" | "robust" and the rules of the robust preset."""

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


def test_robust_reaches_4e10_in_one_call_where_classic_fails_at_once():
    classic = dae.Integrator(textbook_robertson, 0.0, Y0, YP0, rtol=1e-6, atol=1e-10)
    assert classic.advance_to(4e10) == dae.Status.CORRECTOR_FAILED
    robust = dae.Integrator(textbook_robertson, 0.0, Y0, YP0, rtol=1e-6, atol=1e-10,
                            method="robust")
    assert robust.advance_to(4e10) == dae.Status.TOUT_REACHED
    relative = np.abs(robust.y - REFERENCE_4E10) / REFERENCE_4E10
    assert relative[0] < 1e-3 and relative[2] < 1e-6


def test_solve_and_the_integrator_agree_with_the_preset():
    res = dae.solve(textbook_robertson, (0.0, 4e10), Y0, YP0, rtol=1e-6, atol=1e-10,
                    method="robust")
    assert res.success, res.message
    integ = dae.Integrator(textbook_robertson, 0.0, Y0, YP0, rtol=1e-6, atol=1e-10,
                           method="robust")
    integ.advance_to(4e10)
    assert np.array_equal(res.y[:, -1], integ.y)


def test_classic_is_the_default_to_the_bit():
    decay = lambda t, y, yp: yp + np.array([1.0, 3.0]) * y  # noqa: E731
    a = dae.solve(decay, (0.0, 2.0), [1.0, 2.0], [-1.0, -6.0])
    b = dae.solve(decay, (0.0, 2.0), [1.0, 2.0], [-1.0, -6.0], method="classic",
                  order_one_hold=False, strict_first_correction=False, roundoff_rate=False,
                  adaptive_increments=False, propagated_error=False)
    assert np.array_equal(a.t, b.t) and np.array_equal(a.y, b.y)
    assert (a.nsteps, a.nres, a.njac) == (b.nsteps, b.nres, b.njac)


@pytest.mark.parametrize("rule", ["order_one_hold", "strict_first_correction",
                                  "roundoff_rate", "adaptive_increments", "propagated_error"])
def test_each_rule_can_be_switched_on_alone(rule):
    res = dae.solve(textbook_robertson, (0.0, 40.0), Y0, YP0, rtol=1e-6,
                    atol=[1e-8, 1e-12, 1e-8], **{rule: True})
    assert res.success, res.message
    assert abs(res.y[0, -1] - 0.7158270687) < 1e-4


@pytest.mark.parametrize("method", ["fast", "", None, 1])
def test_an_unknown_method_is_a_value_error(method):
    with pytest.raises(ValueError, match="method"):
        dae.solve(lambda t, y, yp: yp + y, (0.0, 1.0), [1.0], [-1.0], method=method)
