"""Ctrl-C during a loop that runs without the interpreter lock (compiled
callables): dae.solve and dae.solve_ensemble stop within a few steps with
KeyboardInterrupt, instead of after the whole integration."""

import os
import signal
import threading

import numpy as np
import pytest

import dae

numba = pytest.importorskip("numba", reason="numba is not installed (Debian: python3-numba)")

T_END = 1.0e6   # millions of steps: many seconds, were the signal not seen


@numba.cfunc(dae.RESIDUAL_SIGNATURE)
def oscillator(t, y, yp, delta, ires, reached, ints):
    """y'' = -y; reached[0] keeps the last t the residual saw."""
    delta[0] = yp[0] - y[1]
    delta[1] = yp[1] + y[0]
    reached[0] = t[0]


def ctrl_c_soon():
    timer = threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGINT))
    timer.start()
    return timer


def test_ctrl_c_stops_a_compiled_solve():
    reached = np.zeros(1)
    timer = ctrl_c_soon()
    try:
        with pytest.raises(KeyboardInterrupt):
            dae.solve(oscillator, (0.0, T_END), [1.0, 0.0], [0.0, -1.0], args=(reached,),
                      rtol=1e-10, atol=1e-12, t_eval=[T_END], max_steps=None)
    finally:
        timer.cancel()
    assert 0.0 < reached[0] < T_END / 10


def test_ctrl_c_stops_a_compiled_ensemble_on_threads():
    reached = np.zeros((4, 1))
    timer = ctrl_c_soon()
    try:
        with pytest.raises(KeyboardInterrupt):
            dae.solve_ensemble(oscillator, (0.0, T_END), [1.0, 0.0], [0.0, -1.0],
                               parameters=[(row,) for row in reached], workers=2,
                               rtol=1e-10, atol=1e-12, t_eval=[T_END], max_steps=None)
    finally:
        timer.cancel()
    assert (reached[:, 0] < T_END / 10).all()
