"""dae.Integrator: the integration driven step by step by its user."""

import dataclasses
import math

import numpy as np

from . import _checks, _compiled, _core, _initial, _krylov, _options, _sparse
from ._status import Status


# The default step limit of an advance_to call, and of a whole dae.solve.
DEFAULT_MAX_STEPS = 100000

# restart's t_bound when not given (None means no t_bound).
_KEEP = object()


@dataclasses.dataclass(frozen=True)
class Event:
    """One zero of an event function, located on the step's interpolant.

    Attributes
    ----------
    t : float
        Where the function crossed zero (within a few units of roundoff of
        t and the step size, on the side of its new sign).
    index : int
        Position of the function in ``events``.
    direction : int
        +1 when it rose through zero, -1 when it fell.
    terminal : bool
        Whether the event ended the integration.
    y, yp : ndarray, shape (n,)
        Solution and derivative at `t`.
    """

    t: float
    index: int
    direction: int
    terminal: bool
    y: np.ndarray
    yp: np.ndarray


@dataclasses.dataclass(frozen=True)
class Statistics:
    """Counters since the start of the integration.

    Attributes
    ----------
    nsteps : int
        Successful steps.
    nres : int
        Residual evaluations, not counting those that form difference
        Jacobians.
    njac : int
        Iteration matrices formed (by ``jac`` or by differences).
    netf : int
        Error-test failures.
    ncfn : int
        Newton convergence failures.
    order : int
        BDF order of the last step (0 before the first).
    step_size : float
        Size of the last step (0.0 before the first).
    linear_iterations, jv_evaluations, preconditioner_setups, preconditioner_solves, \
linear_convergence_failures : int
        With ``krylov=True``: GMRES iterations, products J v, preconditioner
        set-ups (``psetup`` calls; also counted in ``njac``) and solves, and
        linear solves that did not converge; 0 otherwise.
    nfev, njev, nlu : int
        The same counts by the names of :func:`scipy.integrate.solve_ivp`:
        ``nfev`` is ``nres``; ``njev`` and ``nlu`` are ``njac``, since
        every iteration matrix formed is factorised once.
    """

    nsteps: int
    nres: int
    njac: int
    netf: int
    ncfn: int
    order: int
    step_size: float
    linear_iterations: int = 0
    jv_evaluations: int = 0
    preconditioner_setups: int = 0
    preconditioner_solves: int = 0
    linear_convergence_failures: int = 0

    @property
    def nfev(self):
        return self.nres

    @property
    def njev(self):
        return self.njac

    @property
    def nlu(self):
        return self.njac


@_options.insert_into
class Integrator:
    """Step-by-step integration of an implicit system G(t, y, y') = 0.

    The integrator advances from ``t0`` with a variable-order (1 to 5),
    variable-step BDF method and error control; the caller decides where to
    go: :meth:`advance_to` a point, or one :meth:`step` at a time, with
    :meth:`value_at` to interpolate inside the last step, and
    :meth:`restart` to start again after a change of the problem.  :func:`dae.solve`
    is this class driven over a whole interval.

    Parameters
    ----------
    residual : callable
        ``residual(t, y, yp)`` returns G(t, y, y') as an array of shape (n,).
        ``y`` and ``yp`` are read-only views of the integrator's storage,
        valid for the call (copy them to keep their values).  An exception
        raised here ends the integration and propagates from the call that
        was integrating, with its traceback.
    t0 : float
        Initial point.
    y0 : array_like, shape (n,)
        Initial values, finite.
    yp0 : array_like, shape (n,), optional
        Initial derivatives; zeros by default.  They must satisfy
        G(t0, y0, yp0) = 0 unless ``consistent_yp0`` is set.
    t_bound : float, optional
        The point :meth:`step` steps towards; it need not be given when only
        :meth:`advance_to` is used.
    {options}

    Raises
    ------
    ValueError
        For any illegal input, including complex numbers, ``tstop`` equal
        to ``t0``, and a residual (or ``jac``) whose result at (t0, y0, yp0)
        has the wrong shape or is complex.  Nothing has been integrated.

    Notes
    -----
    Failures during the integration are not exceptions: :meth:`advance_to`
    and :meth:`step` return a failing :class:`Status`, :attr:`message` says
    what happened in words and :attr:`messages` holds the integrator's own
    lines.  Calling again after a failure goes on from
    :attr:`t`.

    Examples
    --------
    >>> import numpy as np, dae
    >>> def residual(t, y, yp):
    ...     return yp + y                      # y' = -y
    >>> integ = dae.Integrator(residual, 0.0, [1.0], [-1.0], t_bound=1.0)
    >>> while integ.t < 1.0 and integ.step().succeeded:
    ...     pass
    >>> bool(abs(integ.y[0] - np.exp(-1.0)) < 1e-4)
    True
    """

    def __init__(self, residual, t0, y0, yp0=None, *, t_bound=None, rtol=1e-6, atol=1e-6,
                 jac=None, band=None, nonnegative=False, consistent_yp0=False,
                 first_step=None, max_step=None, max_order=5, tstop=None, events=None,
                 increment_floor=False, hmin=None, max_steps=DEFAULT_MAX_STEPS, args=None,
                 time_tolerance=0.0, sample_spacing=0.0, init=None, algebraic=None,
                 constraints=None, exclude_algebraic_from_error_test=False, method="classic",
                 order_one_hold=False, strict_first_correction=False, roundoff_rate=False,
                 adaptive_increments=False, propagated_error=False, jac_sparsity=None,
                 krylov=False, krylov_dim=5, krylov_restarts=5, preconditioning="left",
                 psetup=None, psolve=None, jtimes=None, preconditioner=None):
        # args applied, compiled functions wrapped (python/dae/_compiled.py).
        residual, jac, events, self._compiled = _compiled.bind(residual, jac, events, args)
        if not callable(residual):
            raise TypeError(f"residual must be callable, got {type(residual).__name__}")
        _checks.callable_or_none(jac, "jac")
        t0 = _checks.finite_real(t0, "t0")
        y0 = _checks.state_vector(y0, "y0")
        n = y0.size
        yp0 = np.zeros(n) if yp0 is None else _checks.state_vector(yp0, "yp0", n)
        if t_bound is not None:
            t_bound = _checks.finite_real(t_bound, "t_bound")
            if t_bound == t0:
                raise ValueError(f"t_bound equals t0 = {t0}: the interval has zero length")
        rtol, atol = _checks.tolerances(rtol, atol)
        band = _checks.band(band)
        if isinstance(jac, _core.CompiledFunction):
            jac.band = band  # for its call at t0 below
        first_step = _checks.step_size(first_step, "first_step")
        max_step = _checks.step_size(max_step, "max_step")
        if tstop is not None:
            tstop = _checks.real(tstop, "tstop")
            if tstop == t0:
                raise ValueError(f"tstop equals t0 = {t0}: the integration would end "
                                 f"where it starts")
        self._time_tolerance = _checks.real(time_tolerance, "time_tolerance")
        self._sample_spacing = _checks.real(sample_spacing, "sample_spacing")
        # A new CoreOptions holds the defaults (no band, max_step, tstop,
        # hmin, constraints or first_step, every switch off): only what
        # differs is set, in the order of the checks.
        options = _core.CoreOptions()
        options.rtol, options.atol = rtol, atol
        if band is not None:
            options.band = band
        if nonnegative:
            options.nonnegative = True
        if consistent_yp0:
            options.consistent_yp0 = True
        if max_step is not None:
            options.max_step = max_step
        options.max_order = _checks.max_order(max_order)
        if tstop is not None:
            options.tstop = tstop
        if increment_floor:
            options.increment_floor = True
        if hmin is not None:
            options.hmin_rule, options.hmin = _checks.hmin(hmin)
        options.method = _checks.method(method)
        for rule, value in (("order_one_hold", order_one_hold),
                            ("strict_first_correction", strict_first_correction),
                            ("roundoff_rate", roundoff_rate),
                            ("adaptive_increments", adaptive_increments),
                            ("propagated_error", propagated_error)):
            if value:
                setattr(options, rule, True)
        options.max_steps = _checks.max_steps(max_steps)
        if constraints is not None:
            options.constraints = _initial.constraints(constraints, n)
        if exclude_algebraic_from_error_test:
            excluded = _initial.mask(algebraic, n)
            if excluded is None:
                raise ValueError("exclude_algebraic_from_error_test needs algebraic, the "
                                 "components to leave out")
            options.error_test_excluded = excluded
        if first_step is not None:
            options.first_step = first_step
        sparse_pattern = None
        if jac_sparsity is not None:
            if init is not None:
                raise ValueError("init computes with a dense or banded matrix: not with "
                                 "jac_sparsity (consistent_yp0 computes y' on the sparse "
                                 "route)")
            sparse_pattern = _sparse.Pattern(jac_sparsity, n)
            options.sparsity_starts = sparse_pattern.starts.tolist()
            options.sparsity_rows = sparse_pattern.rows.tolist()
            if jac is not None and not isinstance(jac, _core.CompiledFunction):
                jac = _sparse.SparseJacobian(jac, sparse_pattern)
        _krylov.apply(options, krylov, krylov_dim, krylov_restarts, preconditioning, psetup,
                      psolve, jtimes, preconditioner, args)
        # Every option checked by the C++ layer, in the names used here.
        _core.check_options(options, n, jac is not None)
        event_definitions = _checks.events(events)

        # The callables' results are checked once here, so that a wrong shape
        # is reported before anything is integrated.
        _checks.residual_result(residual(t0, _read_only(y0), _read_only(yp0)), n)
        if isinstance(jac, _sparse.SparseJacobian):
            jac(t0, _read_only(y0), _read_only(yp0), 1.0)   # raises for a wrong form
        elif jac is not None and sparse_pattern is None:
            _checks.jacobian_result(jac(t0, _read_only(y0), _read_only(yp0), 1.0), n, band)
        for k, (g, _, _) in enumerate(event_definitions):
            _checks.event_result(g(t0, _read_only(y0), _read_only(yp0)), k)

        self._init = _initial.mode(init)
        self._algebraic = algebraic
        self._excluding = bool(exclude_algebraic_from_error_test)
        self._initial = self._initial_values(residual, jac, t0, y0, yp0, init, algebraic,
                                             consistent_yp0, rtol, atol, band,
                                             self._excluding)
        if self._initial is not None and self._initial.success:
            y0, yp0 = self._initial.y, self._initial.yp

        self._n = n
        self._t0 = t0
        self._t_bound = t_bound
        self._first_step = first_step
        self._options = options
        self._residual = residual
        self._jac = jac
        self._core = None
        self._y0, self._yp0 = y0, yp0
        self._event_definitions = event_definitions
        self._events = []
        self._status = None
        self._message = ""
        self._messages = ""
        self._diagnosis = ""
        if t_bound is not None:
            self._start(t_bound)

    @staticmethod
    def _initial_values(residual, jac, t0, y0, yp0, init, algebraic, consistent_yp0, rtol,
                        atol, band, excluding):
        """The consistent initial values that init asks for, or None."""
        init = _initial.mode(init)
        mask = _initial.mask(algebraic, y0.size)
        if mask is not None and init != "algebraic" and not excluding:
            raise ValueError("algebraic is read with init='algebraic' or "
                             "exclude_algebraic_from_error_test only")
        if init is None:
            return None
        if consistent_yp0:
            raise ValueError("init and consistent_yp0 are alternatives: init computes the "
                             "consistent y' itself")
        return _initial.compute(residual, jac, t0, y0, yp0, init, mask, rtol, atol, band)

    def _initial_failed(self):
        """The outcome of a call when the consistent initial values could not
        be computed: nothing is integrated."""
        initial = self._initial
        self._finish(_Refusal(self._t0, initial.message, initial.message,
                              status=Status.INITIAL_YPRIME_FAILED, diagnosis=initial.message))
        return self._status

    def _start(self, target):
        """Creates the C++ integrator once the direction is known."""
        if self._first_step is not None:
            self._options.first_step = math.copysign(self._first_step, target - self._t0)
        self._core = _core.Core(self._residual, self._jac, self._t0, self._y0, self._yp0,
                                self._options)
        if self._event_definitions:
            self._core.set_events([_core.EventDefinition(g, direction, terminal)
                                   for g, direction, terminal in self._event_definitions],
                                  self._time_tolerance, self._sample_spacing)

    def _finish(self, outcome, events=None):
        self._events = [Event(e.t, e.index, e.direction, e.terminal, e.y, e.yp)
                        for e in (outcome.events if events is None else events)]
        self._status = Status(outcome.status)
        self._message = outcome.message.strip()
        self._messages = outcome.messages
        self._diagnosis = outcome.diagnosis
        return self._status

    def advance_to(self, t):
        """Integrate until `t` and interpolate the solution there.

        Parameters
        ----------
        t : float
            The target, ahead of :attr:`t` in the direction of integration.

        Returns
        -------
        Status
            ``TOUT_REACHED`` (:attr:`t` is then `t`), ``TSTOP_REACHED``, or a
            failure (:attr:`t` is the last point reached), ``TOO_MANY_STEPS``
            among them once the call has taken ``max_steps`` steps.
        """
        t = _checks.finite_real(t, "t")
        if self._t_bound is not None and (t - self._t_bound) * (self._t_bound - self._t0) > 0:
            raise ValueError(f"t = {t!r} lies beyond t_bound = {self._t_bound!r}, the end of "
                             f"this integration's interval; create the Integrator with a "
                             f"t_bound that covers it")
        if self._initial is not None and not self._initial.success:
            return self._initial_failed()
        if self._core is None:
            if t == self._t0:
                raise ValueError(f"t = {t} is the initial point: nothing to integrate")
            self._start(t)
        elif t == self._core.t:
            raise ValueError(f"t = {t} is the point already reached")
        status = self._finish(self._core.advance_to(t))
        if status == Status.TOO_MANY_STEPS:
            self._message = too_many_steps_message(
                self._options.max_steps, "in this advance_to call", self.t, t,
                "call advance_to again")
        return status

    def step(self):
        """Take one step towards ``t_bound``.

        Returns
        -------
        Status
            ``STEP_TAKEN`` at the end of the step, ``TOUT_REACHED`` once a
            step reaches ``t_bound`` (the solution is interpolated there),
            ``TSTOP_REACHED``, or a failure; :attr:`t` and :attr:`y` are
            then the last point reached.  When the integrator refuses to go
            on from that point (its values are no longer finite) the status
            is ``ILLEGAL_INPUT`` with the integrator's message.

        Raises
        ------
        RuntimeError
            Without ``t_bound``, or once ``t_bound`` has been reached.

        Notes
        -----
        The step is the C++ layer's ``step_toward(t_bound)``: the step that
        stepping towards ``t_bound`` takes, without letting a distant
        ``t_bound`` set the smallest step size 4u max(|t|, |tout|) (u the
        unit roundoff), which would stop a stiff start such as Robertson's
        over 4e10.  Each call asks the integrator for a point a thousand
        current steps ahead (never beyond ``t_bound`` or ``tstop``), at
        least 16 units of roundoff of |t| away; no step reaches that point
        before ``t_bound``, so the steps, and every number they compute, are
        those of stepping towards ``t_bound`` whenever that succeeds.
        """
        if self._t_bound is None:
            raise RuntimeError("step() needs t_bound, the point to step towards")
        if self._initial is not None and not self._initial.success:
            return self._initial_failed()
        end = self._end()
        if self._core.t == end or self._status == Status.TSTOP_REACHED:
            raise RuntimeError(f"the integration has reached its end, t = {self._core.t}")
        try:
            outcome = self._core.step_toward(end)
        except _core.IllegalInput as refusal:
            # The targets are the C++ layer's own: once steps were taken a
            # refusal concerns the point the integration reached, and is a
            # failure of the integration like any other.
            if not self._core.has_step():
                raise
            return self._refused(str(refusal), [])
        status = self._finish(outcome)
        if status == Status.TOUT_REACHED and end != self._t_bound:
            # tstop comes before t_bound and was the target: it is what the
            # step reached.
            self._status = status = Status.TSTOP_REACHED
            self._message = f"the integration reached tstop = {end:.10g}"
        return status

    def restart(self, t0=None, y0=None, yp0=None, *, t_bound=_KEEP, **options):
        """Start the integration again, as a new problem.

        ``restart()`` starts again from :attr:`t`, :attr:`y` and :attr:`yp`
        as they are, after a change of the problem that the residual sees
        (a parameter that jumps, a switch in the model); ``restart(t0, y0,
        yp0)`` starts from new values, and options given by keyword replace
        those in use for the new start.  The history, the counters and the
        events not yet reported are discarded; the event functions stay.

        Parameters
        ----------
        t0 : float, optional
            The new initial point; :attr:`t` by default.
        y0 : array_like, shape (n,), optional
            The new initial values; :attr:`y` by default.
        yp0 : array_like, shape (n,), optional
            The new initial derivatives: :attr:`yp` by default when `y0` is
            not given, zeros when it is.  They must satisfy G = 0 unless
            ``consistent_yp0`` (or the constructor's ``init``, which
            computes consistent values again at the new start).
        t_bound : float or None, optional
            The new point :meth:`step` steps towards; kept by default.
        **options
            Any of ``rtol``, ``atol``, ``first_step``, ``max_step``,
            ``max_order``, ``tstop``, ``max_steps``, ``nonnegative``,
            ``consistent_yp0``, ``hmin``, ``increment_floor``,
            ``constraints``, ``method`` and the rules of the robust method
            (``order_one_hold``, ``strict_first_correction``,
            ``roundoff_rate``, ``adaptive_increments``,
            ``propagated_error``), as for the constructor; the others are
            kept.  ``jac``, ``band``, ``jac_sparsity`` and the events belong to
            the problem and stay as they are.

        Raises
        ------
        ValueError
            For illegal input, naming the option; nothing has changed then,
            and the integration goes on as if restart had not been called.
        TypeError
            For an option that a restart cannot change.
        """
        unknown = sorted(set(options) - set(_RESTART_OPTIONS))
        if unknown:
            raise TypeError(f"restart() cannot change {', '.join(unknown)}: only "
                            f"{', '.join(_RESTART_OPTIONS)} (create a new Integrator for "
                            f"the others)")
        n = self._n
        # As it is: the C++ restart from t, y, y' with the options in use
        # (with init, the consistent values are computed again first).
        plain = t0 is None and y0 is None and yp0 is None and not options \
            and t_bound is _KEEP and self._init is None
        t0 = self.t if t0 is None else _checks.finite_real(t0, "t0")
        if y0 is None:
            y0 = self.y
            yp0 = self.yp if yp0 is None else _checks.state_vector(yp0, "yp0", n)
        else:
            y0 = _checks.state_vector(y0, "y0", n)
            yp0 = np.zeros(n) if yp0 is None else _checks.state_vector(yp0, "yp0", n)
        if t_bound is _KEEP:
            t_bound = self._t_bound
        elif t_bound is not None:
            t_bound = _checks.finite_real(t_bound, "t_bound")
        if t_bound is not None and t_bound == t0:
            raise ValueError(f"t_bound equals t0 = {t0}: the interval has zero length")
        core_options = _core.CoreOptions(self._options)
        first_step = self._first_step
        for name, value in options.items():
            _RESTART_OPTIONS[name](core_options, value, n)
        if "first_step" in options:
            first_step = _checks.step_size(options["first_step"], "first_step")
        if "rtol" in options or "atol" in options:
            core_options.rtol, core_options.atol = _checks.tolerances(
                options.get("rtol", core_options.rtol), options.get("atol", core_options.atol))
        if core_options.tstop is not None and core_options.tstop == t0:
            raise ValueError(f"tstop equals t0 = {t0}: the integration would end where it "
                             f"starts")
        core_options.first_step = None if first_step is None else math.copysign(
            first_step, self._direction_from(t0, t_bound))
        # Every option checked by the C++ layer, in the names used here,
        # before anything changes.
        _core.check_options(core_options, n, self._jac is not None)
        initial = self._initial
        if self._init is not None:
            initial = self._initial_values(self._residual, self._jac, t0, y0, yp0, self._init,
                                           self._algebraic, core_options.consistent_yp0,
                                           core_options.rtol, core_options.atol,
                                           core_options.band, self._excluding)
            if initial.success:
                y0, yp0 = initial.y, initial.yp
        if self._core is not None:
            if plain:
                self._core.restart()
            else:
                self._core.restart(t0, y0, yp0, core_options)
            y0, yp0 = self._core.y, self._core.yp
        # Accepted: from here on nothing raises.
        self._t0, self._y0, self._yp0 = t0, y0, yp0
        self._t_bound = t_bound
        self._first_step = first_step
        self._options = core_options
        self._initial = initial
        self._events = []
        self._status = None
        self._message = self._messages = self._diagnosis = ""
        if self._core is None and t_bound is not None:
            self._start(t_bound)

    def _direction_from(self, t0, t_bound):
        """The sign of the integration from t0: towards t_bound, or without
        it the direction integrated so far (forwards before any step)."""
        if t_bound is not None:
            return t_bound - t0
        if self._core is not None and self._core.has_step():
            return self._core.statistics().last_step_size
        if self._options.first_step is not None:
            return self._options.first_step
        return 1.0

    def _refused(self, message, events):
        self._finish(_Refusal(self._core.t, message,
                              f"the integrator refused to go on at t = {self._core.t:.10g} "
                              f"from the point it had reached"), events)
        return self._status

    def _end(self):
        """t_bound, or tstop when it comes first.  A tstop behind t0 is
        left to the integrator to refuse (it lies behind every target)."""
        direction = 1.0 if self._t_bound > self._t0 else -1.0
        tstop = self._options.tstop
        if (tstop is not None and (tstop - self._t_bound) * direction < 0
                and (tstop - self._t0) * direction > 0):
            return tstop
        return self._t_bound

    def value_at(self, t):
        """Solution and derivative interpolated at `t` inside the last step.

        The step's polynomial everywhere, also at its end, where it may
        differ from the :attr:`y` and :attr:`yp` the step returned by a few
        roundings (the events are located on these values; a
        :class:`dae.Solution` gives the step's own there).

        Parameters
        ----------
        t : float
            A point of :attr:`last_step`, ends included.

        Returns
        -------
        y, yp : ndarray, shape (n,)

        Raises
        ------
        RuntimeError
            Before the first step.
        ValueError
            For a `t` outside the last step.
        """
        t = _checks.finite_real(t, "t")
        self.last_step
        try:
            return self._core.value_at(t)
        except IndexError as outside:  # std::out_of_range: the C++ layer's interval
            raise ValueError(str(outside).replace("dae::Integrator::value_at: ", "")) from None

    def interpolant(self):
        """The polynomial of the last step (for :class:`dae.Solution`), over
        the interval :meth:`value_at` accepts, with the y and yp returned
        at the step's end when the call returned there (given at its end bit
        for bit); RuntimeError before the first step."""
        self.last_step
        return self._core.interpolant()

    @property
    def last_step(self):
        """(float, float): the interval of the last step, in the direction of
        integration; RuntimeError before the first step."""
        if self._core is None or not self._core.has_step():
            raise RuntimeError("no step has been taken yet")
        return self._core.last_step()

    @property
    def initial_values(self):
        """InitialValues or None: the consistent initial values computed for
        ``init``, with their counters and, after a failure, the diagnosis;
        None without ``init``."""
        return self._initial

    @property
    def t(self):
        """float: the point reached by the last call."""
        return self._t0 if self._core is None else self._core.t

    @property
    def y(self):
        """ndarray, shape (n,): the solution at :attr:`t` (a copy)."""
        return self._y0.copy() if self._core is None else self._core.y

    @property
    def yp(self):
        """ndarray, shape (n,): the derivative at :attr:`t` (a copy)."""
        return self._yp0.copy() if self._core is None else self._core.yp

    @property
    def status(self):
        """Status or None: the outcome of the last call."""
        return self._status

    @property
    def events(self):
        """list of Event: the events located by the last call, in time order."""
        return list(self._events)

    @property
    def diagnosis(self):
        """str: after a failure in a step or in the consistent initial
        derivative, what went wrong: the zero pivot of a singular matrix,
        the unknowns whose difference increments were lost, the components
        with the largest weighted error estimates or Newton updates
        (0-based indices, ``y[i]``); empty otherwise."""
        return self._diagnosis

    @property
    def message(self):
        """str: the outcome of the last call in words, with its values
        (where it stopped, the step size of a failing step) and, after a
        failure, the :attr:`diagnosis`."""
        return self._message

    @property
    def messages(self):
        """str: the integrator's own message lines of the last call (its
        catalogue of texts with their values), empty when it wrote none."""
        return self._messages

    @property
    def stats(self):
        """Statistics: the counters since the start."""
        if self._core is None:
            return Statistics(0, 0, 0, 0, 0, 0, 0.0)
        s = self._core.statistics()
        return Statistics(nsteps=s.steps, nres=s.residual_evaluations,
                          njac=s.jacobian_evaluations, netf=s.error_test_failures,
                          ncfn=s.convergence_failures, order=s.last_order,
                          step_size=s.last_step_size, linear_iterations=s.linear_iterations,
                          jv_evaluations=s.jv_evaluations,
                          preconditioner_setups=s.preconditioner_setups,
                          preconditioner_solves=s.preconditioner_solves,
                          linear_convergence_failures=s.linear_convergence_failures)

    @property
    def event_count(self):
        """int: the number of event functions."""
        return len(self._event_definitions)

    @property
    def n(self):
        """int: the number of equations."""
        return self._n


def too_many_steps_message(limit, where, t, target, remedy):
    """The text of a step limit reached: the limit, where the integration
    stopped, and how to raise it."""
    remedy = f"{remedy}, or pass" if remedy else "pass"
    return (f"The step limit max_steps = {limit} was reached {where} at t = {t!r}, "
            f"before t = {target!r}.  To go on, {remedy} a larger max_steps=... "
            f"(max_steps=None for no limit).")


def _set_bool(name):
    def set_option(options, value, n):
        setattr(options, name, bool(value))
    return set_option


def _set_converted(name, convert):
    def set_option(options, value, n):
        setattr(options, name, convert(value))
    return set_option


def _set_hmin(options, value, n):
    options.hmin_rule, options.hmin = _checks.hmin(value)


def _set_tstop(options, value, n):
    options.tstop = None if value is None else _checks.real(value, "tstop")


def _set_constraints(options, value, n):
    options.constraints = _initial.constraints(value, n)


def _set_by_restart(options, value, n):
    """rtol, atol (converted together) and first_step (signed by the
    direction): restart sets them itself."""


# What restart may change, and how each value is converted into the
# CoreOptions; the C++ layer checks the values.
_RESTART_OPTIONS = {
    "rtol": _set_by_restart,
    "atol": _set_by_restart,
    "first_step": _set_by_restart,
    "max_step": _set_converted("max_step", lambda v: _checks.step_size(v, "max_step")),
    "max_order": _set_converted("max_order", _checks.max_order),
    "tstop": _set_tstop,
    "max_steps": _set_converted("max_steps", _checks.max_steps),
    "nonnegative": _set_bool("nonnegative"),
    "consistent_yp0": _set_bool("consistent_yp0"),
    "hmin": _set_hmin,
    "increment_floor": _set_bool("increment_floor"),
    "constraints": _set_constraints,
    "method": _set_converted("method", _checks.method),
    "order_one_hold": _set_bool("order_one_hold"),
    "strict_first_correction": _set_bool("strict_first_correction"),
    "roundoff_rate": _set_bool("roundoff_rate"),
    "adaptive_increments": _set_bool("adaptive_increments"),
    "propagated_error": _set_bool("propagated_error"),
}


@dataclasses.dataclass(frozen=True)
class _Refusal:
    """A call the integrator refused, as the outcome of a failed call."""

    t: float
    messages: str
    message: str = ""
    status: int = Status.ILLEGAL_INPUT
    events: tuple = ()
    diagnosis: str = ""


def _read_only(values):
    view = values.view()
    view.setflags(write=False)
    return view
