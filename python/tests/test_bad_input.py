"""Illegal input raises ValueError with a clear message before anything is
integrated: the residual is not even called, except for the one evaluation
that checks what it returns."""

import warnings

import numpy as np
import pytest

import dae


class CountingResidual:
    def __init__(self, size=2, returns=None):
        self.calls = 0
        self.size = size
        self.returns = returns

    def __call__(self, t, y, yp):
        self.calls += 1
        if self.returns is not None:
            return self.returns
        return yp + y


GOOD = dict(t_span=(0.0, 1.0), y0=[1.0, 2.0], yp0=[-1.0, -2.0])

# (what is wrong, the arguments that differ from GOOD, words of the message)
CASES = [
    ("y0 two-dimensional", dict(y0=[[1.0, 2.0]]), "y0 must be one-dimensional"),
    ("y0 empty", dict(y0=[], yp0=[]), "y0 is empty"),
    ("y0 not numbers", dict(y0=["a", "b"]), "y0 must be an array of real numbers"),
    ("NaN in y0", dict(y0=[1.0, np.nan]), r"y0\[1\] is nan"),
    ("inf in y0", dict(y0=[np.inf, 1.0]), r"y0\[0\] is inf"),
    ("NaN in yp0", dict(yp0=[np.nan, 0.0]), r"yp0\[0\] is nan"),
    ("yp0 of another length", dict(yp0=[1.0]), r"yp0 has shape \(1,\); expected \(2,\)"),
    ("negative rtol", dict(rtol=-1e-6), "rtol = -1e-06: must not be negative"),
    ("negative atol", dict(atol=-1e-6), "atol = -1e-06: must not be negative"),
    ("negative atol element", dict(atol=[1e-6, -1e-6]), r"atol\[1\] = -1e-06: must not be negative"),
    ("both tolerances zero", dict(rtol=0.0, atol=0.0), "rtol and atol are all zero"),
    ("atol of the wrong length", dict(atol=[1e-6, 1e-6, 1e-6]),
     "atol has 3 values for 2 equations"),
    ("NaN rtol", dict(rtol=np.nan), "rtol = nan: must be finite"),
    ("t_span of zero length", dict(t_span=(1.0, 1.0)), "t_span has zero length"),
    ("t_span of three points", dict(t_span=(0.0, 1.0, 2.0)), "pair"),
    ("t_span with inf", dict(t_span=(0.0, np.inf)), r"t_span\[1\] must be finite"),
    ("band too wide", dict(band=(2, 0)), r"band ml = 2: must be 0 to 1"),
    ("band negative", dict(band=(0, -1)), r"band mu = -1: must be 0 to 1"),
    ("band not a pair", dict(band=3), "band must be a pair"),
    ("band not integers", dict(band=(0.5, 1)), "ml must be an integer"),
    ("max_order 0", dict(max_order=0), "max_order = 0: must be 1 to 5"),
    ("max_order 6", dict(max_order=6), "max_order = 6: must be 1 to 5"),
    ("negative first_step", dict(first_step=-0.1), "first_step must be positive"),
    ("zero max_step", dict(max_step=0.0), "max_step = 0: must be positive"),
    ("NaN tstop", dict(tstop=np.nan), "tstop = nan: must be finite"),
    ("max_steps 0", dict(max_steps=0), r"max_steps = 0: must be at least 1 \(None for no limit\)"),
    ("max_steps negative", dict(max_steps=-5), "max_steps = -5: must be at least 1"),
    ("max_steps not an integer", dict(max_steps=10.5), "max_steps must be a positive integer"),
    ("max_steps True", dict(max_steps=True), "max_steps must be a positive integer"),
    ("max_steps beyond 64 bits", dict(max_steps=2 ** 63), "does not fit the integrator's 64-bit"),
    ("tstop at t0", dict(tstop=0.0), "tstop equals t0 = 0.0"),
    ("zero first_step", dict(first_step=0.0), "first_step = 0: must be finite and not zero"),
    ("negative hmin", dict(hmin=-1e-9), "hmin = -1e-09: must be positive and finite"),
    ("max_order beyond 32 bits", dict(max_order=2 ** 40), "does not fit the integrator's 32-bit"),
    # Every problem of the options at once, in the order of the C++ fields.
    ("three at once", dict(atol=[1e-6, 1e-6, 1e-6], max_order=9, max_step=-1.0),
     r"atol has 3 values for 2 equations: give one, or one per equation; "
     r"max_step = -1: must be positive; max_order = 9: must be 1 to 5$"),
]

# Complex numbers, which a cast to float turns into their real parts with
# only a warning: (what, arguments that differ from GOOD).
COMPLEX = [
    ("y0", dict(y0=[1.0 + 1e-3j, 2.0])),
    ("y0 of zero imaginary parts", dict(y0=np.array([1.0, 2.0], dtype=complex))),
    ("y0 of nested lists", dict(y0=[[1.0 + 1j], [2.0]])),
    ("y0, a list with a numpy complex scalar", dict(y0=[np.float64(1.0), np.complex64(2.0)])),
    ("yp0", dict(yp0=[-1.0, -2.0j])),
    ("rtol", dict(rtol=1e-6 + 0j)),
    ("atol per equation", dict(atol=np.array([1e-6, 1e-6], dtype=complex))),
    ("t_span", dict(t_span=(0.0, 1.0 + 1j))),
    ("t_eval", dict(t_eval=[0.5 + 0.1j])),
    ("tstop, a numpy scalar", dict(tstop=np.complex128(0.5 + 1j))),
    ("first_step, a numpy scalar", dict(first_step=np.complex128(1e-3))),
    ("max_step", dict(max_step=0.1j)),
    ("hmin, a numpy scalar", dict(hmin=np.complex128(1e-9))),
]


def call(**changes):
    args = dict(GOOD)
    args.update(changes)
    residual = args.pop("residual", CountingResidual())
    span, y0, yp0 = args.pop("t_span"), args.pop("y0"), args.pop("yp0")
    return residual, lambda: dae.solve(residual, span, y0, yp0, **args)


@pytest.mark.parametrize("what, changes, message", CASES, ids=[c[0] for c in CASES])
def test_rejected_before_the_residual_is_called(what, changes, message):
    residual, run = call(**changes)
    with pytest.raises(ValueError, match=message):
        run()
    assert residual.calls == 0


@pytest.mark.parametrize("what, changes", COMPLEX, ids=[c[0] for c in COMPLEX])
def test_complex_input_is_refused_without_a_warning(what, changes):
    residual, run = call(**changes)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(ValueError, match="complex values; the integrator works in real"):
            run()
    assert residual.calls == 0


class ComplexLater:
    """A residual (or jac, or event function) that returns real values at
    first and complex ones from its call number `first_complex` on."""

    def __init__(self, real, first_complex):
        self.real = real
        self.first_complex = first_complex
        self.calls = 0

    def __call__(self, *args):
        self.calls += 1
        value = self.real(*args)
        return value * (1.0 + 0j) if self.calls >= self.first_complex else value


def decay2(t, y, yp):
    return yp + y


def decay2_jac(t, y, yp, cj):
    return (1.0 + cj) * np.eye(2)


# (what returns complex values, the solve arguments, its name in the message)
COMPLEX_RETURNED = [
    ("residual at the start", lambda: dict(residual=ComplexLater(decay2, 1)), "the residual"),
    ("residual during the integration", lambda: dict(residual=ComplexLater(decay2, 5)),
     "the residual"),
    ("residual, a Python complex list",
     lambda: dict(residual=lambda t, y, yp: [complex(v) for v in yp + y]), "the residual"),
    ("jac at the start", lambda: dict(jac=ComplexLater(decay2_jac, 1)), "jac"),
    ("jac during the integration", lambda: dict(jac=ComplexLater(decay2_jac, 2)), "jac"),
    ("event at the start", lambda: dict(events=ComplexLater(lambda t, y, yp: y[0] - 0.5, 1)),
     r"events\[0\]"),
    ("event during the integration",
     lambda: dict(events=ComplexLater(lambda t, y, yp: np.float64(y[0] - 0.5), 3)),
     r"events\[0\]"),
]


@pytest.mark.parametrize("what, arguments, who", COMPLEX_RETURNED,
                         ids=[c[0] for c in COMPLEX_RETURNED])
def test_complex_values_returned_are_refused_without_a_warning(what, arguments, who):
    args = dict(residual=decay2)
    args.update(arguments())
    residual = args.pop("residual")
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(ValueError, match=who + " returned complex values"):
            dae.solve(residual, (0.0, 1.0), [1.0, 2.0], [-1.0, -2.0], **args)


@pytest.mark.parametrize("returned, message", [
    (np.zeros(3), r"the residual returned an array of shape \(3,\); expected \(2,\)"),
    (np.zeros((2, 1)), r"shape \(2, 1\); expected \(2,\)"),
    (1.0, r"shape \(\); expected \(2,\)"),
])
def test_residual_of_the_wrong_length_is_rejected_before_integrating(returned, message):
    residual = CountingResidual(returns=returned)
    with pytest.raises(ValueError, match=message):
        dae.solve(residual, (0.0, 1.0), [1.0, 2.0], [-1.0, -2.0])
    assert residual.calls == 1


@pytest.mark.parametrize("band, returned, message", [
    (None, np.zeros((2, 3)), r"jac returned an array of shape \(2, 3\); expected \(2, 2\)"),
    ((1, 1), np.zeros((2, 2)), r"shape \(2, 2\); expected \(3, 2\), the band storage"),
])
def test_jacobian_of_the_wrong_shape_is_rejected_before_integrating(band, returned, message):
    residual = CountingResidual()
    jac_calls = []

    def jac(t, y, yp, cj):
        jac_calls.append(t)
        return returned

    with pytest.raises(ValueError, match=message):
        dae.solve(residual, (0.0, 1.0), [1.0, 2.0], [-1.0, -2.0], jac=jac, band=band)
    assert residual.calls == 1 and len(jac_calls) == 1


def test_not_callable():
    with pytest.raises(TypeError, match="residual must be callable"):
        dae.solve(None, (0.0, 1.0), [1.0], [0.0])
    with pytest.raises(TypeError, match="jac must be callable"):
        dae.solve(lambda t, y, yp: yp, (0.0, 1.0), [1.0], [0.0], jac=np.eye(1))


def test_tstop_behind_t0_is_the_integrators_illegal_input():
    # Checked by the integrator itself: its message, still a ValueError, and
    # nothing integrated.
    residual = CountingResidual(size=1)
    with pytest.raises(ValueError, match="TSTOP"):
        dae.solve(residual, (0.0, 1.0), [1.0], [-1.0], tstop=-1.0)
    assert residual.calls == 1


def test_integrator_rejects_a_target_behind_it():
    integ = dae.Integrator(lambda t, y, yp: yp + y, 0.0, [1.0], [-1.0])
    assert integ.advance_to(1.0) == dae.Status.TOUT_REACHED
    with pytest.raises(ValueError):
        integ.advance_to(0.5)
    with pytest.raises(ValueError, match="already reached"):
        integ.advance_to(1.0)
    assert integ.t == 1.0
