"""Each option of dae.solve reaches the integrator and does what it says."""

import numpy as np
import pytest

import dae
import problems as p


def decay(t, y, yp):
    return yp + y


def step_sizes(res):
    return np.abs(np.diff(res.t))


def test_max_step_bounds_every_step():
    res = dae.solve(decay, (0.0, 10.0), [1.0], [-1.0], max_step=0.1)
    assert res.success
    assert np.max(step_sizes(res)) <= 0.1 * (1 + 1e-12)
    free = dae.solve(decay, (0.0, 10.0), [1.0], [-1.0])
    assert np.max(step_sizes(free)) > 0.2


def test_max_step_inf_is_no_bound():
    bounded = dae.solve(decay, (0.0, 10.0), [1.0], [-1.0], max_step=np.inf)
    free = dae.solve(decay, (0.0, 10.0), [1.0], [-1.0])
    np.testing.assert_array_equal(bounded.t, free.t)


def test_first_step_is_taken():
    res = dae.solve(decay, (0.0, 1.0), [1.0], [-1.0], first_step=1e-3)
    assert res.t[1] == 1e-3
    backwards = dae.solve(decay, (1.0, 0.0), [1.0], [-1.0], first_step=1e-3)
    assert backwards.t[1] == 1.0 - 1e-3


def test_max_order_one_needs_more_steps():
    order1 = dae.solve(decay, (0.0, 5.0), [1.0], [-1.0], max_order=1, rtol=1e-6, atol=1e-8)
    order5 = dae.solve(decay, (0.0, 5.0), [1.0], [-1.0], max_order=5, rtol=1e-6, atol=1e-8)
    assert order1.success and order5.success
    assert order1.nsteps > 5 * order5.nsteps
    integ = dae.Integrator(decay, 0.0, [1.0], [-1.0], t_bound=5.0, max_order=2)
    orders = set()
    while integ.step() == dae.Status.STEP_TAKEN:
        orders.add(integ.stats.order)
    assert orders == {1, 2}


def test_tstop_is_never_passed():
    seen = []

    def residual(t, y, yp):
        seen.append(t)
        return yp + y

    res = dae.solve(residual, (0.0, 2.0), [1.0], [-1.0], tstop=1.0)
    assert res.success and res.status == dae.Status.TSTOP_REACHED
    assert res.t[-1] == 1.0
    assert max(seen) <= 1.0


def test_tstop_beyond_the_end_only_bounds():
    res = dae.solve(decay, (0.0, 1.0), [1.0], [-1.0], tstop=1.0 + 1e-9)
    assert res.success and res.status == dae.Status.TOUT_REACHED and res.t[-1] == 1.0


def test_per_equation_atol_is_used():
    # The same two decays, one with a tolerance a million times tighter.
    def two(t, y, yp):
        return yp + y

    loose = dae.solve(two, (0.0, 5.0), [1.0, 1.0], [-1.0, -1.0], rtol=0.0, atol=[1e-4, 1e-4])
    mixed = dae.solve(two, (0.0, 5.0), [1.0, 1.0], [-1.0, -1.0], rtol=0.0, atol=[1e-4, 1e-10])
    assert mixed.nsteps > 3 * loose.nsteps
    error = np.abs(mixed.y[1] - np.exp(-mixed.t))
    assert np.max(error) < 1e-8


def test_nonnegative_keeps_y_from_running_negative():
    # y' = -10 sqrt(|y|) reaches 0 at t = 0.2; past it the unconstrained
    # integration follows the mirrored branch and runs away below zero.
    # The constraint allows a step to end below zero by less than the
    # tolerance and then keeps y at 0.
    def residual(t, y, yp):
        return yp + 10.0 * np.sqrt(np.abs(y))

    loose = dict(rtol=1e-2, atol=1e-2)
    res = dae.solve(residual, (0.0, 2.0), [1.0], [-10.0], nonnegative=True, **loose)
    assert res.success, res.message
    assert np.min(res.y) > -loose["atol"]
    np.testing.assert_array_equal(res.y[0, res.t > 0.5], 0.0)
    free = dae.solve(residual, (0.0, 2.0), [1.0], [-10.0], **loose)
    assert free.y[0, -1] < -1.0


def test_jacobian_gets_cj_and_unwritable_views():
    seen = []

    def jac(t, y, yp, cj):
        seen.append((cj, y.flags.writeable, yp.flags.writeable))
        return p.robertson_jac(t, y, yp, cj)

    res = dae.solve(p.robertson, (0.0, 40.0), p.ROBERTSON_Y0, p.ROBERTSON_YP0, jac=jac,
                    rtol=1e-6, atol=[1e-8, 1e-12, 1e-8])
    assert res.success
    assert len(seen) == res.njac + 1          # one more: the check before integrating
    assert all(cj > 0 for cj, _, _ in seen[1:])
    assert not any(w for _, wy, wyp in seen for w in (wy, wyp))


def test_dense_jacobian_equals_differences_closely():
    kwargs = dict(rtol=1e-8, atol=[1e-10, 1e-14, 1e-10], t_eval=p.ROBERTSON_REFERENCE_T[:6])
    with_jac = dae.solve(p.robertson, (0.0, 4e5), p.ROBERTSON_Y0, p.ROBERTSON_YP0,
                         jac=p.robertson_jac, **kwargs)
    assert with_jac.success
    np.testing.assert_allclose(with_jac.y, p.ROBERTSON_REFERENCE_Y[:, :6], rtol=1e-4,
                               atol=1e-12)
