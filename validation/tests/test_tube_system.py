"""M, A and b are the model pipeheat integrates, and the derived results
round as pipeheat's do."""

import ctypes

import numpy as np
import pytest

from pipeheat_validation.tube_system import derive_results, residual, tube_system


def cpp_residual(library, y, yprime):
    """delta of pipeheat's tube_residual (the compiled C++), for one state."""
    n = len(y)
    double_p = ctypes.POINTER(ctypes.c_double)
    int_p = ctypes.POINTER(ctypes.c_int32)
    function = library.tube_residual
    function.restype = None
    function.argtypes = [double_p, double_p, double_p, double_p, int_p, double_p, int_p]
    t = ctypes.c_double(0.0)
    y_c = (ctypes.c_double * n)(*y)
    yp_c = (ctypes.c_double * n)(*yprime)
    delta = (ctypes.c_double * n)()
    ires = ctypes.c_int32(0)
    reals = (ctypes.c_double * 1)(1.0 / n)
    ints = (ctypes.c_int32 * 1)(n)
    function(ctypes.byref(t), y_c, yp_c, delta, ctypes.byref(ires), reals, ints)
    return np.array(delta[:])


@pytest.mark.parametrize("n", [80, 160, 5, 3])
def test_the_linear_system_reproduces_pipeheats_residual(tube_model_library, n):
    library = ctypes.CDLL(tube_model_library)
    system = tube_system(n)
    generator = np.random.default_rng(n)
    for _ in range(5):
        y = generator.uniform(-1.0, 2.0, n)
        yprime = generator.uniform(-50.0, 50.0, n)
        expected = cpp_residual(library, y, yprime)
        got = residual(system, y, yprime)
        # The two differ only by the order of the roundings: compare with the
        # size of the terms that are summed.
        scale = np.abs(system.a) @ np.abs(y) + np.abs(system.b) + np.abs(system.m * yprime)
        assert np.all(np.abs(got - expected) <= 1e-14 * scale)


def test_the_inlet_state_leaves_only_the_wall_coefficient():
    system = tube_system()
    delta = residual(system, np.zeros(80), np.zeros(80))
    assert np.all(delta[:-1] == 0.0)
    assert delta[-1] == pytest.approx(-6440.506329113924, rel=1e-14)


def test_the_fully_heated_state_is_steady():
    system = tube_system()
    assert np.max(np.abs(system.a @ np.ones(80) + system.b)) <= 1e-9  # terms of size 1e4


def test_derived_results_of_the_inlet_state_are_pipeheats_to_the_bit():
    bulk, ratio = derive_results(np.zeros(80), 1.0 / 80)
    assert bulk == 3.086059570313049e-4
    assert ratio == 160.04939219585142

