"""dae.Integrator driven by hand gives the same bits as dae.solve, and its
step-by-step interface behaves as documented."""

import numpy as np
import pytest

import dae
from dae import _core
import problems as p

ROBERTSON = dict(residual=p.robertson, t_span=(0.0, 4e10), y0=p.ROBERTSON_Y0,
                 yp0=p.ROBERTSON_YP0, options=dict(rtol=1e-6, atol=[1e-8, 1e-12, 1e-8]))
HEAT = p.Heat(21)
HEAT_BANDED = dict(residual=HEAT.residual, t_span=(0.0, 0.3), y0=HEAT.y0, yp0=HEAT.yp0,
                   options=dict(rtol=1e-7, atol=1e-9, band=(1, 1), jac=HEAT.band_jac))
INDEX1 = dict(residual=p.index1, t_span=(0.0, 2.0), y0=p.INDEX1_Y0, yp0=[0.0, 0.0],
              options=dict(consistent_yp0=True, max_order=3, max_step=0.05))
PROBLEMS = [ROBERTSON, HEAT_BANDED, INDEX1]
IDS = ["robertson", "heat-banded-jac", "index1-consistent"]


def stepped(problem):
    """Every step of an Integrator, as a user's loop collects them."""
    t0, t_end = problem["t_span"]
    integ = dae.Integrator(problem["residual"], t0, problem["y0"], problem["yp0"],
                           t_bound=t_end, **problem["options"])
    ts, ys, yps = [integ.t], [integ.y], [integ.yp]
    while integ.t != t_end:
        status = integ.step()
        assert status.succeeded, integ.message
        ts.append(integ.t)
        ys.append(integ.y)
        yps.append(integ.yp)
    return integ, np.array(ts), np.array(ys).T, np.array(yps).T


@pytest.mark.parametrize("problem", PROBLEMS, ids=IDS)
def test_stepping_gives_the_same_bits_as_solve(problem):
    res = dae.solve(problem["residual"], problem["t_span"], problem["y0"], problem["yp0"],
                    **problem["options"])
    assert res.success, res.message
    integ, t, y, yp = stepped(problem)
    np.testing.assert_array_equal(t, res.t)
    np.testing.assert_array_equal(y, res.y)
    np.testing.assert_array_equal(yp, res.yp)
    s = integ.stats
    assert (s.nsteps, s.nres, s.njac, s.netf, s.ncfn) == (res.nsteps, res.nres, res.njac,
                                                         res.netf, res.ncfn)


@pytest.mark.parametrize("problem", PROBLEMS, ids=IDS)
def test_stepping_and_value_at_give_the_same_bits_as_solve_with_t_eval(problem):
    t0, t_end = problem["t_span"]
    t_eval = np.linspace(t0, t_end, 37)[1:]
    res = dae.solve(problem["residual"], problem["t_span"], problem["y0"], problem["yp0"],
                    t_eval=t_eval, **problem["options"])
    assert res.success, res.message
    integ = dae.Integrator(problem["residual"], t0, problem["y0"], problem["yp0"],
                           t_bound=t_end, **problem["options"])
    ys = []
    for t in t_eval:
        while integ.t < t:
            assert integ.step().succeeded
        begin, end = integ.last_step
        if t >= begin:
            ys.append(integ.value_at(t)[0])
        else:      # before the first step's start: the initial Euler line
            ys.append(res.y[:, len(ys)])
    np.testing.assert_array_equal(np.array(ys).T, res.y)


def test_steps_are_those_of_stepping_towards_the_end_itself():
    # The Python layer asks each step for a nearer point only to keep the
    # smallest step size low; where stepping towards the end succeeds, the
    # steps are the same to the bit.
    heat = p.Heat(21)
    options = _core.CoreOptions()
    options.rtol, options.atol = np.array([1e-7]), np.array([1e-9])
    options.band = (1, 1)
    core = _core.Core(heat.residual, None, 0.0, heat.y0, heat.yp0, options)
    direct = []
    while core.t != 0.3:
        outcome = core.step(0.3)
        assert outcome.status > 0
        direct.append(core.y)
    res = dae.solve(heat.residual, (0.0, 0.3), heat.y0, heat.yp0, rtol=1e-7, atol=1e-9,
                    band=(1, 1))
    np.testing.assert_array_equal(np.array(direct).T, res.y[:, 1:])


def test_advance_to_reaches_each_point():
    integ = dae.Integrator(lambda t, y, yp: yp + y, 0.0, [1.0], [-1.0], rtol=1e-9, atol=1e-12)
    for t in [0.5, 1.0, 3.0]:
        assert integ.advance_to(t) == dae.Status.TOUT_REACHED
        assert integ.t == t
        assert abs(integ.y[0] - np.exp(-t)) < 1e-8
        assert abs(integ.yp[0] + np.exp(-t)) < 1e-7
    s = integ.stats
    assert s.nsteps > 0 and s.nres > 0 and s.njac > 0 and 1 <= s.order <= 5
    assert s.step_size > 0


def test_value_at_inside_and_outside_the_last_step():
    integ = dae.Integrator(lambda t, y, yp: yp + y, 0.0, [1.0], [-1.0], t_bound=1.0)
    with pytest.raises(RuntimeError, match="no step"):
        integ.value_at(0.0)
    integ.step()
    integ.step()
    begin, end = integ.last_step
    assert 0.0 < begin < end == integ.t
    y, yp = integ.value_at(end)
    np.testing.assert_allclose(y, integ.y, rtol=1e-14)
    y_mid, _ = integ.value_at(0.5 * (begin + end))
    assert integ.y[0] < y_mid[0] < np.exp(-begin) + 1e-6
    with pytest.raises(ValueError, match="outside the last step"):
        integ.value_at(end + 1.0)


def test_step_needs_t_bound_and_stops_there():
    integ = dae.Integrator(lambda t, y, yp: yp + y, 0.0, [1.0], [-1.0])
    with pytest.raises(RuntimeError, match="t_bound"):
        integ.step()
    integ = dae.Integrator(lambda t, y, yp: yp + y, 0.0, [1.0], [-1.0], t_bound=0.01)
    while integ.step() == dae.Status.STEP_TAKEN:
        pass
    assert integ.status == dae.Status.TOUT_REACHED and integ.t == 0.01
    with pytest.raises(RuntimeError, match="reached its end"):
        integ.step()


def test_state_is_copied_out():
    integ = dae.Integrator(lambda t, y, yp: yp + y, 0.0, [1.0], [-1.0], t_bound=1.0)
    y = integ.y
    y[0] = 99.0
    assert integ.y[0] == 1.0
    integ.step()
    assert y[0] == 99.0


@pytest.mark.parametrize("t_bound", [1.0, None])
def test_tstop_at_t0_is_refused(t_bound):
    with pytest.raises(ValueError, match="tstop equals t0 = 0.5"):
        dae.Integrator(lambda t, y, yp: yp + y, 0.5, [1.0], [-1.0], t_bound=t_bound, tstop=0.5)
