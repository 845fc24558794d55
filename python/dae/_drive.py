"""dae.solve's loop run in C++ (python/src/drive.cpp): the same steps, the
same points and bits as the loop of _solve.py, with the interpreter lock
released from the first step to the last.  dae.solve uses it for
every problem (Python callables take the lock back for each call);
ensembles of compiled callables run the same loop for each member
(python/src/ensemble.cpp)."""

from . import _core
from ._integrator import Event


def applies(integ):
    """Whether dae.solve runs integ's loop in C++ (the steps and t_eval
    points collected there and handed over once): always, but when the
    consistent initial values asked for could not be computed (the Python
    loop reports that at once).  With compiled callables the loop runs
    without the GIL; Python callables take it back for each call."""
    initial = getattr(integ, "_initial", None)
    if initial is not None and not initial.success:
        return False
    return True


def run(integ, points, found, limit, sol=None):
    """_every_step or _at_points of _solve.py for a fresh Integrator with
    t_bound: returns (t, y, yp) with y and yp of shape (m, n), adds the
    events located to `found`, keeps every step's polynomial in `sol` (a
    dae.Solution) when given, and leaves integ as its own step() calls
    would (status, message, diagnosis, events of the last call)."""
    r = request(integ, points, limit)
    r.dense = sol is not None
    outcome = _core.run(integ._core, r)
    if sol is not None:
        sol._steps = outcome.solution
    return finish(integ, outcome, found)


def all_compiled(integ):
    """Whether integ's loop can run with no Python callable in it, the lock
    released throughout (the ensembles' C++ members)."""
    return applies(integ) and getattr(integ, "_compiled", False)


def request(integ, points, limit):
    """The RunRequest of run(integ, points, found, limit)."""
    r = _core.RunRequest()
    r.t0 = integ._t0
    r.t_bound = integ._t_bound
    r.end = integ._end()
    r.points = None if points is None else points.tolist()
    r.limit = limit
    return r


def finish(integ, outcome, found):
    """What run returns, from the RunOutcome of integ's loop."""
    found.extend(_event(e) for e in outcome.events)
    integ._finish(outcome, outcome.last_events)
    return outcome.t, outcome.y, outcome.yp


def _event(e):
    return Event(e.t, e.index, e.direction, e.terminal, e.y, e.yp)
