"""A call into an Integrator that is already integrating, from one of its own
callables or from a second thread, raises RuntimeError and leaves the running
integration its own result."""

import math
import threading

import numpy as np
import pytest

import dae


def decay(t, y, yp):
    return yp + y


def reference(t_end):
    integ = dae.Integrator(decay, 0.0, [1.0], [-1.0], rtol=1e-8, atol=1e-8)
    assert integ.advance_to(t_end) == dae.Status.TOUT_REACHED
    return integ.y.copy()


def test_a_second_thread_is_refused_and_the_first_keeps_its_result():
    inside = threading.Event()
    tried = threading.Event()

    def residual(t, y, yp):
        if t > 0.0 and not inside.is_set():
            inside.set()
            # Waiting releases the interpreter lock: the second thread calls
            # the integrator while this call is in its residual.
            assert tried.wait(timeout=30.0)
        return yp + y

    integ = dae.Integrator(residual, 0.0, [1.0], [-1.0], rtol=1e-8, atol=1e-8)
    outcome = {}

    def second():
        assert inside.wait(timeout=30.0)
        try:
            integ.advance_to(5.0)
            outcome["second"] = "returned"
        except RuntimeError as error:
            outcome["second"] = str(error)
        finally:
            tried.set()

    thread = threading.Thread(target=second)
    thread.start()
    status = integ.advance_to(2.0)
    thread.join()

    assert "while this integrator is integrating" in outcome["second"]
    assert status == dae.Status.TOUT_REACHED
    assert integ.t == 2.0
    assert np.array_equal(integ.y, reference(2.0))
    assert abs(integ.y[0] - math.exp(-2.0)) < 1e-6


@pytest.mark.parametrize("call", [
    lambda integ: integ.advance_to(1.0),
    lambda integ: integ.step(),
], ids=["advance_to", "step"])
def test_a_residual_calling_its_own_integrator_raises(call):
    holder = {}
    calls = {"nested": 0}

    def residual(t, y, yp):
        if t > 0.0 and "integ" in holder and calls["nested"] == 0:
            calls["nested"] += 1
            call(holder["integ"])
        return yp + y

    integ = dae.Integrator(residual, 0.0, [1.0], [-1.0], t_bound=3.0, rtol=1e-8, atol=1e-8)
    holder["integ"] = integ
    with pytest.raises(RuntimeError, match="while this integrator is integrating"):
        integ.advance_to(2.0)
    assert calls["nested"] == 1


def test_an_event_function_calling_its_own_integrator_raises():
    holder = {}

    def g(t, y, yp):
        if t > 0.5 and "integ" in holder:
            holder.pop("integ").advance_to(3.0)
        return y[0] - 0.1

    integ = dae.Integrator(decay, 0.0, [1.0], [-1.0], rtol=1e-8, atol=1e-8, events=[g])
    holder["integ"] = integ
    with pytest.raises(RuntimeError, match="while this integrator is integrating"):
        integ.advance_to(2.0)
