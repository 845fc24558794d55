"""dae.solve against solutions known independently of it."""

import numpy as np
import pytest

import dae
import problems as p


def weighted_error(y, reference, rtol, atol):
    """Largest error in units of the error weight rtol |y| + atol."""
    atol = np.asarray(atol, dtype=float).reshape(-1, 1)
    return float(np.max(np.abs(y - reference) / (rtol * np.abs(reference) + atol)))


@pytest.mark.parametrize("rtol", [1e-6, 1e-8, 1e-10])
def test_robertson_to_4e10_against_radau_reference(rtol):
    atol = [rtol * 1e-2, rtol * 1e-6, rtol * 1e-2]
    res = dae.solve(p.robertson, (0.0, 4e10), p.ROBERTSON_Y0, p.ROBERTSON_YP0,
                    t_eval=p.ROBERTSON_REFERENCE_T, rtol=rtol, atol=atol, jac=p.robertson_jac)
    assert res.success, res.message
    assert res.status == dae.Status.TOUT_REACHED
    np.testing.assert_array_equal(res.t, p.ROBERTSON_REFERENCE_T)
    # A global error of some tens of local tolerances over 4e10, and the mass
    # balance, an equation of the system, to rounding.
    assert weighted_error(res.y, p.ROBERTSON_REFERENCE_Y, rtol, atol) < 50.0
    np.testing.assert_allclose(res.y.sum(axis=0), 1.0, rtol=0, atol=1e-9)


def test_robertson_error_falls_with_the_tolerance():
    errors = []
    for rtol in [1e-5, 1e-7, 1e-9]:
        res = dae.solve(p.robertson, (0.0, 4e10), p.ROBERTSON_Y0, p.ROBERTSON_YP0,
                        t_eval=p.ROBERTSON_REFERENCE_T, rtol=rtol,
                        atol=[rtol * 1e-2, rtol * 1e-6, rtol * 1e-2], jac=p.robertson_jac)
        assert res.success, res.message
        errors.append(np.max(np.abs(res.y[0] - p.ROBERTSON_REFERENCE_Y[0])))
    assert errors[0] > 10 * errors[1] > 100 * errors[2]


def test_robertson_with_difference_jacobian_and_every_step():
    res = dae.solve(p.robertson, (0.0, 4e10), p.ROBERTSON_Y0, p.ROBERTSON_YP0,
                    rtol=1e-6, atol=[1e-8, 1e-12, 1e-8])
    assert res.success, res.message
    assert res.t[0] == 0.0 and res.t[-1] == 4e10
    assert res.t.size == res.nsteps + 1
    assert np.all(np.diff(res.t) > 0)
    final = p.ROBERTSON_REFERENCE_Y[:, -1]
    assert weighted_error(res.y[:, -1:], final[:, None], 1e-6, [1e-8, 1e-12, 1e-8]) < 50.0


def test_index1_dae_with_inconsistent_yp0_made_consistent():
    rtol, atol = 1e-8, 1e-10
    res = dae.solve(p.index1, (0.0, 2.0), p.INDEX1_Y0, [0.0, 0.0], consistent_yp0=True,
                    rtol=rtol, atol=atol)
    assert res.success, res.message
    # The first column is what was given.  Once the start-up steps (whose
    # y' carries errors of the tolerance over tiny step sizes) are past,
    # y' is consistent: G(t, y, y') = 0 at every returned point.
    np.testing.assert_array_equal(res.yp[:, 0], [0.0, 0.0])
    for k in np.flatnonzero(res.t >= 0.01):
        g = p.index1(res.t[k], res.y[:, k], res.yp[:, k])
        assert np.max(np.abs(g)) < 1e-6
    np.testing.assert_allclose(res.yp[:, -1], [-np.exp(-2.0), np.exp(-2.0)], rtol=1e-5)
    exact = p.index1_solution(res.t)
    assert np.max(np.abs(res.y - exact)) < 100 * (rtol + atol)


def test_index1_dae_with_t_eval_inside_the_initial_euler_step():
    # A first step of 0.01 for the consistent values: t_eval points before
    # the first real step lie on the initial backward Euler step's line.
    res = dae.solve(p.index1, (0.0, 1.0), p.INDEX1_Y0, [0.0, 0.0], consistent_yp0=True,
                    first_step=0.01, t_eval=[0.0, 0.005, 0.5, 1.0], rtol=1e-8, atol=1e-10)
    assert res.success, res.message
    np.testing.assert_array_equal(res.y[:, 0], p.INDEX1_Y0)
    np.testing.assert_allclose(res.y[:, 1:], p.index1_solution(res.t[1:]), atol=1e-4)


@pytest.mark.parametrize("options", [
    {"band": (1, 1)},
    {"band": (1, 1), "jac": "band_jac"},
    {},
], ids=["band-differences", "band-jacobian", "dense-differences"])
def test_heat_equation_against_exact_solutions(options):
    heat = p.Heat(41)
    if options.get("jac") == "band_jac":
        options = dict(options, jac=heat.band_jac)
    t_eval = np.linspace(0.0, 0.5, 11)
    rtol, atol = 1e-8, 1e-10
    res = dae.solve(heat.residual, (0.0, 0.5), heat.y0, heat.yp0, t_eval=t_eval,
                    rtol=rtol, atol=atol, **options)
    assert res.success, res.message
    # The discretised system's own solution, to the tolerance ...
    assert np.max(np.abs(res.y - heat.discrete_solution(t_eval))) < 1e-7
    # ... and the partial differential equation's, to the O(dx^2) of the grid.
    assert np.max(np.abs(res.y - heat.exact_solution(t_eval))) < 0.5 * heat.dx ** 2
    assert np.max(np.abs(res.y[[0, -1], :])) < 1e-15


def test_band_user_jacobian_matches_band_differences():
    heat = p.Heat(81)
    kwargs = dict(rtol=1e-6, atol=1e-8, band=(1, 1))
    by_differences = dae.solve(heat.residual, (0.0, 0.1), heat.y0, heat.yp0, **kwargs)
    by_jacobian = dae.solve(heat.residual, (0.0, 0.1), heat.y0, heat.yp0, jac=heat.band_jac,
                            **kwargs)
    assert by_differences.success and by_jacobian.success
    np.testing.assert_allclose(by_jacobian.y[:, -1], by_differences.y[:, -1], atol=1e-7)


def test_backwards_in_time():
    # y' = -y from t = 1 back to 0: y(0) = e.
    res = dae.solve(lambda t, y, yp: yp + y, (1.0, 0.0), [1.0], [-1.0], rtol=1e-9, atol=1e-12)
    assert res.success, res.message
    assert np.all(np.diff(res.t) < 0)
    assert abs(res.y[0, -1] - np.e) < 1e-7


def test_pendulum_keeps_its_length():
    s0 = [1.0, 0.0, 0.0, 0.0, 0.0]           # horizontal, at rest: lam = 0
    sp0 = [0.0, 0.0, 0.0, -p.GRAVITY, 0.0]
    res = dae.solve(p.pendulum, (0.0, 2.0), s0, sp0, rtol=1e-9, atol=1e-9)
    assert res.success, res.message
    length = np.hypot(res.y[0], res.y[1])
    assert np.max(np.abs(length - 1.0)) < 1e-5
    # Energy: kinetic plus potential stays at its initial value 0.
    energy = 0.5 * (res.y[2] ** 2 + res.y[3] ** 2) + p.GRAVITY * res.y[1]
    assert np.max(np.abs(energy)) < 1e-4
