"""The conventions scipy users expect: args=, the counters by solve_ivp's
names, statuses printing their names, event options, and an Integrator that
refuses a target beyond its t_bound."""

import numpy as np
import pytest

import dae


def decay_with_rate(t, y, yp, k):
    return yp + k * y


def test_args_reach_every_callable():
    seen = []

    def jac(t, y, yp, cj, k):
        seen.append(("jac", k))
        return np.array([[k + cj]])

    def crossing(t, y, yp, k):
        seen.append(("event", k))
        return y[0] - 0.5

    res = dae.solve(decay_with_rate, (0.0, 1.0), [1.0], [-2.0], args=(2.0,), jac=jac,
                    events=crossing, rtol=1e-8, atol=1e-10)
    assert res.success
    np.testing.assert_allclose(res.y[0, -1], np.exp(-2.0), rtol=1e-6)
    np.testing.assert_allclose(res.t_events[0], [np.log(2.0) / 2.0], rtol=1e-6)
    assert {who for who, _ in seen} == {"jac", "event"} and {k for _, k in seen} == {2.0}
    # The same numbers as binding the argument by hand.
    plain = dae.solve(lambda t, y, yp: yp + 2.0 * y, (0.0, 1.0), [1.0], [-2.0],
                      rtol=1e-8, atol=1e-10)
    np.testing.assert_array_equal(dae.solve(decay_with_rate, (0.0, 1.0), [1.0], [-2.0],
                                            args=(2.0,), rtol=1e-8, atol=1e-10).y, plain.y)


def test_args_keep_the_event_attributes():
    def falling(t, y, yp, k):
        return y[0] - 0.5
    falling.terminal = True
    falling.direction = -1
    res = dae.solve(decay_with_rate, (0.0, 5.0), [1.0], [-1.0], args=(1.0,), events=falling)
    assert res.status == dae.Status.TERMINAL_EVENT


def test_args_must_be_a_tuple():
    with pytest.raises(TypeError, match="args must be a tuple"):
        dae.solve(decay_with_rate, (0.0, 1.0), [1.0], [-1.0], args=2.0)


def test_counters_by_solve_ivps_names():
    res = dae.solve(decay_with_rate, (0.0, 1.0), [1.0], [-1.0], args=(1.0,))
    assert (res.nfev, res.njev, res.nlu) == (res.nres, res.njac, res.njac)
    assert res.nfev > 0 and res.njev > 0
    integ = dae.Integrator(decay_with_rate, 0.0, [1.0], [-1.0], args=(1.0,))
    integ.advance_to(1.0)
    s = integ.stats
    assert (s.nfev, s.njev, s.nlu) == (s.nres, s.njac, s.njac) == (res.nres, res.njac, res.njac)


def test_status_prints_its_name():
    assert str(dae.Status.CORRECTOR_FAILED) == "CORRECTOR_FAILED"
    assert f"{dae.Status.TOUT_REACHED}" == "TOUT_REACHED"
    assert dae.Status.CORRECTOR_FAILED == -7


def test_advance_to_beyond_t_bound_is_refused():
    integ = dae.Integrator(decay_with_rate, 0.0, [1.0], [-1.0], t_bound=1.0, args=(1.0,))
    with pytest.raises(ValueError, match=r"t = 2.0 lies beyond t_bound = 1.0"):
        integ.advance_to(2.0)
    assert integ.t == 0.0
    assert integ.advance_to(1.0) == dae.Status.TOUT_REACHED
    backwards = dae.Integrator(decay_with_rate, 0.0, [1.0], [-1.0], t_bound=-1.0, args=(1.0,))
    with pytest.raises(ValueError, match="beyond t_bound"):
        backwards.advance_to(-1.5)


def twice_crossing(t, y, yp):
    # Crosses zero at 0.5 and 0.5 + 1e-3: one step of y' = 1 holds both.
    return (t - 0.5) * (t - 0.501)


def test_event_sample_spacing_finds_two_zeros_in_one_step():
    linear = lambda t, y, yp: yp - 1.0  # noqa: E731
    coarse = dae.solve(linear, (0.0, 1.0), [0.0], [1.0], events=twice_crossing)
    fine = dae.solve(linear, (0.0, 1.0), [0.0], [1.0], events=twice_crossing,
                     sample_spacing=1e-4)
    assert coarse.t_events[0].size == 0
    np.testing.assert_allclose(fine.t_events[0], [0.5, 0.501], atol=1e-9)


def test_event_time_tolerance_is_passed_and_checked():
    linear = lambda t, y, yp: yp - 1.0  # noqa: E731
    res = dae.solve(linear, (0.0, 1.0), [0.0], [1.0], events=lambda t, y, yp: t - 0.3,
                    time_tolerance=1e-3)
    assert abs(res.t_events[0][0] - 0.3) <= 1e-3 + 1e-12
    with pytest.raises(ValueError, match="time_tolerance"):
        dae.solve(linear, (0.0, 1.0), [0.0], [1.0], events=lambda t, y, yp: t - 0.3,
                  time_tolerance=-1.0)


def test_a_failure_in_words_names_pythons_option():
    # Robertson with difference Jacobians at rtol 1e-6 loses the increments
    # of y[1] and y[2]: the remedy is named as Python writes it.
    import problems as p
    res = dae.solve(p.robertson, (0.0, 0.4), p.ROBERTSON_Y0, p.ROBERTSON_YP0, rtol=1e-6,
                    atol=1e-10)
    assert res.status == dae.Status.CORRECTOR_FAILED
    assert "increment_floor=True" in res.message and "increment_floor=True" in res.diagnosis
    assert "Extensions" not in res.message and "extensions." not in res.diagnosis
    assert res.message.startswith("the corrector (Newton iteration) failed to converge")
    assert f"at t = {res.t[-1]:.10g} with step size" in res.message
