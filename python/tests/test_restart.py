"""Integrator.restart: a new start of the problem, from the point reached or
from new values, with options changed by keyword; a refused restart names
the option and changes nothing."""

import numpy as np
import pytest

import dae
import problems as p


class Switched:
    """y' = -k y with a rate that the caller switches (a parameter jump)."""

    def __init__(self, k):
        self.k = k

    def __call__(self, t, y, yp):
        return yp + self.k * y


def run(integ, steps):
    """The points of `steps` calls of step(), and the counters."""
    out = []
    for _ in range(steps):
        status = integ.step()
        out.append((status, integ.t, integ.y, integ.yp))
        if status != dae.Status.STEP_TAKEN:
            break
    return out, integ.stats


def assert_same_run(a, b):
    (points_a, stats_a), (points_b, stats_b) = a, b
    assert len(points_a) == len(points_b)
    for (s1, t1, y1, yp1), (s2, t2, y2, yp2) in zip(points_a, points_b):
        assert s1 == s2 and t1 == t2
        np.testing.assert_array_equal(y1, y2)
        np.testing.assert_array_equal(yp1, yp2)
    assert stats_a == stats_b


def robertson(**options):
    return dae.Integrator(p.robertson, 0.0, p.ROBERTSON_Y0, p.ROBERTSON_YP0, t_bound=4e5,
                          rtol=1e-6, atol=[1e-8, 1e-12, 1e-8], jac=p.robertson_jac, **options)


def test_restart_from_the_point_reached_is_a_new_problem_there():
    # The rate jumps at t = 1: restart() goes on from t, y with the new
    # rate as a fresh integrator started there does, bit for bit.
    residual = Switched(1.0)
    integ = dae.Integrator(residual, 0.0, [1.0], [-1.0], t_bound=3.0, rtol=1e-8, atol=1e-10)
    assert integ.advance_to(1.0) == dae.Status.TOUT_REACHED
    t, y = integ.t, integ.y
    residual.k = 4.0
    integ.restart(yp0=-4.0 * y)
    assert integ.t == t and integ.stats.nsteps == 0 and integ.status is None
    fresh = dae.Integrator(Switched(4.0), t, y, -4.0 * y, t_bound=3.0, rtol=1e-8, atol=1e-10)
    assert_same_run(run(integ, 1000), run(fresh, 1000))
    np.testing.assert_allclose(integ.y, y * np.exp(-4.0 * (3.0 - t)), rtol=1e-5)


def test_restart_without_arguments_keeps_the_values_and_options():
    integ = robertson()
    for _ in range(30):
        integ.step()
    t, y, yp = integ.t, integ.y, integ.yp
    integ.restart()
    np.testing.assert_array_equal(integ.y, y)
    fresh = dae.Integrator(p.robertson, t, y, yp, t_bound=4e5, rtol=1e-6,
                           atol=[1e-8, 1e-12, 1e-8], jac=p.robertson_jac)
    assert_same_run(run(integ, 200), run(fresh, 200))


def test_restart_with_new_values_and_options_is_a_new_integrator():
    integ = robertson(max_order=3)
    for _ in range(20):
        integ.step()
    integ.restart(0.0, p.ROBERTSON_Y0, p.ROBERTSON_YP0, rtol=1e-8, max_order=5,
                  first_step=1e-6, max_step=1e4, t_bound=4e3)
    fresh = dae.Integrator(p.robertson, 0.0, p.ROBERTSON_Y0, p.ROBERTSON_YP0, t_bound=4e3,
                           rtol=1e-8, atol=[1e-8, 1e-12, 1e-8], jac=p.robertson_jac,
                           first_step=1e-6, max_step=1e4)
    assert_same_run(run(integ, 5000), run(fresh, 5000))
    assert integ.status == dae.Status.TOUT_REACHED and integ.t == 4e3


def test_first_step_points_towards_t_bound_after_a_restart():
    integ = dae.Integrator(Switched(1.0), 0.0, [1.0], [-1.0], t_bound=1.0, first_step=1e-4)
    integ.step()
    integ.restart(1.0, [1.0], [-1.0], t_bound=0.0)  # backwards now, the same magnitude
    assert integ.step() == dae.Status.STEP_TAKEN
    assert integ.last_step == (1.0, 1.0 - 1e-4)


def test_restart_before_the_first_call():
    # Without t_bound nothing is integrated until advance_to; a restart then
    # changes the start.
    integ = dae.Integrator(Switched(1.0), 0.0, [1.0], [-1.0], rtol=1e-8, atol=1e-10)
    integ.restart(1.0, [2.0], [-2.0], max_order=2)
    assert integ.t == 1.0
    np.testing.assert_array_equal(integ.y, [2.0])
    assert integ.advance_to(2.0) == dae.Status.TOUT_REACHED
    fresh = dae.Integrator(Switched(1.0), 1.0, [2.0], [-2.0], rtol=1e-8, atol=1e-10,
                           max_order=2)
    fresh.advance_to(2.0)
    np.testing.assert_array_equal(integ.y, fresh.y)
    assert integ.stats == fresh.stats


def test_init_computes_consistent_values_again_at_the_restart():
    integ = dae.Integrator(p.robertson, 0.0, [1.0, 0.0, 0.5], t_bound=40.0, init="algebraic")
    assert integ.initial_values.success
    integ.advance_to(1.0)
    integ.restart(1.0, [0.5, 0.0, 0.2])  # y3 inconsistent: 1 - 0.5 - 0.0
    assert integ.initial_values.success
    np.testing.assert_allclose(integ.y, [0.5, 0.0, 0.5], atol=1e-12)
    assert integ.advance_to(40.0) == dae.Status.TOUT_REACHED


REFUSED = [
    (dict(max_order=7), "max_order = 7: must be 1 to 5"),
    (dict(rtol=-1.0), "rtol = -1: must not be negative"),
    (dict(atol=[1e-8, 1e-8]), "atol has 2 values for 3 equations"),
    (dict(rtol=0.0, atol=0.0), "rtol and atol are all zero"),
    (dict(max_step=-1.0), "max_step = -1: must be positive"),
    (dict(max_steps=0), "max_steps = 0: must be at least 1"),
    (dict(hmin=-1.0), "hmin"),
    (dict(constraints=[0, 0]), "constraints has 2 values for 3 equations"),
    (dict(constraints=[3, 0, 0]), r"constraints\[0\] = 3: must be -2 to 2"),
    (dict(first_step=-1.0), "first_step must be positive"),
    (dict(tstop=0.0), "tstop equals t0"),
    (dict(t_bound=0.0), "t_bound equals t0"),
    (dict(y0=[1.0, 0.0]), "y0"),
    (dict(method="fast"), "method"),
    (dict(consistent_yp0=True, init_twin=True), "init and consistent_yp0 are alternatives"),
]


@pytest.mark.parametrize("change, words", REFUSED,
                         ids=[next(iter(c)) + "-" + str(i) for i, (c, _) in enumerate(REFUSED)])
def test_a_refused_restart_names_the_option_and_changes_nothing(change, words):
    change = dict(change)
    with_init = change.pop("init_twin", False)
    extra = dict(init="algebraic") if with_init else {}
    integ, twin = robertson(**extra), robertson(**extra)
    for _ in range(25):
        integ.step()
        twin.step()
    values = dict(t0=0.0, y0=change.pop("y0", p.ROBERTSON_Y0), yp0=None)
    if len(values["y0"]) != 3:
        values["yp0"] = None
    with pytest.raises(ValueError, match=words.replace("(", r"\(")):
        integ.restart(**values, **change)
    # The integration goes on as the twin's, never restarted.
    assert integ.status == twin.status and integ.t == twin.t
    assert_same_run(run(integ, 300), run(twin, 300))


def test_options_of_the_problem_cannot_change_at_a_restart():
    integ = robertson()
    integ.step()
    with pytest.raises(TypeError, match="band"):
        integ.restart(band=(1, 1))
    with pytest.raises(TypeError, match="jac"):
        integ.restart(jac=None)
    twin = robertson()
    twin.step()
    assert_same_run(run(integ, 50), run(twin, 50))
