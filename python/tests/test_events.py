"""events=: zeros of event functions, as solve_ivp reports them, located
without changing the steps."""

import numpy as np
import pytest

import dae

G = 9.81


def free_fall(t, y, yp):
    # height y[0], velocity y[1]
    return np.array([yp[0] - y[1], yp[1] + G])


def oscillator(t, y, yp):
    # y'' = -y written as two equations: y[0] = cos t, y[1] = -sin t
    return np.array([yp[0] - y[1], yp[1] + y[0]])


def ground(t, y, yp):
    return y[0]


ground.terminal = True
ground.direction = -1


def test_terminal_event_ends_at_the_ground():
    h0 = 10.0
    res = dae.solve(free_fall, (0.0, 5.0), [h0, 0.0], [0.0, -G], events=ground,
                    rtol=1e-10, atol=1e-12)
    assert res.success and res.status == dae.Status.TERMINAL_EVENT
    t_hit = np.sqrt(2 * h0 / G)
    assert len(res.t_events) == 1 and res.t_events[0].shape == (1,)
    assert abs(res.t_events[0][0] - t_hit) < 1e-9
    assert res.y_events[0].shape == (1, 2)
    assert abs(res.y_events[0][0, 0]) < 1e-9
    assert abs(res.y_events[0][0, 1] + G * t_hit) < 1e-8
    # The result ends at the event.
    assert res.t[-1] == res.t_events[0][0]
    np.testing.assert_array_equal(res.y[:, -1], res.y_events[0][0])


def test_terminal_event_with_t_eval_stops_the_points():
    t_eval = np.linspace(0.0, 5.0, 51)
    res = dae.solve(free_fall, (0.0, 5.0), [10.0, 0.0], [0.0, -G], events=[ground],
                    t_eval=t_eval, rtol=1e-10, atol=1e-12)
    assert res.status == dae.Status.TERMINAL_EVENT
    t_hit = res.t_events[0][0]
    np.testing.assert_array_equal(res.t, t_eval[t_eval <= t_hit])


@pytest.mark.parametrize("direction, first_zero", [
    (0, np.pi / 2), (-1, np.pi / 2), (1, 3 * np.pi / 2)])
def test_directions_select_the_crossings(direction, first_zero):
    def position(t, y, yp):
        return y[0]

    position.direction = direction
    res = dae.solve(oscillator, (0.0, 20.0), [1.0, 0.0], [0.0, -1.0], events=position,
                    rtol=1e-10, atol=1e-12)
    assert res.success and res.status == dae.Status.TOUT_REACHED
    spacing = np.pi if direction == 0 else 2 * np.pi
    expected = np.arange(first_zero, 20.0, spacing)
    np.testing.assert_allclose(res.t_events[0], expected, atol=1e-8)
    np.testing.assert_allclose(res.y_events[0][:, 0], 0.0, atol=1e-8)


def test_events_change_no_step():
    def half(t, y, yp):
        return y[0] - 0.5

    plain = dae.solve(lambda t, y, yp: yp + y, (0.0, 3.0), [1.0], [-1.0], rtol=1e-8, atol=1e-10)
    with_events = dae.solve(lambda t, y, yp: yp + y, (0.0, 3.0), [1.0], [-1.0], rtol=1e-8,
                            atol=1e-10, events=[half, lambda t, y, yp: y[0] - 0.1])
    np.testing.assert_array_equal(with_events.t, plain.t)
    np.testing.assert_array_equal(with_events.y, plain.y)
    assert with_events.nres == plain.nres
    assert abs(with_events.t_events[0][0] - np.log(2.0)) < 1e-7
    assert abs(with_events.t_events[1][0] - np.log(10.0)) < 1e-7
    assert plain.t_events is None and plain.y_events is None


def test_no_event_at_the_start():
    res = dae.solve(oscillator, (np.pi / 2, 3.0), [0.0, -1.0], [-1.0, 0.0],
                    events=lambda t, y, yp: y[0], rtol=1e-10, atol=1e-12)
    assert res.t_events[0].size == 0 and res.y_events[0].shape == (0, 2)


def test_integrator_reports_each_calls_events():
    integ = dae.Integrator(oscillator, 0.0, [1.0, 0.0], [0.0, -1.0], rtol=1e-10, atol=1e-12,
                           events=lambda t, y, yp: y[0])
    integ.advance_to(5.0)
    assert [round(e.t, 6) for e in integ.events] == [round(np.pi / 2, 6), round(3 * np.pi / 2, 6)]
    assert [e.direction for e in integ.events] == [-1, 1]
    integ.advance_to(8.0)
    assert [round(e.t, 6) for e in integ.events] == [round(5 * np.pi / 2, 6)]


def test_going_on_after_a_terminal_event():
    integ = dae.Integrator(free_fall, 0.0, [10.0, 0.0], [0.0, -G], t_bound=5.0, events=ground)
    while integ.step() == dae.Status.STEP_TAKEN:
        pass
    assert integ.status == dae.Status.TERMINAL_EVENT
    t_hit = integ.t
    assert integ.events[-1].terminal and integ.events[-1].t == t_hit
    # Falling on below the ground: no new falling crossing.
    assert integ.step().succeeded
    assert integ.t > t_hit and integ.y[0] < 0.0


def test_exception_from_an_event_function_propagates():
    def broken(t, y, yp):
        if t > 0.5:
            raise KeyError("event")
        return y[0]

    with pytest.raises(KeyError):
        dae.solve(lambda t, y, yp: yp + y, (0.0, 1.0), [1.0], [-1.0], events=broken)


@pytest.mark.parametrize("events, error, words", [
    ([1.0], TypeError, r"events\[0\] must be callable"),
    (lambda t, y, yp: "no", ValueError, r"events\[0\] returned str"),
    (lambda t, y, yp: np.nan, ValueError, "NaN"),
])
def test_bad_event_functions(events, error, words):
    with pytest.raises(error, match=words):
        dae.solve(lambda t, y, yp: yp + y, (0.0, 1.0), [1.0], [-1.0], events=events)


def test_bad_event_attributes():
    def g(t, y, yp):
        return y[0]

    g.terminal = "yes"
    with pytest.raises(ValueError, match="terminal must be True or False"):
        dae.solve(lambda t, y, yp: yp + y, (0.0, 1.0), [1.0], [-1.0], events=g)
    g.terminal, g.direction = False, "up"
    with pytest.raises(ValueError, match="direction must be a number"):
        dae.solve(lambda t, y, yp: yp + y, (0.0, 1.0), [1.0], [-1.0], events=g)


def rising_cos(t, y, yp):
    return y[0]


def sine(t, y, yp):
    return y[1]


# (how the event functions are given): a sequence, or an iterator that the
# integrator uses up when it takes them.
GIVEN = [
    ("list", lambda: [rising_cos, sine]),
    ("tuple", lambda: (rising_cos, sine)),
    ("generator", lambda: (g for g in [rising_cos, sine])),
    ("iterator", lambda: iter([rising_cos, sine])),
    ("map", lambda: map(lambda g: g, [rising_cos, sine])),
]


@pytest.mark.parametrize("what, events", GIVEN, ids=[g[0] for g in GIVEN])
def test_events_given_as_any_iterable_are_reported(what, events):
    res = dae.solve(oscillator, (0.0, 7.0), [1.0, 0.0], [0.0, -1.0], events=events(),
                    rtol=1e-10, atol=1e-12)
    assert res.success, res.message
    assert len(res.t_events) == 2 and len(res.y_events) == 2
    np.testing.assert_allclose(res.t_events[0], [np.pi / 2, 3 * np.pi / 2], atol=1e-7)
    np.testing.assert_allclose(res.t_events[1], [np.pi, 2 * np.pi], atol=1e-7)
    assert res.y_events[1].shape == (2, 2)
