"""An exception raised by the residual or jac ends the integration and comes
out of dae.solve unchanged, with its traceback."""

import traceback

import numpy as np
import pytest

import dae


class ModelError(Exception):
    pass


def residual_failing_after(t_fail):
    def residual(t, y, yp):
        if t > t_fail:
            raise ModelError(f"model undefined at t = {t}")
        return yp + y
    return residual


def test_exception_from_the_residual_propagates_with_traceback():
    with pytest.raises(ModelError, match="model undefined") as caught:
        dae.solve(residual_failing_after(0.3), (0.0, 1.0), [1.0], [-1.0])
    frames = [frame.name for frame in traceback.extract_tb(caught.value.__traceback__)]
    assert frames[-1] == "residual"      # raised where the user raised it
    assert "solve" in frames             # through dae.solve


def test_the_same_exception_object_arrives():
    error = ModelError("this one")

    def residual(t, y, yp):
        if t > 0.1:
            raise error
        return yp + y

    with pytest.raises(ModelError) as caught:
        dae.solve(residual, (0.0, 1.0), [1.0], [-1.0])
    assert caught.value is error


def test_exception_from_jac_propagates():
    def jac(t, y, yp, cj):
        if t > 0.2:
            raise ZeroDivisionError("jac gave up")
        return np.array([[1.0 + cj]])

    with pytest.raises(ZeroDivisionError, match="jac gave up"):
        dae.solve(lambda t, y, yp: yp + y, (0.0, 1.0), [1.0], [-1.0], jac=jac)


def test_integrator_goes_on_after_an_exception_from_the_residual():
    calls = {"fail": True}

    def residual(t, y, yp):
        if t > 0.5 and calls["fail"]:
            calls["fail"] = False
            raise ModelError("once")
        return yp + y

    integ = dae.Integrator(residual, 0.0, [1.0], [-1.0], t_bound=1.0, rtol=1e-8, atol=1e-10)
    with pytest.raises(ModelError):
        integ.advance_to(1.0)
    t_stopped = integ.t
    assert 0.0 < t_stopped <= 0.5 + 1e-12
    assert integ.advance_to(1.0) == dae.Status.TOUT_REACHED
    assert abs(integ.y[0] - np.exp(-1.0)) < 1e-7


def test_residual_whose_length_changes_during_the_integration():
    def residual(t, y, yp):
        g = yp + y
        return g if t < 0.2 else np.append(g, 0.0)

    with pytest.raises(ValueError, match=r"shape \(2,\); expected \(1,\)"):
        dae.solve(residual, (0.0, 1.0), [1.0], [-1.0])


def test_residual_returning_something_that_is_no_array():
    def residual(t, y, yp):
        return (yp + y) if t < 0.2 else "none"

    with pytest.raises(ValueError, match="the residual returned str"):
        dae.solve(residual, (0.0, 1.0), [1.0], [-1.0])
