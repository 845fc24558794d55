"""dae.solve_ensemble: one problem solved for many parameter sets or initial
values, on threads, on processes, or on a Dask cluster."""

import concurrent.futures
import copy
import dataclasses
import inspect
import math
import os
import pickle
import sys
import traceback

import numpy as np

from . import _checks, _compiled, _core, _drive, _solve
from ._integrator import DEFAULT_MAX_STEPS, Event, Integrator, Statistics
from ._solution import Solution
from ._solve import solve
from ._status import Status

# The keywords of dae.solve that every member shares.
_SOLVE_OPTIONS = frozenset(name for name, p in inspect.signature(solve).parameters.items()
                           if p.kind is inspect.Parameter.KEYWORD_ONLY) - {"args"}


@dataclasses.dataclass
class EnsembleResult:
    """What :func:`solve_ensemble` returns: one entry per member, in member
    order.

    Attributes
    ----------
    results : list of SolveResult or None
        Member k's :class:`SolveResult` (which may itself report a failure of
        the integration, ``success`` False), or None when the member raised.
    errors : list of BaseException or None
        What member k raised (illegal input, an exception of the residual, a
        worker that died), or None.
    tracebacks : list of str
        The formatted traceback of each error, from the process that ran the
        member; "" where there is none.
    """

    results: list
    errors: list
    tracebacks: list

    def __len__(self):
        return len(self.results)

    def __getitem__(self, k):
        return self.results[k]

    @property
    def success(self):
        """ndarray of bool: which members returned a successful result."""
        return np.array([r is not None and bool(r.success) for r in self.results], dtype=bool)

    @property
    def failed(self):
        """list of int: the members that raised or whose integration failed."""
        return [k for k, ok in enumerate(self.success) if not ok]

    def failure(self, k):
        """str: why member k failed, in words; "" when it succeeded."""
        if self.errors[k] is not None:
            e = self.errors[k]
            return f"raised {type(e).__name__}: {e}"
        r = self.results[k]
        return "" if r.success else f"{r.status.name}: {r.message.strip()}"

    def __repr__(self):
        return (f"EnsembleResult({len(self)} members, {int(self.success.sum())} succeeded, "
                f"failed: {self.failed[:10]}{' ...' if len(self.failed) > 10 else ''})")


@dataclasses.dataclass(frozen=True)
class _Problem:
    """What every member shares: sent once per task to a worker."""

    residual: object
    t_span: tuple
    options: dict


@dataclasses.dataclass(frozen=True)
class _Member:
    index: int
    y0: np.ndarray
    yp0: object
    args: tuple


def _solve_member(problem, member):
    """(index, result, error, traceback) of one member, never raising."""
    try:
        result = solve(problem.residual, problem.t_span, member.y0, member.yp0,
                       args=member.args, **problem.options)
        return member.index, result, None, ""
    except Exception as error:    # noqa: BLE001 -- reported per member
        return member.index, None, error, traceback.format_exc()


def _solve_members(problem, members):
    """The members of one task, in order."""
    return [_solve_member(problem, m) for m in members]


def solve_ensemble(residual, t_span, y0, yp0=None, *, parameters=None, backend="threads",
                   workers=None, chunk_size=None, progress=None, **options):
    """Solve one problem for many parameter sets or initial values.

    Member k is ``dae.solve(residual, t_span, y0[k], yp0[k], args=args[k],
    **options)``: every member gets the same options, and the results (each
    bit for bit what that call gives) come back in member order whatever
    the back-end and the number of workers.

    Parameters
    ----------
    residual : callable or compiled function
        As for :func:`dae.solve`, called as ``residual(t, y, yp, *args)``
        with the member's args; a compiled function (numba cfunc, ctypes
        pointer, scipy.LowLevelCallable) gets them as its user data.
    t_span : (float, float)
        The interval, the same for every member.
    y0, yp0 : array_like, shape (n,) or (m, n)
        Initial values and derivatives: one row for all members, or one row
        per member.  ``yp0`` is zeros by default.
    parameters : sequence, optional
        One entry per member: its ``args``, a tuple, or any other value p,
        taken as ``args = (p,)`` (so the rows of an (m, k) array are passed
        as arrays of k values).  Without it every member gets no args and
        the members differ by their ``y0`` or ``yp0`` rows.
    backend : "threads", "processes", "dask", distributed.Client or Executor
        Where the members run.  ``"threads"``: a thread pool in this
        process; members with compiled callables are set up, integrated
        and collected in C++ without the interpreter lock and scale with the
        cores, members with Python callables share the lock (little faster
        than one thread).
        ``"processes"``: a pool of ``workers`` processes (spawned), for
        Python callables; the residual, its Jacobian, event functions and
        parameters must be picklable (functions defined at module level).
        A ``distributed.Client`` (Dask): the members run on its cluster,
        in tasks of ``chunk_size`` members; ``"dask"`` is the current
        client (``distributed.get_client()``).  Any
        :class:`concurrent.futures.Executor` is used as given.
    workers : int, optional
        Threads or processes; ``os.cpu_count()`` by default.  Not used with
        a Client or an Executor.
    chunk_size : int, optional
        Members per task.  By default 32 per thread on threads with
        compiled callables (a task's members run in C++ at once), 1 on
        threads with Python callables, and on processes and clusters about a
        quarter of an even share per worker, so that tasks are few enough to
        cost nothing and many enough to balance the load.
    progress : callable or True, optional
        ``progress(done, total)`` is called in the calling thread after each
        task has finished, with the number of members done; True draws a
        progress bar on standard error.
    **options
        Any keyword of :func:`dae.solve` (``rtol``, ``atol``, ``jac``,
        ``band``, ``t_eval``, ``events``, ...), the same for every member.

    Returns
    -------
    EnsembleResult
        ``results[k]`` the :class:`SolveResult` of member k, or None when it
        raised; ``errors[k]`` what it raised.  A member that fails, by a
        failed integration or an exception, never stops the others.

    Raises
    ------
    TypeError
        For an unknown option, a problem that cannot be sent to processes,
        or a backend of no known kind.
    ValueError
        For rows of y0, yp0 and parameters that do not agree in number.
    ImportError
        When the backend needs a package that is not installed.

    Examples
    --------
    >>> import numpy as np, dae
    >>> def decay(t, y, yp, rate):
    ...     return yp + rate * y
    >>> rates = [0.5, 1.0, 2.0]
    >>> ens = dae.solve_ensemble(decay, (0.0, 1.0), [1.0], parameters=rates,
    ...                          yp0=[[-r] for r in rates], rtol=1e-8, atol=1e-10)
    >>> [round(float(r.y[0, -1]), 6) for r in ens.results]
    [0.606531, 0.367879, 0.135335]
    """
    unknown = set(options) - _SOLVE_OPTIONS
    if unknown:
        raise TypeError(f"solve_ensemble: unknown option(s) {sorted(unknown)}; the options "
                        f"are those of dae.solve")
    members = _members(y0, yp0, parameters)
    problem = _Problem(residual, tuple(t_span), dict(options))
    report = _progress_bar if progress is True else progress
    if report is not None and not callable(report):
        raise TypeError("progress must be a callable progress(done, total) or True")

    runner = _runner(backend, workers, residual)
    size = chunk_size or runner.default_chunk(len(members))
    if not isinstance(size, int) or size < 1:
        raise ValueError(f"chunk_size must be a positive integer, got {chunk_size!r}")
    chunks = [members[k:k + size] for k in range(0, len(members), size)]
    if runner.needs_pickle:
        _check_picklable(problem, members)

    results = [None] * len(members)
    errors = [None] * len(members)
    tracebacks = [""] * len(members)
    done = 0
    for chunk, outcome in runner.run(problem, chunks):
        if isinstance(outcome, BaseException):
            # The task itself failed (a worker died, the problem could not be
            # unpickled there): every member of it has that error.
            text = "".join(traceback.format_exception(outcome))
            outcome = [(m.index, None, outcome, text) for m in chunk]
        for index, result, error, text in outcome:
            results[index], errors[index], tracebacks[index] = result, error, text
        done += len(chunk)
        if report is not None:
            report(done, len(members))
    return EnsembleResult(results, errors, tracebacks)


# ---- the members -------------------------------------------------------------

def _rows(values, name):
    """(array, per_member): one row for all, or one row per member."""
    array = np.asarray(values, dtype=float) if values is not None else None
    if array is None or array.ndim <= 1:
        return array, False
    if array.ndim != 2:
        raise ValueError(f"{name} must have shape (n,) or (m, n), got {array.shape}")
    return array, True


def _members(y0, yp0, parameters):
    y0, y0_rows = _rows(y0, "y0")
    yp0, yp0_rows = _rows(yp0, "yp0")
    counts = {}
    if y0_rows:
        counts["y0"] = y0.shape[0]
    if yp0_rows:
        counts["yp0"] = yp0.shape[0]
    if parameters is not None:
        parameters = list(parameters)
        counts["parameters"] = len(parameters)
    if not counts:
        raise ValueError("an ensemble needs parameters, or y0 or yp0 with one row per member")
    if len(set(counts.values())) > 1:
        raise ValueError("the members do not agree in number: " +
                         ", ".join(f"{k} {v}" for k, v in counts.items()))
    m = next(iter(counts.values()))
    members = []
    for k in range(m):
        args = () if parameters is None else parameters[k]
        if not isinstance(args, tuple):
            args = (args,)
        members.append(_Member(k, y0[k] if y0_rows else y0,
                               yp0[k] if yp0_rows else yp0, args))
    return members


def _check_picklable(problem, members):
    try:
        pickle.dumps((problem, members[:1]))
    except Exception as error:
        raise TypeError(
            "backend='processes' sends the problem to other processes, so the residual, "
            "jac, event functions and parameters must be picklable: functions defined at "
            "the top level of a module, not lambdas, closures or compiled functions (use "
            "backend='threads' for compiled callables).  Pickling failed with: "
            f"{type(error).__name__}: {error}") from error


# ---- the back-ends -------------------------------------------------------------

class _CompiledBatch:
    """Threads for compiled callables.  The options are checked once, on a
    template dae.Integrator (built for the first member with a copy of its
    user data, and never integrated); then each task's members are set up,
    integrated and collected in C++ (dae::solve_ensemble) with the
    interpreter lock released once for the whole task, and their results
    are built here in one pass.  Member k's calls and steps are those
    dae.solve makes for it alone; a member that anything refuses or throws
    for is solved again by dae.solve itself, which reports it as it would
    alone.  One task runs (on a helper thread, in C++) while the results of
    the last are built."""

    needs_pickle = False

    def __init__(self, workers):
        self.workers = workers

    def default_chunk(self, m):
        return max(1, min(m, 32 * self.workers))

    def run(self, problem, chunks):
        control = _core.EnsembleControl()
        plan = None
        with concurrent.futures.ThreadPoolExecutor(1) as loops:
            try:
                running = None
                for chunk in chunks:
                    done = []
                    if plan is None:
                        plan = _Plan.make(problem, chunk, done)
                    if plan is _NO_PLAN:
                        taken = {d[0] for d in done}
                        done.extend(_solve_member(problem, m) for m in chunk
                                    if m.index not in taken)
                        future, fast = None, []
                    else:
                        fast, inputs = plan.set_up(problem, chunk, done)
                        future = loops.submit(plan.launch, inputs, self.workers, control)
                    if running is not None:
                        yield self._results(problem, plan, *running)
                    running = (chunk, done, fast, future)
                if running is not None:
                    yield self._results(problem, plan, *running)
            except BaseException:
                # KeyboardInterrupt while waiting, or the ensemble abandoned:
                # the members running stop before their next step.
                control.cancel()
                raise

    @staticmethod
    def _results(problem, plan, chunk, done, fast, future):
        if future is not None:
            for member, outcome in zip(fast, _wait_for(future)):
                if outcome is None:
                    # Refused or thrown in C++: alone, dae.solve reports it.
                    done.append(_solve_member(problem, member))
                else:
                    done.append((member.index, plan.result(outcome), None, ""))
        return chunk, done


def _wait_for(future):
    """future.result(), waited for in short spans: between them the
    interpreter handles a signal (Ctrl-C) even where a blocked wait would
    not see it."""
    while True:
        try:
            return future.result(timeout=0.05)
        except concurrent.futures.TimeoutError:
            continue


class _Finished:
    """What _solve._result reads of a finished dae.Integrator, for a member
    whose loop ran in C++."""

    initial_values = None

    def __init__(self, n, outcome, event_count):
        self.n = n
        self.event_count = event_count
        self.status = Status(outcome.status)
        self.message = outcome.message.strip()
        self.messages = outcome.messages
        self.diagnosis = outcome.diagnosis
        self.t = outcome.t_reached
        s = outcome.statistics
        self.stats = Statistics(nsteps=s.steps, nres=s.residual_evaluations,
                                njac=s.jacobian_evaluations, netf=s.error_test_failures,
                                ncfn=s.convergence_failures, order=s.last_order,
                                step_size=s.last_step_size)


# No template could be built, or the members need Python in their loop:
# each member is its own dae.solve.
_NO_PLAN = object()

# The keywords of dae.solve that dae.Integrator does not take.
_SOLVE_ONLY = ("t_eval", "dense_output")


class _Plan:
    """What every member of a compiled ensemble shares, checked once."""

    @staticmethod
    def make(problem, chunk, done):
        """The plan from a template built for one of the chunk's first
        members; a member that cannot be one is solved alone (into done).
        _NO_PLAN when there is none."""
        options = {k: v for k, v in problem.options.items() if k not in _SOLVE_ONLY}
        try:
            t0, t_end = _checks.t_span(problem.t_span)
            points = _checks.t_eval(problem.options.get("t_eval"), t0, t_end)
            limit = _checks.max_steps(options.get("max_steps", DEFAULT_MAX_STEPS))
        except Exception:      # noqa: BLE001 -- every member's dae.solve raises it
            return _NO_PLAN
        for member in chunk[:3]:
            try:
                template = Integrator(problem.residual, t0, member.y0, member.yp0,
                                      t_bound=t_end, args=copy.deepcopy(member.args), **options)
            except Exception:  # noqa: BLE001 -- this member's dae.solve raises it
                done.append(_solve_member(problem, member))
                continue
            if not _drive.all_compiled(template) or template.initial_values is not None:
                return _NO_PLAN
            return _Plan(problem, template, t0, t_end, points, limit)
        return _NO_PLAN

    def __init__(self, problem, template, t0, t_end, points, limit):
        options = problem.options
        self.n = template.n
        self.t_end = t_end
        self.points = points
        self.limit = limit
        self.events = options.get("events")
        self.dense = bool(options.get("dense_output", False))
        self.request = _drive.request(template, points, limit)
        self.request.dense = self.dense
        self.options = template._options
        self.time_tolerance = template._time_tolerance
        self.sample_spacing = template._sample_spacing
        definitions = template._event_definitions
        self.event_count = len(definitions)
        self.event_definitions = [_core.EventDefinition(g, direction, terminal)
                            for g, direction, terminal in definitions]
        # A CompiledFunction given as such keeps its own user data.
        given = self.events
        given = [] if given is None else (
            [given] if callable(given) or _compiled.is_compiled(given) else list(given))
        self.events_as_such = [isinstance(g, _core.CompiledFunction) for g in given]
        self.residual = template._residual
        self.residual_as_such = isinstance(problem.residual, _core.CompiledFunction)
        self.jac = template._jac
        self.jac_as_such = isinstance(options.get("jac"), _core.CompiledFunction)

    def set_up(self, problem, chunk, done):
        """(members, inputs): the chunk's members for C++ and what it needs
        of them; the others are solved alone (into done)."""
        taken = {d[0] for d in done}
        fast, y0, yp0, reals, ints = [], [], [], [], []
        zeros = np.zeros(self.n)
        for member in chunk:
            if member.index in taken:
                continue
            try:
                r, i = _compiled.user_data(member.args)
                y = np.asarray(member.y0, dtype=float)
                yp = zeros if member.yp0 is None else np.asarray(member.yp0, dtype=float)
                usable = y.shape == (self.n,) == yp.shape and np.isfinite(y).all() and \
                    np.isfinite(yp).all()
            except Exception:  # noqa: BLE001 -- as dae.solve reports it
                usable = False
            if not usable:
                done.append(_solve_member(problem, member))
                continue
            fast.append(member)
            y0.append(y)
            yp0.append(yp)
            reals.append(r)
            ints.append(i)
        shape = (len(fast), self.n)
        inputs = (np.array(y0, dtype=float).reshape(shape),
                  np.array(yp0, dtype=float).reshape(shape), reals, ints)
        return fast, inputs

    def launch(self, inputs, workers, control):
        y0, yp0, reals, ints = inputs
        return _core.run_compiled_members(
            self.residual, self.residual_as_such, self.jac, self.jac_as_such,
            self.event_definitions, self.events_as_such, self.time_tolerance, self.sample_spacing,
            self.options, self.request, y0, yp0, reals, ints, workers, control)

    def result(self, outcome):
        """Member's SolveResult, as dae.solve builds it."""
        found = [Event(e.t, e.index, e.direction, e.terminal, e.y, e.yp) for e in outcome.events]
        sol = None
        if self.dense:
            sol = Solution(self.n)
            sol._steps = outcome.solution
        return _solve._result(_Finished(self.n, outcome, self.event_count), self.events,
                              self.points, self.t_end, self.limit, found, outcome.t, outcome.y,
                              outcome.yp, sol)


class _Executor:
    """A concurrent.futures.Executor, made here or given."""

    def __init__(self, make, workers, needs_pickle, per_worker_chunks):
        self.make = make
        self.workers = workers
        self.needs_pickle = needs_pickle
        self.per_worker_chunks = per_worker_chunks

    def default_chunk(self, m):
        if not self.per_worker_chunks:
            return 1
        return max(1, m // (4 * self.workers))

    def run(self, problem, chunks):
        executor, owned = self.make()
        try:
            futures = {executor.submit(_solve_members, problem, chunk): chunk for chunk in chunks}
            for future in concurrent.futures.as_completed(futures):
                try:
                    outcome = future.result()
                except BaseException as error:    # noqa: BLE001 -- the task's members failed
                    outcome = error
                yield futures[future], outcome
        finally:
            if owned:
                executor.shutdown(wait=True, cancel_futures=True)


class _Dask:
    """A distributed.Client: tasks on its cluster."""

    needs_pickle = False   # Dask pickles (with cloudpickle) and reports failures itself

    def __init__(self, client):
        self.client = client

    def default_chunk(self, m):
        workers = max(1, sum(self.client.nthreads().values()))
        return max(1, m // (4 * workers))

    def run(self, problem, chunks):
        import distributed
        # Sent once to every worker, under a key of this call alone (the
        # same data scattered again would share the key of an earlier call,
        # whose release would cancel this call's tasks).
        problem_future = self.client.scatter(problem, broadcast=True, hash=False)
        futures = {}
        for chunk in chunks:
            future = self.client.submit(_solve_members, problem_future, chunk, pure=False)
            futures[future.key] = (future, chunk)
        for future in distributed.as_completed([f for f, _ in futures.values()]):
            chunk = futures[future.key][1]
            try:
                outcome = future.result()
            except BaseException as error:    # noqa: BLE001 -- the task's members failed
                outcome = error
            yield chunk, outcome


def _current_client():
    """The Dask client of this process, for backend="dask"."""
    try:
        import distributed
    except ImportError:
        raise ImportError("backend='dask' needs the package distributed (Debian: "
                          "python3-distributed; scripts/install-deps installs it)") from None
    try:
        return distributed.get_client()
    except ValueError:
        raise ValueError("backend='dask' runs on the current Dask client, and there is none: "
                         "create one (distributed.Client(...)) or pass it as backend") from None


def _is_dask_client(backend):
    return any(c.__module__.startswith("distributed") and c.__name__ == "Client"
               for c in type(backend).__mro__)


def _runner(backend, workers, residual):
    if workers is not None and (not isinstance(workers, int) or workers < 1):
        raise ValueError(f"workers must be a positive integer, got {workers!r}")
    count = workers or os.cpu_count() or 1
    if isinstance(backend, str):
        if backend == "threads" and _compiled.is_compiled(residual):
            return _CompiledBatch(count)
        if backend == "threads":
            return _Executor(lambda: (concurrent.futures.ThreadPoolExecutor(count), True),
                             count, False, False)
        if backend == "processes":
            import multiprocessing

            def make():
                context = multiprocessing.get_context("spawn")
                return concurrent.futures.ProcessPoolExecutor(count, mp_context=context), True
            return _Executor(make, count, True, True)
        if backend == "dask":
            return _Dask(_current_client())
        raise ValueError(f"backend must be 'threads', 'processes', 'dask', a distributed.Client "
                         f"or an Executor, got {backend!r}")
    if _is_dask_client(backend):
        return _Dask(backend)
    if isinstance(backend, concurrent.futures.Executor):
        needs_pickle = isinstance(backend, concurrent.futures.ProcessPoolExecutor)
        shared = getattr(backend, "_max_workers", count)
        return _Executor(lambda: (backend, False), shared, needs_pickle, needs_pickle)
    raise TypeError(f"backend must be 'threads', 'processes', a distributed.Client "
                    f"(pip/apt: python3-distributed) or a concurrent.futures.Executor, got "
                    f"{type(backend).__name__}")


def _progress_bar(done, total):
    width = 40
    filled = math.floor(width * done / total) if total else width
    sys.stderr.write(f"\r[{'#' * filled}{'.' * (width - filled)}] {done}/{total}")
    if done == total:
        sys.stderr.write("\n")
    sys.stderr.flush()
