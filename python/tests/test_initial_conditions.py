"""Consistent initial values: dae.consistent_initial_values and the init=
option of dae.solve and dae.Integrator."""

import math

import numpy as np
import pytest

import dae
from problems import ROBERTSON_Y0, ROBERTSON_YP0, robertson, robertson_jac

ROB_TOL = dict(rtol=1e-6, atol=[1e-8, 1e-12, 1e-8])


# ---- Robertson as a DAE ------------------------------------------------------

@pytest.mark.parametrize("y0, yp0", [([1.0, 0.0, 0.5], None),           # mass balance broken
                                     ([1.0, 0.0, 0.0], [0.0, 0.0, 0.0])],  # y' = 0 given
                         ids=["broken-mass-balance", "zero-derivatives"])
@pytest.mark.parametrize("jac", [None, robertson_jac], ids=["differences", "jacobian"])
@pytest.mark.parametrize("algebraic", [None, [False, False, True]], ids=["derived", "given"])
def test_robertson_starts_from_consistent_values(y0, yp0, jac, algebraic):
    res = dae.solve(robertson, (0.0, 40.0), y0, yp0, jac=jac, init="algebraic",
                    algebraic=algebraic, **ROB_TOL)
    assert res.success, res.message
    np.testing.assert_allclose(res.y0_consistent, [1.0, 0.0, 0.0], rtol=0, atol=1e-12)
    np.testing.assert_allclose(res.yp0_consistent[:2], [-0.04, 0.04], rtol=0, atol=1e-12)
    assert np.max(np.abs(robertson(0.0, res.y0_consistent, res.yp0_consistent))) <= 1e-12
    # The first point is the consistent one.
    assert res.t[0] == 0.0
    np.testing.assert_array_equal(res.y[:, 0], res.y0_consistent)
    np.testing.assert_array_equal(res.yp[:, 0], res.yp0_consistent)
    assert res.initial_values.algebraic.tolist() == [False, False, True]
    # The run matches the run from the consistent values to its tolerance.
    exact = dae.solve(robertson, (0.0, 40.0), ROBERTSON_Y0, ROBERTSON_YP0, jac=jac, **ROB_TOL)
    np.testing.assert_allclose(res.y[:, -1], exact.y[:, -1], rtol=1e-6, atol=1e-8)


def test_the_one_step_repair_of_yprime_fails_where_init_succeeds():
    for y0, yp0 in [([1.0, 0.0, 0.5], [0.0, 0.0, 0.0])]:
        repaired = dae.solve(robertson, (0.0, 40.0), y0, yp0, consistent_yp0=True, **ROB_TOL)
        assert repaired.status == dae.Status.INITIAL_YPRIME_FAILED
        assert dae.solve(robertson, (0.0, 40.0), y0, yp0, init="algebraic", **ROB_TOL).success


# ---- RLC circuit with an algebraic node equation, from zero, by differences --

R, L, C = 1.0, 1.0, 1.0


def rlc(t, y, yp):
    i, vc, v1 = y
    return np.array([L * yp[0] - (v1 - vc), C * yp[1] - i, (1.0 - v1) / R - i])


def rlc_vc(t):
    alpha = R / (2 * L)
    omega = math.sqrt(1 / (L * C) - alpha ** 2)
    return 1 - math.exp(-alpha * t) * (math.cos(omega * t) + alpha / omega * math.sin(omega * t))


def test_rlc_circuit_from_zero():
    tol = dict(rtol=1e-9, atol=1e-11)
    assert dae.solve(rlc, (0.0, 10.0), np.zeros(3), consistent_yp0=True,
                     **tol).status == dae.Status.INITIAL_YPRIME_FAILED
    res = dae.solve(rlc, (0.0, 10.0), np.zeros(3), init="algebraic", t_eval=[5.0, 10.0], **tol)
    assert res.success, res.message
    np.testing.assert_allclose(res.y0_consistent, [0.0, 0.0, 1.0], rtol=0, atol=1e-12)
    np.testing.assert_allclose(res.yp0_consistent[:2], [1.0 / L, 0.0], rtol=0, atol=1e-12)
    np.testing.assert_allclose(res.y[1], [rlc_vc(5.0), rlc_vc(10.0)], rtol=0, atol=1e-7)


# ---- Index-1 pendulum with an inconsistent multiplier -----------------------

G = 9.81


def pendulum(t, s, sp):
    x, y, u, v, lam = s
    return np.array([sp[0] - u, sp[1] - v, sp[2] + lam * x, sp[3] + lam * y + G,
                     u * u + v * v - lam * (x * x + y * y) - G * y])


def test_pendulum_gets_its_multiplier_and_then_swings_as_from_consistent_values():
    theta, omega = 0.5, 1.0
    s0 = [math.sin(theta), -math.cos(theta), omega * math.cos(theta), omega * math.sin(theta),
          0.0]
    lam = omega ** 2 + G * math.cos(theta)
    mask = [False, False, False, False, True]
    tol = dict(rtol=1e-8, atol=1e-10)
    v = dae.consistent_initial_values(pendulum, 0.0, s0, init="algebraic", algebraic=mask, **tol)
    assert v.success, v.message
    assert v.y[4] == pytest.approx(lam, rel=1e-12)
    assert v.max_residual <= 1e-12
    np.testing.assert_allclose(v.yp[:4], [s0[2], s0[3], -lam * s0[0], -lam * s0[1] - G],
                               rtol=1e-12, atol=1e-12)
    res = dae.solve(pendulum, (0.0, 2.0), s0, init="algebraic", algebraic=mask, **tol)
    assert res.success, res.message
    exact = s0[:4] + [lam]
    ref = dae.solve(pendulum, (0.0, 2.0), exact, v.yp, **tol)
    np.testing.assert_allclose(res.y[:, -1], ref.y[:, -1], rtol=1e-6, atol=1e-7)


# ---- Derivative mode: y from y' ---------------------------------------------

def test_derivative_mode_finds_a_steady_state():
    def f(t, y, yp):
        return np.array([yp[0] - (2.0 - y[0] ** 2), yp[1] - (y[0] - y[1])])
    v = dae.consistent_initial_values(f, 0.0, [3.0, 0.0], [0.0, 0.0], init="derivative",
                                      rtol=1e-10, atol=1e-12)
    assert v.success and v.algebraic is None
    np.testing.assert_allclose(v.y, [math.sqrt(2.0)] * 2, rtol=1e-12)
    res = dae.solve(f, (0.0, 1.0), [3.0, 0.0], [0.0, 0.0], init="derivative",
                    rtol=1e-10, atol=1e-12)
    assert res.success
    np.testing.assert_allclose(res.y[:, -1], [math.sqrt(2.0)] * 2, rtol=1e-9)


# ---- Banded -------------------------------------------------------------------

def test_banded_jacobian_in_band_storage_agrees_with_dense_differences():
    n = 8

    def chain(t, y, yp):
        left = np.concatenate(([1.0], y[:-2]))
        g = np.empty(n)
        g[:-1] = yp[:-1] - (left - 2.0 * y[:-1] + y[1:])
        g[-1] = y[-1] - y[-2] ** 2
        return g

    def chain_band(t, y, yp, cj):  # (ml + mu + 1, n), entry (i, j) at [mu + i - j, j]
        b = np.zeros((3, n))
        b[1, :-1] = 2.0 + cj
        b[0, 1:] = -1.0            # (i, i + 1)
        b[2, :-2] = -1.0           # (i + 1, i) for the differential rows
        b[2, -2] = -2.0 * y[-2]    # (n - 1, n - 2)
        b[1, -1] = 1.0
        return b

    y0 = 0.5 + 0.01 * np.arange(n)
    tol = dict(rtol=1e-10, atol=1e-12)
    banded = dae.consistent_initial_values(chain, 0.0, y0, jac=chain_band, band=(1, 1), **tol)
    dense = dae.consistent_initial_values(chain, 0.0, y0, **tol)
    assert banded.success and dense.success
    assert banded.algebraic.tolist() == [False] * (n - 1) + [True]
    np.testing.assert_allclose(banded.y, dense.y, rtol=0, atol=1e-12)
    np.testing.assert_allclose(banded.yp, dense.yp, rtol=0, atol=1e-12)


# ---- Failures -------------------------------------------------------------------

def unsolvable(t, y, yp):
    return np.array([yp[0] + y[0], yp[1] - y[2], y[2] ** 2 + 1.0])


def test_a_failure_names_the_equation_and_ends_the_integration_before_it_starts():
    res = dae.solve(unsolvable, (0.0, 1.0), [1.0, 0.0, 0.5], init="algebraic")
    assert not res.success
    assert res.status == dae.Status.INITIAL_YPRIME_FAILED
    assert "G[2]" in res.message and "could not be computed" in res.message
    assert res.y0_consistent is None and res.nsteps == 0
    integ = dae.Integrator(unsolvable, 0.0, [1.0, 0.0, 0.5], init="algebraic", t_bound=1.0)
    assert integ.initial_values.equations[0][0] == 2
    assert integ.step() == dae.Status.INITIAL_YPRIME_FAILED
    assert integ.advance_to(1.0) == dae.Status.INITIAL_YPRIME_FAILED
    assert "G[2]" in integ.diagnosis


def test_undetermined_unknowns_and_an_underivable_mask_are_named():
    def dependent(t, y, yp):
        return np.array([yp[0] + y[0], y[1] + y[2] - 1.0, 2 * y[1] + 2 * y[2] - 3.0])
    v = dae.consistent_initial_values(dependent, 0.0, [1.0, 0.0, 0.0])
    assert v.failure == "singular_matrix" and v.undetermined == [(2, False)]
    assert "do not determine: y[2]" in v.message

    def hidden(t, y, yp):  # dG/dy' singular without a zero column
        return np.array([yp[0] + yp[1] - 1.0, y[0] - y[1]])
    v = dae.consistent_initial_values(hidden, 0.0, [1.0, 0.0], [0.0, 0.25])
    assert not v.success and "give them (algebraic)" in v.message
    v = dae.consistent_initial_values(hidden, 0.0, [1.0, 0.0], [0.0, 0.25],
                                      algebraic=[False, True])
    assert v.success and v.y.tolist() == [1.0, 1.0] and v.yp.tolist() == [0.75, 0.25]


@pytest.mark.parametrize("kwargs, text", [
    (dict(init="both"), "init must be"),
    (dict(init="algebraic", algebraic=[True]), "algebraic has 1 values for 3 equations"),
    (dict(init="algebraic", algebraic=[0, 2, 1]), "booleans"),
    (dict(algebraic=[False, False, True]), "with init=.algebraic. or"),
    (dict(init="derivative", algebraic=[False, False, True]), "with init=.algebraic. or"),
    (dict(init="algebraic", consistent_yp0=True), "alternatives"),
])
def test_illegal_input_is_refused(kwargs, text):
    with pytest.raises(ValueError, match=text):
        dae.solve(robertson, (0.0, 1.0), [1.0, 0.0, 0.0], **kwargs)


@pytest.mark.parametrize("kwargs, text", [
    (dict(rtol=-1.0), "rtol = -1: must not be negative"),
    (dict(atol=[1e-6, 1e-6]), "atol has 2 values for 3 equations"),
    (dict(rtol=0.0, atol=0.0), "rtol and atol are all zero"),
    (dict(band=(3, 0)), "band ml = 3: must be 0 to 2"),
    (dict(algebraic=[True, False]), "algebraic has 2 values for 3 equations"),
])
def test_consistent_initial_values_names_each_option_as_the_integrator_does(kwargs, text):
    # The options are checked by the integrator's own check, in these
    # names, before the residual is called; with the same options dae.solve
    # says the same.
    calls = []

    def residual(t, y, yp):
        calls.append(t)
        return robertson(t, y, yp)
    with pytest.raises(ValueError, match=text) as refused:
        dae.consistent_initial_values(residual, 0.0, [1.0, 0.0, 0.5], **kwargs)
    assert calls == []
    with pytest.raises(ValueError) as by_solve:
        dae.solve(robertson, (0.0, 1.0), [1.0, 0.0, 0.5], init="algebraic", **kwargs)
    assert str(by_solve.value) == str(refused.value)


def test_an_exception_of_the_residual_propagates():
    class Broken(Exception):
        pass
    calls = []

    def residual(t, y, yp):
        calls.append(1)
        if len(calls) > 1:   # the first call is the shape check
            raise Broken()
        return robertson(t, y, yp)
    with pytest.raises(Broken):
        dae.solve(residual, (0.0, 1.0), [1.0, 0.0, 0.5], init="algebraic")


def test_views_kept_by_the_residual_stay_readable():
    kept = []

    def residual(t, y, yp):
        kept.append((y, yp))
        return robertson(t, y, yp)
    v = dae.consistent_initial_values(residual, 0.0, [1.0, 0.0, 0.5])
    assert v.success
    del v
    # The views still show valid storage (the values of the last evaluation).
    y, yp = kept[-1]
    assert not y.flags.writeable
    assert np.all(np.isfinite(y)) and np.all(np.isfinite(yp))
