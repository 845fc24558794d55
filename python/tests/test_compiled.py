"""Compiled callables: a numba cfunc, a ctypes function pointer or a
scipy.LowLevelCallable in place of a Python residual, Jacobian or event
function, user data through args, the same bits as the Python callables;
and dae.solve's loop in C++ (used for compiled callables) against the
Python loop, bit for bit."""

import ctypes
import threading

import numpy as np
import pytest

import compiled_problems as cp
import dae
from dae import _drive

needs_numba = pytest.mark.skipif(cp.numba is None, reason="numba is not installed "
                                 "(Debian: python3-numba; scripts/install-deps installs it)")

DOUBLE_P = ctypes.POINTER(ctypes.c_double)
INT_P = ctypes.POINTER(ctypes.c_int32)
RESIDUAL_TYPE = ctypes.CFUNCTYPE(None, DOUBLE_P, DOUBLE_P, DOUBLE_P, DOUBLE_P, INT_P, DOUBLE_P,
                                 INT_P)


def same(a, b):
    """Two SolveResults with the same bits, counters, status and message."""
    assert a.status == b.status
    assert a.message == b.message
    assert (a.nsteps, a.nres, a.njac, a.netf, a.ncfn) == (b.nsteps, b.nres, b.njac, b.netf,
                                                          b.ncfn)
    for x, y in ((a.t, b.t), (a.y, b.y), (a.yp, b.yp)):
        assert x.shape == y.shape
        assert np.array_equal(x.view(np.uint64), y.view(np.uint64))
    if a.t_events is not None:
        for x, y in zip(a.t_events + a.y_events, b.t_events + b.y_events):
            assert np.array_equal(x, y)


@needs_numba
@pytest.mark.parametrize("t_eval", [None, 0.4 * 10.0 ** np.arange(11)], ids=["steps", "t_eval"])
def test_numba_residual_and_jacobian_with_user_data_give_the_python_bits(t_eval):
    k = cp.RATES.copy()
    compiled = dae.solve(cp.robertson_c, (0.0, 4e10), cp.Y0, cp.YP0, jac=cp.robertson_jac_c,
                         args=(k,), t_eval=t_eval, **cp.OPTIONS)
    python = dae.solve(cp.robertson, (0.0, 4e10), cp.Y0, cp.YP0, jac=cp.robertson_jac,
                       args=(k,), t_eval=t_eval, **cp.OPTIONS)
    assert compiled.success
    same(compiled, python)
    # The user data is what the function reads: other rates, other results.
    slower = dae.solve(cp.robertson_c, (0.0, 4e10), cp.Y0, [-0.02, 0.02, 0.0],
                       jac=cp.robertson_jac_c, args=(k * [0.5, 1, 1],), t_eval=t_eval,
                       **cp.OPTIONS)
    assert slower.success and slower.y[0, -1] > 1.5 * compiled.y[0, -1]


@needs_numba
def test_user_ints_and_a_banded_compiled_jacobian():
    n = 40
    x = np.arange(1, n + 1) / (n + 1)
    u0 = np.sin(np.pi * x)
    args = (np.array([0.1]), np.array([n], dtype=np.int32))
    kw = dict(band=(1, 1), rtol=1e-7, atol=1e-10, t_eval=np.linspace(0.0, 0.5, 6), args=args,
              consistent_yp0=True)
    compiled = dae.solve(cp.heat_c, (0.0, 0.5), u0, np.zeros(n), jac=cp.heat_band_jac_c, **kw)
    python = dae.solve(cp.heat, (0.0, 0.5), u0, np.zeros(n), jac=cp.heat_band_jac, **kw)
    assert compiled.success
    same(compiled, python)
    decay = np.exp(-0.1 * 4 * (n + 1) ** 2 * np.sin(np.pi / (2 * (n + 1))) ** 2 * 0.5)
    assert abs(compiled.y[n // 2, -1] - decay * u0[n // 2]) < 1e-5


@needs_numba
def test_compiled_event_functions_with_their_attributes():
    k = cp.RATES.copy()
    compiled = dae.solve(cp.robertson_c, (0.0, 4e10), cp.Y0, cp.YP0, jac=cp.robertson_jac_c,
                         events=[cp.y1_below_c], args=(k,), **cp.OPTIONS)
    python = dae.solve(cp.robertson, (0.0, 4e10), cp.Y0, cp.YP0, jac=cp.robertson_jac,
                       events=[cp.y1_below], args=(k,), **cp.OPTIONS)
    assert compiled.status == dae.Status.TERMINAL_EVENT
    assert abs(compiled.y[0, -1] - 0.5) < 1e-10
    same(compiled, python)


def test_a_ctypes_pointer_with_user_data():
    def decay(t, y, yp, delta, ires, k, ints):
        delta[0] = yp[0] + k[0] * y[0]

    pointer = RESIDUAL_TYPE(decay)       # a C function pointer into Python
    k = np.array([2.0])
    compiled = dae.solve(pointer, (0.0, 1.0), [1.0], [-2.0], args=(k,), rtol=1e-8, atol=1e-10)
    python = dae.solve(lambda t, y, yp, k: yp + k[0] * y, (0.0, 1.0), [1.0], [-2.0], args=(k,),
                       rtol=1e-8, atol=1e-10)
    assert compiled.success and abs(compiled.y[0, -1] - np.exp(-2.0)) < 1e-6
    same(compiled, python)


def test_a_compiled_function_may_keep_values_in_its_user_data():
    def counting(t, y, yp, delta, ires, k, ints):
        ints[0] += 1
        delta[0] = yp[0] + y[0]

    pointer = RESIDUAL_TYPE(counting)
    count = np.zeros(1, dtype=np.int32)
    res = dae.solve(pointer, (0.0, 1.0), [1.0], [-1.0], args=(np.zeros(1), count))
    assert res.success
    # Every evaluation, those of difference Jacobians and the check at t0 too.
    assert count[0] > res.nres


@needs_numba
def test_a_low_level_callable_with_user_data():
    scipy = pytest.importorskip("scipy")
    k = cp.RATES.copy()
    pointer = ctypes.cast(k.ctypes.data, ctypes.c_void_p)
    residual = scipy.LowLevelCallable(cp.robertson_c.ctypes, user_data=pointer)
    jac = scipy.LowLevelCallable(cp.robertson_jac_c.ctypes, user_data=pointer)
    compiled = dae.solve(residual, (0.0, 4e10), cp.Y0, cp.YP0, jac=jac, **cp.OPTIONS)
    python = dae.solve(cp.robertson, (0.0, 4e10), cp.Y0, cp.YP0, jac=cp.robertson_jac,
                       args=(k,), **cp.OPTIONS)
    same(compiled, python)


@needs_numba
def test_a_residual_asking_to_stop_ends_with_a_failed_result():
    res = dae.solve(cp.stops_after_one_c, (0.0, 5.0), [1.0], [-1.0])
    assert not res.success
    assert res.status == dae.Status.STOPPED_BY_RESIDUAL
    assert res.t[-1] <= 1.0 + 1e-12


@needs_numba
@pytest.mark.parametrize("init, y0, status", [
    ("algebraic", [1.0, 0.0, 0.5], dae.Status.TOUT_REACHED),       # y3 made consistent
    ("derivative", cp.Y0, dae.Status.INITIAL_YPRIME_FAILED),      # a singular matrix
], ids=["algebraic", "derivative failing"])
def test_consistent_initial_values_from_compiled_callables(init, y0, status):
    kw = dict(args=(cp.RATES.copy(),), init=init, t_eval=[0.0, 0.4, 4.0, 40.0], **cp.OPTIONS)
    if init == "algebraic":
        kw["algebraic"] = [False, False, True]
    compiled = dae.solve(cp.robertson_c, (0.0, 40.0), y0, np.zeros(3), jac=cp.robertson_jac_c,
                         **kw)
    python = dae.solve(cp.robertson, (0.0, 40.0), y0, np.zeros(3), jac=cp.robertson_jac, **kw)
    assert compiled.status == status
    same(compiled, python)


@needs_numba
def test_the_integrator_class_takes_compiled_callables():
    k = cp.RATES.copy()
    integ = dae.Integrator(cp.robertson_c, 0.0, cp.Y0, cp.YP0, jac=cp.robertson_jac_c,
                           args=(k,), **cp.OPTIONS)
    python = dae.Integrator(cp.robertson, 0.0, cp.Y0, cp.YP0, jac=cp.robertson_jac, args=(k,),
                            **cp.OPTIONS)
    for t in (0.4, 4.0, 40.0):
        assert integ.advance_to(t) == python.advance_to(t) == dae.Status.TOUT_REACHED
        assert np.array_equal(integ.y, python.y)


def test_wrong_signatures_and_mixtures_are_refused():
    wrong = ctypes.CFUNCTYPE(None, DOUBLE_P, DOUBLE_P)(lambda a, b: None)
    with pytest.raises(TypeError, match="RESIDUAL_SIGNATURE"):
        dae.solve(wrong, (0.0, 1.0), [1.0], [-1.0])
    pointer = RESIDUAL_TYPE(lambda t, y, yp, d, ires, k, i: None)
    with pytest.raises(TypeError, match="both"):
        dae.solve(pointer, (0.0, 1.0), [1.0], [-1.0], jac=lambda t, y, yp, cj: [[1.0 + cj]])
    with pytest.raises(TypeError, match=r"\(reals,\) or \(reals, ints\)"):
        dae.solve(pointer, (0.0, 1.0), [1.0], [-1.0], args=(1.0, [1], 2))
    with pytest.raises(ValueError, match="integers"):
        dae.solve(pointer, (0.0, 1.0), [1.0], [-1.0], args=([1.0], [1.5]))
    with pytest.raises(TypeError, match="tuple"):
        dae.solve(pointer, (0.0, 1.0), [1.0], [-1.0], args=[1.0])


def test_another_thread_is_refused_while_an_integration_runs_without_the_lock():
    inside, read = threading.Event(), threading.Event()

    def waiting(t, y, yp, delta, ires, k, ints):
        if t[0] > 0.0 and not inside.is_set():
            inside.set()
            assert read.wait(timeout=30.0)
        delta[0] = yp[0] + y[0]

    integ = dae.Integrator(RESIDUAL_TYPE(waiting), 0.0, [1.0], [-1.0])
    seen = {}

    def reader():
        assert inside.wait(timeout=30.0)
        try:
            seen["y"] = integ.y
        except RuntimeError as error:
            seen["error"] = str(error)
        read.set()

    thread = threading.Thread(target=reader)
    thread.start()
    assert integ.advance_to(1.0) == dae.Status.TOUT_REACHED
    thread.join()
    assert "another thread while this integrator is integrating" in seen["error"]
    assert abs(integ.y[0] - np.exp(-1.0)) < 1e-4


# ---- the loop in C++ against the loop in Python ----------------------------

def decay(t, y, yp):
    return yp + y


def falls_through_half(t, y, yp):
    return y[0] - 0.5


def crosses_zero(t, y, yp):
    return y[0]


falls_through_half.terminal = True

CASES = {
    "every step": dict(),
    "t_eval": dict(t_eval=np.linspace(0.0, 3.0, 13)),
    "t_eval and tstop": dict(t_eval=np.linspace(0.0, 3.0, 13), tstop=2.0),
    "tstop": dict(tstop=1.3),
    "first_step and max_step": dict(first_step=1e-3, max_step=0.05),
    "consistent yp0 with t_eval": dict(consistent_yp0=True, yp0=[3.0, 0.0],
                                       t_eval=np.concatenate(([0.0, 1e-9], np.linspace(0.1,
                                                                                       3.0, 5)))),
    "events": dict(events=[crosses_zero]),
    "a terminal event with t_eval": dict(events=[crosses_zero, falls_through_half],
                                         t_eval=np.linspace(0.0, 3.0, 7)),
    "backwards": dict(t_span=(3.0, 0.0)),
    "a failure at the start": dict(rtol=1e-30, atol=1e-30),
    "a failure after steps": dict(residual="breaking", t_eval=np.linspace(0.0, 3.0, 13)),
    "a step limit": dict(max_steps=20),
    "a step limit with t_eval": dict(max_steps=30, t_eval=np.linspace(0.0, 3.0, 13)),
    "dense output": dict(dense_output=True),
    "dense output, t_eval, tstop and max_step": dict(dense_output=True, tstop=2.5, max_step=0.1,
                                                    t_eval=np.linspace(0.0, 3.0, 7)),
    "a few distant points": dict(t_eval=[0.0, 3.0], rtol=1e-10, atol=1e-12),
}


def oscillator(t, y, yp):
    return np.array([yp[0] - y[1], yp[1] + y[0] + 0.1 * y[1]])


def breaking(t, y, yp):
    """The oscillator, with a residual that cannot be met beyond t = 1."""
    return oscillator(t, y, yp) + (np.nan if t > 1.0 else 0.0)


@pytest.mark.parametrize("case", CASES.values(), ids=CASES.keys())
def test_the_loop_in_cpp_gives_the_bits_of_the_loop_in_python(case, monkeypatch):
    case = dict(case)
    t_span = case.pop("t_span", (0.0, 3.0))
    yp0 = case.pop("yp0", [0.0, -1.0])
    residual = breaking if case.pop("residual", None) == "breaking" else oscillator
    arguments = (residual, t_span, [1.0, 0.0], yp0)
    with monkeypatch.context() as m:
        m.setattr(_drive, "applies", lambda integ: False)
        python = dae.solve(*arguments, **case)
    in_cpp = dae.solve(*arguments, **case)
    same(in_cpp, python)
    assert in_cpp.diagnosis == python.diagnosis
    assert in_cpp.messages == python.messages
    if case.get("dense_output"):
        ts = np.linspace(python.sol.t_min, python.sol.t_max, 101)
        assert np.array_equal(in_cpp.sol(ts), python.sol(ts))


@needs_numba
def test_a_compiled_event_function_beside_a_python_residual():
    def robertson(t, y, yp):
        return cp.robertson(t, y, yp, cp.RATES)

    def jac(t, y, yp, cj):
        return cp.robertson_jac(t, y, yp, cj, cp.RATES)

    def y1_below(t, y, yp):
        return cp.y1_below(t, y, yp, None)

    y1_below.terminal = True
    mixed = dae.solve(robertson, (0.0, 4e10), cp.Y0, cp.YP0, jac=jac, events=cp.y1_below_c,
                      **cp.OPTIONS)
    python = dae.solve(robertson, (0.0, 4e10), cp.Y0, cp.YP0, jac=jac, events=y1_below,
                       **cp.OPTIONS)
    assert mixed.status == python.status == dae.Status.TERMINAL_EVENT
    assert np.array_equal(mixed.t_events[0], python.t_events[0])
    with pytest.raises(TypeError, match="no user data"):
        dae.solve(cp.robertson, (0.0, 1.0), cp.Y0, cp.YP0, events=cp.y1_below_c,
                  args=(cp.RATES,))
