"""dense_output=True: res.sol(t) is each step's own polynomial, the one the
integrator interpolates with; at the steps' ends it gives the y and yp each
step returned, bit for bit, between them the accuracy of the tolerances."""

import numpy as np
import pytest

import dae
import problems as p


def decay(t, y, yp):
    # y0 = e^-t, y1 = 1 - e^-t
    return np.array([yp[0] + y[0], yp[1] - y[0]])


def step_ends(residual, span, y0, yp0, **options):
    """Every step's end with the y and yp the step returned, and value_at
    there right after the step."""
    integ = dae.Integrator(residual, span[0], y0, yp0, t_bound=span[1], **options)
    ends = []
    while integ.step() == dae.Status.STEP_TAKEN:
        ends.append((integ.t, integ.y, integ.yp, *integ.value_at(integ.t)))
    return ends


STEP_END_CASES = {
    "decay forwards": (decay, (0.0, 5.0), [1.0, 0.0], [-1.0, 1.0], dict(rtol=1e-8, atol=1e-10)),
    "decay backwards": (decay, (0.0, -5.0), [1.0, 0.0], [-1.0, 1.0],
                        dict(rtol=1e-8, atol=1e-10)),
    "decay, consistent_yp0": (decay, (0.0, 3.0), [1.0, 0.0], [0.0, 0.0],
                              dict(rtol=1e-7, atol=1e-9, consistent_yp0=True)),
    "robertson": (p.robertson, (0.0, 4e5), p.ROBERTSON_Y0, p.ROBERTSON_YP0,
                  dict(rtol=1e-6, atol=[1e-8, 1e-12, 1e-8], jac=p.robertson_jac)),
}


@pytest.mark.parametrize("loop", ["cpp", "python"])
@pytest.mark.parametrize("case", list(STEP_END_CASES))
def test_bit_for_bit_at_the_steps_ends(case, loop, monkeypatch):
    from dae import _drive
    if loop == "python":
        monkeypatch.setattr(_drive, "applies", lambda integ: False)
    residual, span, y0, yp0, options = STEP_END_CASES[case]
    res = dae.solve(residual, span, y0, yp0, dense_output=True, **options)
    assert res.success and isinstance(res.sol, dae.Solution)
    assert res.sol.n_segments == res.nsteps
    ends = step_ends(residual, span, y0, yp0, **options)
    assert len(ends) > 10
    polynomial_differs = 0
    for t, y, yp, y_at, yp_at in ends:
        np.testing.assert_array_equal(res.sol(t), y)
        np.testing.assert_array_equal(res.sol(t, derivative=1), yp)
        polynomial_differs += not (np.array_equal(y_at, y) and np.array_equal(yp_at, yp))
    # value_at there is the polynomial's, a few roundings away at some ends.
    assert polynomial_differs > 0
    # Every step but the last, which was interpolated at t_span[1], kept the
    # values it returned at its end.
    kept = [res.sol._steps.step(k).has_end_values for k in range(res.sol.n_segments)]
    assert all(kept[:-1]) and not kept[-1]
    # Every point of the result after t0, the last interpolated at
    # t_span[1] by the last step's polynomial, bit for bit.
    np.testing.assert_array_equal(res.sol(res.t[1:]), res.y[:, 1:])
    np.testing.assert_array_equal(res.sol(res.t[1:], derivative=1), res.yp[:, 1:])
    # The last step ends beyond t_span[1], where the result was interpolated.
    np.testing.assert_array_equal(res.sol.ts[:-1], res.t[:-1])
    assert (res.sol.ts[-1] - res.t[-1]) * span[1] >= 0


def test_the_closed_form_inside_the_steps():
    res = dae.solve(decay, (0.0, 4.0), [1.0, 0.0], [-1.0, 1.0], rtol=1e-9, atol=1e-12,
                    dense_output=True)
    t = np.linspace(0.0, 4.0, 1001)
    y = res.sol(t)
    assert y.shape == (2, t.size)
    np.testing.assert_allclose(y[0], np.exp(-t), atol=1e-7)
    np.testing.assert_allclose(y[1], 1.0 - np.exp(-t), atol=1e-7)
    np.testing.assert_allclose(res.sol(t, derivative=1)[0], -np.exp(-t), atol=1e-5)
    # An array gives the bits of its scalars.
    for k in (0, 17, 500, 1000):
        np.testing.assert_array_equal(res.sol(t[k]), y[:, k])
    with pytest.raises(ValueError, match="outside the solution"):
        res.sol(4.0 + res.sol.t_max)


def test_robertson_between_the_steps_against_the_reference():
    # Robertson to 4e5 on one run: sol at the points of t_eval gives their
    # values bit for bit, and the reference solution to the tolerances.
    ts = 0.4 * 10.0 ** np.arange(0, 7)
    res = dae.solve(p.robertson, (0.0, ts[-1]), p.ROBERTSON_Y0, p.ROBERTSON_YP0,
                    rtol=1e-8, atol=[1e-10, 1e-14, 1e-10], jac=p.robertson_jac,
                    dense_output=True)
    assert res.success, res.message
    on_points = dae.solve(p.robertson, (0.0, ts[-1]), p.ROBERTSON_Y0, p.ROBERTSON_YP0,
                          rtol=1e-8, atol=[1e-10, 1e-14, 1e-10], jac=p.robertson_jac,
                          t_eval=ts)
    np.testing.assert_array_equal(res.sol(ts), on_points.y)
    np.testing.assert_allclose(res.sol(ts)[0], p.ROBERTSON_REFERENCE_Y[0, :7], rtol=1e-5)


def test_the_initial_segment_of_a_computed_derivative():
    # With consistent_yp0 the first step's polynomial reaches back to t0
    # over the backward Euler step that made y' consistent; there sol is
    # that polynomial, as the integrator answers a point in it.
    res = dae.solve(decay, (0.0, 1.0), [1.0, 0.0], [0.0, 0.0], consistent_yp0=True,
                    rtol=1e-8, atol=1e-10, dense_output=True)
    assert res.sol.t_min == 0.0
    integ = dae.Integrator(decay, 0.0, [1.0, 0.0], [0.0, 0.0], t_bound=1.0,
                           consistent_yp0=True, rtol=1e-8, atol=1e-10)
    integ.step()
    begin = integ.last_step[0]
    assert 0.0 < begin
    inside = np.array([0.0, 0.25 * begin, 0.5 * begin, begin])
    for t in inside:
        np.testing.assert_array_equal(res.sol(t), integ.value_at(t)[0])
    np.testing.assert_allclose(res.sol(0.0), [1.0, 0.0], atol=1e-9)
    np.testing.assert_allclose(res.sol(0.0, derivative=1), [-1.0, 1.0], atol=1e-3)
    # t_eval inside the segment gives the same polynomial's values.
    pts = dae.solve(decay, (0.0, 1.0), [1.0, 0.0], [0.0, 0.0], consistent_yp0=True,
                    rtol=1e-8, atol=1e-10, t_eval=inside[1:3])
    np.testing.assert_array_equal(pts.y, res.sol(inside[1:3]))


def test_without_dense_output_there_is_no_sol():
    assert dae.solve(decay, (0.0, 1.0), [1.0, 0.0], [-1.0, 1.0]).sol is None


def test_a_terminal_event_keeps_the_steps_taken():
    def ground(t, y, yp):
        return y[0] - 0.5
    ground.terminal = True
    res = dae.solve(decay, (0.0, 5.0), [1.0, 0.0], [-1.0, 1.0], events=ground,
                    dense_output=True, rtol=1e-8, atol=1e-10)
    assert res.status == dae.Status.TERMINAL_EVENT
    t_event = res.t_events[0][0]
    assert res.sol.t_min == 0.0 and res.sol.t_max >= t_event
    np.testing.assert_allclose(res.sol(t_event)[0], 0.5, atol=1e-12)


@pytest.mark.parametrize("options", [
    dict(),
    dict(consistent_yp0=True, yp0=[0.0, 0.0],
         t_eval=np.concatenate(([0.0, 1e-9], np.linspace(0.1, 3.0, 5)))),
    dict(tstop=1.5, t_eval=np.linspace(0.0, 3.0, 13)),
], ids=["every step", "consistent yp0 with t_eval", "tstop"])
def test_the_python_loop_and_the_cpp_loop_keep_the_same_steps(options, monkeypatch):
    from dae import _drive
    options = dict(options)
    yp0 = options.pop("yp0", [-1.0, 1.0])
    run = lambda: dae.solve(decay, (0.0, 3.0), [1.0, 0.0], yp0, dense_output=True,  # noqa: E731
                            rtol=1e-8, atol=1e-10, **options)
    in_cpp = run()
    monkeypatch.setattr(_drive, "applies", lambda integ: False)
    in_python = run()
    np.testing.assert_array_equal(in_cpp.t, in_python.t)
    np.testing.assert_array_equal(in_cpp.y, in_python.y)
    assert in_cpp.message == in_python.message and in_cpp.status == in_python.status
    t = np.linspace(in_cpp.sol.t_min, in_cpp.sol.t_max, 777)
    np.testing.assert_array_equal(in_cpp.sol(t), in_python.sol(t))
    np.testing.assert_array_equal(in_cpp.sol.ts, in_python.sol.ts)
