"""dae.solve: an implicit system integrated over an interval, in the style of
scipy.integrate.solve_ivp."""

import numpy as np

from . import _checks, _drive, _options
from ._integrator import DEFAULT_MAX_STEPS, Integrator, too_many_steps_message
from ._status import Status
from ._result import SolveResult
from ._solution import Solution


@_options.insert_into
def solve(residual, t_span, y0, yp0=None, *, t_eval=None, rtol=1e-6, atol=1e-6, jac=None,
          band=None, events=None, nonnegative=False, consistent_yp0=False, first_step=None,
          max_step=None, max_order=5, tstop=None, increment_floor=False, hmin=None,
          max_steps=DEFAULT_MAX_STEPS, args=None, dense_output=False, time_tolerance=0.0,
          sample_spacing=0.0, init=None, algebraic=None, constraints=None,
          exclude_algebraic_from_error_test=False, method="classic", order_one_hold=False,
          strict_first_correction=False, roundoff_rate=False, adaptive_increments=False,
          propagated_error=False, jac_sparsity=None, krylov=False, krylov_dim=5,
          krylov_restarts=5, preconditioning="left", psetup=None, psolve=None, jtimes=None,
          preconditioner=None):
    """Solve an implicit system G(t, y, y') = 0 over an interval.

    A variable-order (1 to 5), variable-step BDF integrator with error
    control advances from ``t_span[0]`` to ``t_span[1]`` (forwards or
    backwards).  The system may be an ODE written implicitly, a DAE of index
    1 (algebraic equations need no labels), or a mix.

    Parameters
    ----------
    residual : callable
        ``residual(t, y, yp)`` returns G(t, y, y') as an array of shape (n,).
        ``y`` and ``yp`` are read-only views of the integrator's storage,
        valid for the call (copy them to keep their values).  An exception
        raised here ends the integration and propagates from ``solve`` with
        its traceback.
    t_span : (float, float)
        Start and end of the integration, distinct.
    y0 : array_like, shape (n,)
        Initial values, finite.
    yp0 : array_like, shape (n,), optional
        Initial derivatives; zeros by default.  They must satisfy
        G(t0, y0, yp0) = 0 unless ``consistent_yp0`` is set.
    t_eval : array_like, optional
        Points at which to return the solution, inside ``t_span`` and
        strictly monotonic in the direction of integration.  The steps are
        those taken without ``t_eval``; the solution is interpolated at each
        point.  By default every step is returned.  When the integration
        ends before ``t_span[1]`` (at ``tstop``, a terminal event or a
        failure) only the points it reached are returned.
    dense_output : bool, optional
        Keep every step's polynomial: the result's ``sol`` is then a
        :class:`dae.Solution`, callable as ``sol(t)`` on a scalar or an
        array of points (and ``sol(t, derivative=1)`` for y').
    {options}

    Returns
    -------
    SolveResult
        With ``t`` (m,), ``y`` and ``yp`` (n, m), ``success``, ``status``,
        ``message`` (in words) and ``messages`` (the integrator's own
        lines), the counters ``nsteps``, ``nres``, ``njac``, ``netf``,
        ``ncfn`` (and ``nfev``, ``njev``, ``nlu`` by solve_ivp's names),
        with ``events`` ``t_events`` and ``y_events``, and with
        ``dense_output`` ``sol``.  After a failure (the step limit among them) ``t``,
        ``y`` and ``yp`` hold what was computed before it.

    Raises
    ------
    ValueError
        For illegal input (wrong shapes, values that are not finite, complex
        numbers, negative tolerances, a ``t_span`` of zero length, ``tstop``
        equal to ``t_span[0]``, a residual that returns the wrong number of
        values, ...), before anything is integrated; and when the residual,
        ``jac`` or an event function returns complex values later.

    See Also
    --------
    Integrator : the same integration driven step by step.

    Examples
    --------
    The Robertson kinetics as a DAE, its third equation the mass balance:

    >>> import numpy as np, dae
    >>> def robertson(t, y, yp):
    ...     r1, r2, r3 = 0.04 * y[0], 1e4 * y[1] * y[2], 3e7 * y[1] ** 2
    ...     return np.array([yp[0] + r1 - r2,
    ...                      yp[1] - r1 + r2 + r3,
    ...                      y[0] + y[1] + y[2] - 1.0])
    >>> res = dae.solve(robertson, (0.0, 40.0), [1.0, 0.0, 0.0], [-0.04, 0.04, 0.0],
    ...                 rtol=1e-6, atol=[1e-8, 1e-12, 1e-8])
    >>> res.success, round(float(res.y[0, -1]), 4)
    (True, 0.7158)
    """
    t0, t_end = _checks.t_span(t_span)
    points = _checks.t_eval(t_eval, t0, t_end)
    integ = Integrator(residual, t0, y0, yp0, t_bound=t_end, rtol=rtol, atol=atol, jac=jac,
                       band=band, nonnegative=nonnegative, consistent_yp0=consistent_yp0,
                       first_step=first_step, max_step=max_step, max_order=max_order,
                       tstop=tstop, events=events, increment_floor=increment_floor,
                       hmin=hmin, max_steps=max_steps, args=args,
                       time_tolerance=time_tolerance, sample_spacing=sample_spacing,
                       init=init, algebraic=algebraic, constraints=constraints,
                       exclude_algebraic_from_error_test=exclude_algebraic_from_error_test,
                       method=method, order_one_hold=order_one_hold,
                       strict_first_correction=strict_first_correction,
                       roundoff_rate=roundoff_rate, adaptive_increments=adaptive_increments,
                       propagated_error=propagated_error, jac_sparsity=jac_sparsity,
                       krylov=krylov, krylov_dim=krylov_dim, krylov_restarts=krylov_restarts,
                       preconditioning=preconditioning, psetup=psetup, psolve=psolve,
                       jtimes=jtimes, preconditioner=preconditioner)
    limit = integ._options.max_steps   # max_steps as the Integrator checked it
    found = []
    sol = Solution(integ.n) if dense_output else None
    if _drive.applies(integ):   # the loop in C++, the points handed over once
        ts, ys, yps = _drive.run(integ, points, found, limit, sol)
    elif points is None:
        ts, ys, yps = _every_step(integ, found, limit, sol)
    else:
        ts, ys, yps = _at_points(integ, points, found, limit, sol)
    return _result(integ, events, points, t_end, limit, found, ts, ys, yps, sol)


def _result(integ, events, points, t_end, limit, found, ts, ys, yps, sol=None):
    """The SolveResult of an integration that has ended: its points (t, y,
    yp as collected), the events found, and integ's status and counters."""
    n = integ.n
    status, message = integ.status, integ.message
    if status == Status.STEP_TAKEN:
        # The loop stopped at the step limit, before the end.
        status = Status.TOO_MANY_STEPS
        message = too_many_steps_message(limit, "by dae.solve", integ.t, t_end, "")
    if points is not None and status.succeeded and len(ts) < points.size:
        # tstop or a terminal event ended the integration before t_end.
        missing = points.size - len(ts)
        message += (f"  {missing} of the {points.size} points of t_eval lie beyond "
                    f"t = {integ.t!r}, where the integration ended, and were not computed "
                    f"(the first is {float(points[len(ts)])!r}).")
    t_events = y_events = None
    if events is not None:
        # Counted from what the integrator took: an iterator of functions
        # has been used up by then.
        count = integ.event_count
        t_events = [np.array([e.t for e in found if e.index == k]) for k in range(count)]
        y_events = [np.array([e.y for e in found if e.index == k]).reshape(-1, n)
                    for k in range(count)]
    stats = integ.stats
    # ts, ys and yps are lists, or the arrays of the C++ loop, which are the
    # result's own: asarray copies nothing that is already an array, and
    # y and yp are copied once, into rows of one component each.
    return SolveResult(
        t=np.asarray(ts, dtype=float),
        y=np.asarray(ys, dtype=float).reshape(-1, n).T.copy(),
        yp=np.asarray(yps, dtype=float).reshape(-1, n).T.copy(),
        success=bool(status.succeeded), status=status, message=message,
        nsteps=stats.nsteps, nres=stats.nres, njac=stats.njac, netf=stats.netf,
        ncfn=stats.ncfn, linear_iterations=stats.linear_iterations,
        jv_evaluations=stats.jv_evaluations, preconditioner_setups=stats.preconditioner_setups,
        preconditioner_solves=stats.preconditioner_solves,
        linear_convergence_failures=stats.linear_convergence_failures, t_events=t_events, y_events=y_events, diagnosis=integ.diagnosis,
        messages=integ.messages, sol=sol, **_consistent_start(integ.initial_values))


def _consistent_start(initial):
    """The result's fields for the consistent initial values computed."""
    if initial is None or not initial.success:
        return {}
    return {"y0_consistent": initial.y.copy(), "yp0_consistent": initial.yp.copy(),
            "initial_values": initial}


def _ends(integ, limit):
    """Whether the last call ended the integration (end reached, or failed),
    or the step limit has been reached before the end."""
    if not integ.status.succeeded or integ.status != Status.STEP_TAKEN:
        return True
    return limit is not None and integ.stats.nsteps >= limit


def _keep_step(integ, sol, steps_before):
    """The polynomial of the step just taken, for dense output."""
    if sol is not None and integ.stats.nsteps > steps_before:
        sol._append(integ.interpolant())


def _every_step(integ, found, limit, sol):
    ts, ys, yps = [integ.t], [integ.y], [integ.yp]
    while True:
        steps_before = integ.stats.nsteps
        integ.step()
        found.extend(integ.events)
        if not integ.status.succeeded:
            break
        _keep_step(integ, sol, steps_before)
        ts.append(integ.t)
        ys.append(integ.y)
        yps.append(integ.yp)
        if _ends(integ, limit):
            break
    return ts, ys, yps


def _at_points(integ, points, found, limit, sol):
    """The same steps as _every_step, over the whole interval, interpolated
    at the requested points inside each step as soon as the step covers
    them."""
    direction = 1.0 if integ._t_bound > integ.t else -1.0
    ts, ys, yps = [], [], []
    k = 0
    while k < points.size and points[k] == integ.t:
        ts.append(points[k])
        ys.append(integ.y)
        yps.append(integ.yp)
        k += 1
    while True:
        steps_before = integ.stats.nsteps
        integ.step()
        found.extend(integ.events)
        if not integ.status.succeeded:
            break
        _keep_step(integ, sol, steps_before)
        reached = integ.t
        while k < points.size and (points[k] - reached) * direction <= 0:
            y, yp = _value(integ, points[k], direction)
            ts.append(points[k])
            ys.append(y)
            yps.append(yp)
            k += 1
        if _ends(integ, limit):
            break
    return ts, ys, yps


def _value(integ, t, direction):
    """The solution at t, a point up to the one just reached.

    Inside the last step it is interpolated (with consistent_yp0, the first
    step's polynomial also covers the initial backward Euler step from t0).
    One point can lie just outside it: t = tstop, which the integrator
    reports having reached once the step ends within rounding of it (its
    values are those at the step's end).
    """
    _, end = integ.last_step
    if (t - end) * direction > 0:
        return integ.y, integ.yp
    return integ.value_at(t)
