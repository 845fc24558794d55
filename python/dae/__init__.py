"""dae: implicit differential-algebraic systems G(t, y, y') = 0 in Python.

A variable-order, variable-step BDF integrator with error control, in the
call style of scipy.integrate:

>>> import dae
>>> res = dae.solve(lambda t, y, yp: yp + y, (0.0, 1.0), [1.0], [-1.0])
>>> res.success
True

Public names
------------
solve
    Integrate over an interval; returns a :class:`SolveResult`.
Integrator
    The integration driven step by step.
SolveResult
    What :func:`solve` returns.
Solution
    The dense output of :func:`solve` (``dense_output=True``), callable on t.
Status
    The integrator's result codes.
Statistics
    Counters of an :class:`Integrator`.
Event
    One located zero of an event function.
consistent_initial_values
    Consistent initial values of a DAE; returns an :class:`InitialValues`.
solve_ensemble
    One problem for many parameter sets or initial values, on threads,
    processes or a Dask cluster; returns an :class:`EnsembleResult`.
RESIDUAL_SIGNATURE, JACOBIAN_SIGNATURE, EVENT_SIGNATURE
    The numba signatures of compiled callables (a ``numba.cfunc``, a ctypes
    function pointer or a ``scipy.LowLevelCallable`` may stand in for a
    Python residual, Jacobian or event function).
"""

from ._initial import InitialValues, consistent_initial_values
from ._integrator import Event, Integrator, Statistics
from ._result import SolveResult
from ._solution import Solution
from ._solve import solve
from ._status import Status
from ._version import __version__  # the library's, written by CMake

__all__ = ["solve", "Integrator", "SolveResult", "Solution", "Status", "Statistics", "Event",
           "consistent_initial_values", "InitialValues"]
# Ensembles and the signatures of compiled callables (docs/python.md).
from ._compiled import EVENT_SIGNATURE, JACOBIAN_SIGNATURE, RESIDUAL_SIGNATURE  # noqa: E402
from ._ensemble import EnsembleResult, solve_ensemble  # noqa: E402

__all__ += ["solve_ensemble", "EnsembleResult", "RESIDUAL_SIGNATURE", "JACOBIAN_SIGNATURE",
            "EVENT_SIGNATURE"]
