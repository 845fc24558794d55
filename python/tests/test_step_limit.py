"""max_steps: a limit on the work of dae.solve (the whole integration) and of
each Integrator.advance_to call, 100000 steps by default.  Reaching it is a
failed result that says which limit stopped it, where, and how to raise it."""

import numpy as np
import pytest

import dae
import problems as p


class Crawl:
    """y' = -1 from y = 1 with nonnegative=True: past t = 1 the steps shrink to
    about 1e-13 and the integration crawls on without end.  The residual
    refuses to go on forever, so that a missing limit fails instead of
    hanging."""

    def __init__(self, budget=2_000_000):
        self.calls = 0
        self.budget = budget

    def __call__(self, t, y, yp):
        self.calls += 1
        if self.calls > self.budget:
            raise RuntimeError("no step limit stopped the integration")
        return yp + 1.0


def crawl_solve(**options):
    return dae.solve(Crawl(), (0.0, 2.0), [1.0], [-1.0], nonnegative=True, **options)


def crawl_advance(**options):
    integ = dae.Integrator(Crawl(), 0.0, [1.0], [-1.0], nonnegative=True, **options)
    integ.advance_to(2.0)
    return integ


def assert_limit_message(message, limit, t):
    assert f"max_steps = {limit}" in message
    assert f"t = {t!r}" in message
    assert "max_steps=" in message and "max_steps=None" in message


# (how the integration is driven, the run with a limit of 300 steps, whether
# the result ends where the integration stopped)
DRIVERS = [
    ("solve, every step", lambda: crawl_solve(max_steps=300), True),
    ("solve, t_eval", lambda: crawl_solve(max_steps=300, t_eval=[0.5, 1.5, 2.0]), False),
    ("solve, with an event", lambda: crawl_solve(max_steps=300, events=lambda t, y, yp: y[0]),
     True),
]


@pytest.mark.parametrize("what, run, ends_at_stop", DRIVERS, ids=[d[0] for d in DRIVERS])
def test_solve_stops_at_the_step_limit(what, run, ends_at_stop):
    res = run()
    assert not res.success
    assert res.status == dae.Status.TOO_MANY_STEPS
    assert res.nsteps == 300
    assert "by dae.solve" in res.message
    if ends_at_stop:
        assert res.t.size == 301 and 1.0 < res.t[-1] < 2.0
        assert_limit_message(res.message, 300, float(res.t[-1]))
    else:
        np.testing.assert_array_equal(res.t, [0.5])      # the points reached


def test_solve_limit_counts_every_step_of_the_integration():
    plain = dae.solve(p.robertson, (0.0, 40.0), p.ROBERTSON_Y0, p.ROBERTSON_YP0, rtol=1e-6,
                      atol=[1e-8, 1e-12, 1e-8])
    assert plain.success
    n = plain.nsteps
    enough = dae.solve(p.robertson, (0.0, 40.0), p.ROBERTSON_Y0, p.ROBERTSON_YP0, rtol=1e-6,
                       atol=[1e-8, 1e-12, 1e-8], max_steps=n)
    assert enough.success
    np.testing.assert_array_equal(enough.y, plain.y)
    short = dae.solve(p.robertson, (0.0, 40.0), p.ROBERTSON_Y0, p.ROBERTSON_YP0, rtol=1e-6,
                      atol=[1e-8, 1e-12, 1e-8], max_steps=n - 1)
    assert not short.success and short.status == dae.Status.TOO_MANY_STEPS
    np.testing.assert_array_equal(short.t, plain.t[:n])
    np.testing.assert_array_equal(short.y, plain.y[:, :n])


def test_default_limit_of_solve():
    res = crawl_solve()
    assert res.status == dae.Status.TOO_MANY_STEPS and res.nsteps == 100000
    assert_limit_message(res.message, 100000, float(res.t[-1]))


def test_default_limit_of_advance_to_and_going_on():
    integ = crawl_advance()
    assert integ.status == dae.Status.TOO_MANY_STEPS
    assert integ.stats.nsteps == 100000
    assert_limit_message(integ.message, 100000, integ.t)
    assert "advance_to again" in integ.message


@pytest.mark.parametrize("events", [None, lambda t, y, yp: y[0] - 0.5], ids=["plain", "event"])
def test_advance_to_limit_is_per_call(events):
    integ = crawl_advance(max_steps=200, events=events)
    assert integ.status == dae.Status.TOO_MANY_STEPS and integ.stats.nsteps == 200
    assert_limit_message(integ.message, 200, integ.t)
    if events is not None:
        assert [round(e.t, 12) for e in integ.events] == [0.5]
    t_first = integ.t
    assert integ.advance_to(2.0) == dae.Status.TOO_MANY_STEPS
    assert integ.stats.nsteps == 400 and integ.t > t_first


def test_no_limit_gives_the_same_bits():
    # The C++ integrator counts the steps by taking them one call at a time;
    # the steps are those of a call without a limit.
    results = []
    for limit in (None, 100000, 10**12):
        integ = dae.Integrator(p.robertson, 0.0, p.ROBERTSON_Y0, p.ROBERTSON_YP0, rtol=1e-6,
                               atol=[1e-8, 1e-12, 1e-8], max_steps=limit)
        ys = []
        for t in p.ROBERTSON_REFERENCE_T:
            assert integ.advance_to(t) == dae.Status.TOUT_REACHED, integ.message
            ys.append(integ.y)
        results.append((np.array(ys), integ.stats))
    for y, stats in results[1:]:
        np.testing.assert_array_equal(y, results[0][0])
        assert stats == results[0][1]
