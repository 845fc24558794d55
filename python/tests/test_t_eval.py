"""t_eval: exactly the requested points, interpolated in the steps taken
without it."""

import numpy as np
import pytest

import dae
import problems as p


def decay(t, y, yp):
    return yp + y


def test_exactly_the_requested_points():
    t_eval = [0.0, 0.1, 0.25, 0.7, 1.0]
    res = dae.solve(decay, (0.0, 1.0), [1.0], [-1.0], t_eval=t_eval, rtol=1e-9, atol=1e-12)
    assert res.success, res.message
    np.testing.assert_array_equal(res.t, t_eval)
    assert res.y.shape == (1, 5) and res.yp.shape == (1, 5)
    np.testing.assert_allclose(res.y[0], np.exp(-res.t), rtol=1e-7)
    np.testing.assert_allclose(res.yp[0], -np.exp(-res.t), rtol=1e-6)
    np.testing.assert_array_equal(res.y[:, 0], [1.0])


def test_points_are_interpolated_in_the_steps_of_the_plain_run():
    every_step = dae.solve(decay, (0.0, 1.0), [1.0], [-1.0], rtol=1e-6)
    # Points between the steps, and a step's own end: the same statistics,
    # and at a step end the same value as the plain run.
    inner = 0.5 * (every_step.t[3] + every_step.t[4])
    res = dae.solve(decay, (0.0, 1.0), [1.0], [-1.0], rtol=1e-6,
                    t_eval=[inner, every_step.t[5], 1.0])
    assert (res.nsteps, res.nres, res.njac) == (every_step.nsteps, every_step.nres,
                                                every_step.njac)
    assert res.y[0, 1] == every_step.y[0, 5]
    assert every_step.y[0, 4] < res.y[0, 0] < every_step.y[0, 3]
    assert res.y[0, 2] == every_step.y[0, -1]


def test_backwards_with_t_eval():
    res = dae.solve(decay, (2.0, 0.0), [1.0], [-1.0], t_eval=[2.0, 1.5, 0.5, 0.0],
                    rtol=1e-9, atol=1e-12)
    assert res.success, res.message
    np.testing.assert_allclose(res.y[0], np.exp(2.0 - res.t), rtol=1e-7)


def test_many_points_on_robertson_share_one_run():
    t_eval = np.geomspace(1e-6, 4e10, 200)
    res = dae.solve(p.robertson, (0.0, 4e10), p.ROBERTSON_Y0, p.ROBERTSON_YP0, t_eval=t_eval,
                    rtol=1e-6, atol=[1e-8, 1e-12, 1e-8], jac=p.robertson_jac)
    assert res.success, res.message
    np.testing.assert_array_equal(res.t, t_eval)
    assert np.all(np.diff(res.y[2]) >= -1e-9)   # y3 only grows


def test_t_eval_and_tstop_inside_the_span():
    res = dae.solve(decay, (0.0, 2.0), [1.0], [-1.0], t_eval=[0.5, 1.0, 1.5], tstop=1.0,
                    rtol=1e-8, atol=1e-10)
    assert res.success, res.message
    assert res.status == dae.Status.TSTOP_REACHED
    np.testing.assert_array_equal(res.t, [0.5, 1.0])
    np.testing.assert_allclose(res.y[0], np.exp(-res.t), rtol=1e-6)


@pytest.mark.parametrize("t_eval, fault", [
    ([0.5, 0.2], "strictly monotonic"),
    ([0.5, 0.5], "strictly monotonic"),
    ([-0.1, 0.5], "within t_span"),
    ([0.5, 1.5], "within t_span"),
    ([[0.5]], "one-dimensional"),
    ([0.5, np.nan], "finite"),
])
def test_bad_t_eval(t_eval, fault):
    with pytest.raises(ValueError, match=fault):
        dae.solve(decay, (0.0, 1.0), [1.0], [-1.0], t_eval=t_eval)


def falling(t, y, yp):
    return y[0] - np.exp(-1.2)


falling.terminal = True


# (what ends the integration, options, the points computed, the count in the
# message of the points not computed or None)
EARLY_ENDS = [
    ("tstop between points", dict(tstop=1.2), [0.5, 1.0], "2 of the 4 points"),
    ("tstop at a point", dict(tstop=1.0), [0.5, 1.0], "2 of the 4 points"),
    ("tstop beyond the last point", dict(tstop=2.5), [0.5, 1.0, 1.5, 2.0], None),
    ("terminal event between points", dict(events=falling), [0.5, 1.0], "2 of the 4 points"),
]


@pytest.mark.parametrize("what, options, computed, words", EARLY_ENDS,
                         ids=[c[0] for c in EARLY_ENDS])
def test_points_beyond_an_early_end_are_reported(what, options, computed, words):
    res = dae.solve(decay, (0.0, 3.0), [1.0], [-1.0], t_eval=[0.5, 1.0, 1.5, 2.0], rtol=1e-8,
                    atol=1e-10, **options)
    assert res.success, res.message
    np.testing.assert_array_equal(res.t, computed)
    if words is None:
        assert "not computed" not in res.message
    else:
        assert words in res.message and "not computed" in res.message
        assert "(the first is 1.5)" in res.message
