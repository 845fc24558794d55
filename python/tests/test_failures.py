"""Failures during the integration come back as success=False with the
integrator's status and message, and the solution up to the failure."""

import numpy as np
import pytest

import dae
import problems as p

# (what fails, residual, t_span, y0, yp0, options, expected status, words of
# the message)
CASES = [
    ("singular iteration matrix",
     lambda t, y, yp: np.array([yp[0] - y[1], 0.0 * y[1]]), (0.0, 2.0), [1.0, 0.0], [0.0, 0.0],
     {}, dae.Status.SINGULAR_MATRIX, "ITERATION MATRIX IS SINGULAR"),
    ("solution blowing up at t = 1",
     lambda t, y, yp: yp - 1.0 / (1.0 - t), (0.0, 2.0), [0.0], [1.0],
     {}, dae.Status.ERROR_TEST_FAILED, "ERROR TEST FAILED"),
    ("tolerances below the machine precision",
     lambda t, y, yp: yp + y, (0.0, 1.0), [1.0], [-1.0],
     {"rtol": 0.0, "atol": 1e-300}, dae.Status.TOO_MUCH_ACCURACY, "TOO MUCH ACCURACY"),
    ("no consistent start for an inconsistent algebraic value",
     p.index1, (0.0, 2.0), [1.0, 0.0], [0.0, 0.0],
     {"consistent_yp0": True, "rtol": 1e-8, "atol": 1e-10}, dae.Status.INITIAL_YPRIME_FAILED,
     "INITIAL YPRIME COULD NOT BE COMPUTED"),
]


@pytest.mark.parametrize("what, residual, span, y0, yp0, options, status, words", CASES,
                         ids=[c[0] for c in CASES])
def test_failure_is_a_result(what, residual, span, y0, yp0, options, status, words):
    res = dae.solve(residual, span, y0, yp0, **options)
    assert not res.success
    assert res.status == status
    # The integrator's own lines are kept beside the message in words.
    assert words in res.messages
    assert res.messages.startswith("DAE--")
    assert f"t = {res.t[-1]:.10g}" in res.message and "DAE--" not in res.message
    # What was computed before the failure is kept, starting at t0.
    assert res.t[0] == span[0]
    assert res.y.shape == (len(y0), res.t.size) == res.yp.shape


def test_blow_up_keeps_the_steps_before_it():
    res = dae.solve(lambda t, y, yp: yp - 1.0 / (1.0 - t), (0.0, 2.0), [0.0], [1.0])
    assert not res.success
    assert res.nsteps == res.t.size - 1 > 10
    assert 0.99 < res.t[-1] < 1.0
    # y = -log(1 - t) up to where it stopped.
    keep = res.t < 0.9
    np.testing.assert_allclose(res.y[0, keep], -np.log1p(-res.t[keep]), atol=1e-4)


def test_integrator_reports_failure_without_raising():
    integ = dae.Integrator(lambda t, y, yp: yp - 1.0 / (1.0 - t), 0.0, [0.0], [1.0],
                           t_bound=2.0)
    status = integ.advance_to(2.0)
    assert status == dae.Status.ERROR_TEST_FAILED and not status.succeeded
    assert integ.status is status
    assert "ERROR TEST FAILED" in integ.messages
    assert integ.message.startswith("the error test failed repeatedly, or with the smallest "
                                    f"step size, at t = {integ.t:.10g} with step size ")
    assert 0.99 < integ.t < 1.0


def test_status_names_and_success():
    assert dae.Status(3) is dae.Status.TOUT_REACHED
    assert [s.succeeded for s in (dae.Status.STEP_TAKEN, dae.Status.TSTOP_REACHED,
                                  dae.Status.TOUT_REACHED)] == [True, True, True]
    assert not any(s.succeeded for s in dae.Status if s.value < 0)
