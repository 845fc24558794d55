"""The result of dae.solve."""

import dataclasses

import numpy as np

from ._status import Status


@dataclasses.dataclass
class SolveResult:
    """The solution returned by :func:`dae.solve`.

    Attributes
    ----------
    t : ndarray, shape (m,)
        The points: every step (``t0`` first), or exactly ``t_eval``.  When
        the integration ended before ``t_span[1]`` (``tstop``, a terminal
        event, a failure) they end where it did: with ``t_eval``, its points
        up to there, and ``message`` counts the points not computed when
        the end was a success.
    y : ndarray, shape (n, m)
        The solution at ``t``; column k belongs to ``t[k]``.
    yp : ndarray, shape (n, m)
        The derivative y' at ``t``.
    success : bool
        True when the integration reached the end of ``t_span`` (or
        ``tstop`` inside it).
    status : Status
        The integrator's result code of the last call: ``TOUT_REACHED`` or
        ``TSTOP_REACHED`` on success, a negative code on failure.
    message : str
        The outcome in words, with its values in place ("the error test
        failed repeatedly ... at t = 0.999 with step size 1.2e-09") and,
        after a failure, the diagnosis.
    messages : str
        The integrator's own message lines (its catalogue texts with their
        values), empty when it wrote none.
    nsteps, nres, njac, netf, ncfn : int
        Steps, residual evaluations (not counting difference Jacobians),
        iteration matrices formed, error-test failures and Newton
        convergence failures.
    nfev, njev, nlu : int
        The counters by solve_ivp's names: ``nres``, ``njac``, ``njac``.
    linear_iterations, jv_evaluations, preconditioner_setups, preconditioner_solves, \
linear_convergence_failures : int
        With ``krylov=True``: GMRES iterations, products J v, preconditioner
        set-ups and solves, and linear solves that did not converge; 0
        otherwise.
    sol : Solution or None
        With ``dense_output=True``, the solution between the steps,
        callable as ``sol(t)``; None otherwise.
    t_events, y_events : list of ndarray or None
        Per event function, the points where it vanished and the solution
        there; None without events.
    diagnosis : str
        After a failure in a step or in the consistent initial derivative,
        what went wrong, in words (see :attr:`dae.Integrator.diagnosis`);
        empty otherwise.
    y0_consistent, yp0_consistent : ndarray, shape (n,), or None
        With ``init``: the consistent initial values computed, from which
        the integration started (the first column of ``y`` and ``yp``);
        None otherwise, and when they could not be computed.
    initial_values : InitialValues or None
        With ``init``: the computation's counters and convergence measures
        (see :func:`dae.consistent_initial_values`).
    """

    t: np.ndarray
    y: np.ndarray
    yp: np.ndarray
    success: bool
    status: Status
    message: str
    nsteps: int
    nres: int
    njac: int
    netf: int
    ncfn: int
    t_events: list = None
    y_events: list = None
    diagnosis: str = ""
    y0_consistent: np.ndarray = None
    yp0_consistent: np.ndarray = None
    initial_values: object = None
    messages: str = ""
    sol: object = None
    linear_iterations: int = 0
    jv_evaluations: int = 0
    preconditioner_setups: int = 0
    preconditioner_solves: int = 0
    linear_convergence_failures: int = 0

    @property
    def nfev(self):
        """int: residual evaluations (``nres``), by solve_ivp's name."""
        return self.nres

    @property
    def njev(self):
        """int: iteration matrices formed (``njac``), by solve_ivp's name."""
        return self.njac

    @property
    def nlu(self):
        """int: LU factorisations: one per iteration matrix formed (``njac``)."""
        return self.njac

    def __repr__(self):
        lines = [f"  message: {self.message.strip()!r}",
                 f"  success: {self.success}",
                 f"   status: {self.status!r}",
                 f"        t: array of {self.t.size} points from {_first(self.t)} to {_last(self.t)}",
                 f"        y: array of shape {self.y.shape}",
                 f"   nsteps: {self.nsteps}  nres: {self.nres}  njac: {self.njac}"
                 f"  netf: {self.netf}  ncfn: {self.ncfn}"]
        return "SolveResult(\n" + "\n".join(lines) + "\n)"


def _first(t):
    return t[0] if t.size else None


def _last(t):
    return t[-1] if t.size else None
