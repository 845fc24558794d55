"""The options of dae.solve and dae.Integrator, described once.

Both docstrings are built from this table (their ``Parameters`` sections
list the entries below in this order), and docs/python.md refers to it.
Each entry is (name, type, description); the description says how the
option acts in both, and where they differ it says so.  What values are
legal is checked by the C++ layer (dae::Options::problems), which names
these options in its messages.
"""

import textwrap

OPTIONS = [
    ("rtol, atol", "float or array_like, shape (n,)",
     "Relative and absolute tolerances, >= 0 and not all zero: the error "
     "weight of component i is ``rtol[i] * |y[i]| + atol[i]``, which must "
     "stay > 0.  Default 1e-6 each."),
    ("jac", "callable, optional",
     "``jac(t, y, yp, cj)`` returns dG/dy + cj * dG/dy' as a dense array of "
     "shape (n, n), or with ``band`` in band storage of shape "
     "(ml + mu + 1, n) where element [mu + i - j, j] holds entry (i, j) (the "
     "layout of :func:`scipy.linalg.solve_banded`).  By default the matrix "
     "is formed by finite differences of the residual."),
    ("band", "(int, int), optional",
     "Lower and upper bandwidths (ml, mu), each 0 to n - 1, of the iteration "
     "matrix: entry (i, j) is zero unless -mu <= i - j <= ml.  A banded "
     "matrix costs O(n (ml + mu)) per factorisation instead of O(n^3)."),
    ("jac_sparsity", "scipy.sparse matrix or array_like, shape (n, n), optional",
     "The sparse route (docs/sparse.md), as in :func:`scipy.integrate.solve_ivp`: "
     "the positions of the entries of dG/dy and dG/dy' together that may be "
     "non-zero (the stored entries of a sparse matrix, the non-zero elements "
     "of an array); the diagonal is added.  The iteration matrix is stored on "
     "the pattern and factored by a sparse direct solver (KLU), formed by "
     "differences over a colouring of the columns (one residual per group of "
     "columns that share no row) or by ``jac``, which then returns a "
     "scipy.sparse matrix with no entries outside the pattern, a dense "
     "(n, n) array, or the values of the pattern in CSC order (that of "
     "``scipy.sparse.csc_matrix(jac_sparsity)``, with or without the "
     "diagonal added).  A compiled ``jac`` stores the values of the pattern "
     "with its diagonal, in CSC order.  Not with ``band`` or ``init``."),
    ("events", "callable or iterable of callable, optional",
     "Event functions ``g(t, y, yp)`` returning a float, as in "
     ":func:`scipy.integrate.solve_ivp`: their zeros are located on each "
     "step's interpolating polynomial (no extra residual evaluations, the "
     "steps unchanged).  An attribute ``terminal = True`` ends the "
     "integration (``dae.solve``) or the call (``Integrator.advance_to``, "
     "``step``) at its first zero, with status ``TERMINAL_EVENT``; "
     "``direction`` > 0 reports only zeros where g rises, < 0 only where it "
     "falls, 0 (default) both.  Values at ``t0`` are never events."),
    ("time_tolerance", "float, optional",
     "Added to the tolerance 4 u max(|t|, |h|) (u the unit roundoff, h the "
     "step size) to which events are located; >= 0, default 0."),
    ("sample_spacing", "float, optional",
     "0 (default): an event function is compared at the ends of each step "
     "only, so two zeros within one step are not seen.  > 0: it is also "
     "compared at equally spaced points no further apart than this."),
    ("nonnegative", "bool",
     "Keep every component of y >= 0."),
    ("consistent_yp0", "bool",
     "Treat ``yp0`` as a guess: the integrator first takes one small "
     "backward Euler step from ``t0`` and goes on from the consistent values "
     "found at its end (the algebraic components of ``y0`` must already be "
     "consistent to within the tolerances).  The first step's polynomial "
     "covers that step too "
     "(``value_at``, ``t_eval`` and ``sol`` there); ``dae.solve``'s first "
     "column still holds ``y0`` and ``yp0`` as given."),
    ("init", 'None, "algebraic" or "derivative", optional',
     "Compute consistent initial values at ``t0`` before integrating (see "
     ":func:`dae.consistent_initial_values` and docs/initial-conditions.md): "
     '``"algebraic"`` computes the algebraic components of y and y\' of the '
     "differential ones, given the differential components of ``y0``; "
     '``"derivative"`` computes y, given ``yp0``.  The integration starts '
     "from them (``dae.solve``: the result's first column, "
     "``y0_consistent`` and ``yp0_consistent``; ``Integrator``: "
     ":attr:`initial_values`).  When they cannot be computed the integration "
     "(or the first ``advance_to`` or ``step``) fails with "
     "``INITIAL_YPRIME_FAILED`` and the diagnosis in ``message``.  Not with "
     "``consistent_yp0``."),
    ("algebraic", "array_like of bool, shape (n,), optional",
     'With ``init="algebraic"``: True for the algebraic components.  By '
     "default they are derived from the columns of dG/dy' that are zero at "
     "(t0, y0, yp0)."),
    ("first_step", "float, optional",
     "Size of the first step, a magnitude (> 0; its sign follows the "
     "integration).  Chosen by the integrator by default."),
    ("max_step", "float, optional",
     "Bound on the step size (> 0); none by default."),
    ("max_order", "int",
     "Highest BDF order, 1 to 5 (default 5)."),
    ("tstop", "float, optional",
     "A point the integration never steps past, finite and other than "
     "``t0``.  Inside the interval the integration ends there, successfully "
     "(``dae.solve`` with ``t_eval``: the points beyond it are not computed "
     "and ``message`` counts them)."),
    ("max_steps", "int or None, optional",
     "The most steps of one ``dae.solve``, or of one "
     "``Integrator.advance_to`` call (``step`` takes one step), 100000 by "
     "default; at least 1, or None for no limit.  Reaching it is a failure "
     "with status ``TOO_MANY_STEPS`` and a message naming the limit; what "
     "was computed is kept (an Integrator goes on from there when called "
     "again)."),
    ("args", "tuple, optional",
     "Extra arguments passed after their own to the residual, ``jac`` and "
     "every event function, as in :func:`scipy.integrate.solve_ivp`: "
     "``residual(t, y, yp, *args)``, ``jac(t, y, yp, cj, *args)``, "
     "``g(t, y, yp, *args)``.  The residual, ``jac`` and event functions "
     "may also be compiled C functions (a ``numba.cfunc`` with "
     "``dae.RESIDUAL_SIGNATURE``, ...; a ctypes function pointer; a "
     "``scipy.LowLevelCallable``), which then get ``args = (reals,)`` or "
     "``(reals, ints)`` as their float64 and int32 user data, and run "
     "without the interpreter lock (docs/python.md, \"Compiled callables "
     "and ensembles\")."),
    ("increment_floor", "bool, optional",
     "An extension, off by default: when the iteration matrix is formed by "
     "differences, the increment of y[i] is at least its error weight, so "
     "that a component that is 0 is not perturbed by a change too small to "
     "register (results then differ from the integrator's own algorithm; "
     "see docs/extensions.md)."),
    ("hmin", 'None, "current_t" or float, optional',
     "An extension: the step size below which a failing step gives up.  "
     "None (default) is the integrator's 4 u max(|t|, |tout|); "
     '``"current_t"`` is 4 u |t|, so that a long integration may start with '
     "steps as small as it needs; a positive float is used as given."),
    ("constraints", "array_like of int, shape (n,), optional",
     "An extension, off by default: a sign constraint per component, 0 "
     "none, 1 ``y[i] >= 0``, 2 ``y[i] > 0``, -1 ``y[i] <= 0``, -2 "
     "``y[i] < 0``, enforced on every step as ``nonnegative`` is (a small "
     "violation of >= or <= is projected onto the bound, a larger one makes "
     "the step retry smaller; a step that puts a strictly constrained "
     "component on its bound or beyond is retried smaller)."),
    ("exclude_algebraic_from_error_test", "bool, optional",
     "An extension, off by default: leave the components marked in "
     "``algebraic`` (which must then be given) out of the local error test."),
    ("method", '"classic" or "robust", optional',
     '``"classic"`` (default) is the integrator\'s own algorithm with the '
     'extensions given here; ``"robust"`` adds the rules of the robust preset '
     "(docs/extensions.md)."),
    ("order_one_hold, strict_first_correction, roundoff_rate, adaptive_increments, "
     "propagated_error", "bool, optional",
     "The rules of the robust method one by one, each off by default "
     "(docs/extensions.md)."),
    ("krylov", "bool, optional",
     "Solve the Newton iteration's linear systems by restarted GMRES instead "
     "of a factorised iteration matrix (False by default): products J v by "
     "residual differences (or ``jtimes``), no matrix formed or stored, "
     "memory O(n ``krylov_dim``).  For large systems whose matrix would not "
     "fit or factor cheaply; it needs a preconditioner to be fast "
     "(docs/large-systems.md).  Not with ``band``; ``jac`` is not used."),
    ("krylov_dim, krylov_restarts", "int, optional",
     "With ``krylov``: the largest Krylov dimension of one GMRES cycle (>= "
     "1, default 5) and the restarts after the first (>= 0, default 5)."),
    ("preconditioning", '"left", "right" or "none", optional',
     "With ``krylov``: the side the preconditioner is applied on (default "
     '``"left"``); without one, nothing is preconditioned.'),
    ("psetup, psolve", "callable, optional",
     "With ``krylov``: a preconditioner P ~ J = dG/dy + cj dG/dy'.  "
     "``psetup(t, y, yp, cj)`` prepares it where a direct solver would form "
     "its matrix and returns None or 0 (ready), a positive int (retry with a "
     "smaller step) or a negative one (it cannot go on: status "
     "``PRECONDITIONER_FAILED``); ``psolve(r)`` returns z = P^-1 r, shape "
     "(n,), or None to ask for a smaller step.  Both get ``args``; an "
     "exception ends the integration and propagates."),
    ("jtimes", "callable, optional",
     "With ``krylov``: ``jtimes(t, y, yp, v, cj)`` returns J v, shape (n,), "
     "instead of a residual difference."),
    ("preconditioner", "tuple, optional",
     "With ``krylov``, a built-in preconditioner instead of ``psolve``: "
     "``('block', size)``, the diagonal blocks of J of ``size`` unknowns "
     "each by residual differences, or ``('band', ml, mu)``, a band of J by "
     "residual differences; each factorised when ``psetup`` would run."),
]


def parameters(indent="    "):
    """The table as numpydoc parameter entries."""
    lines = []
    for name, kind, text in OPTIONS:
        lines.append(f"{indent}{name} : {kind}")
        lines.extend(textwrap.wrap(text, 79, initial_indent=indent + "    ", break_on_hyphens=False,
                                   subsequent_indent=indent + "    "))
    return "\n".join(lines) + "\n"


def insert_into(function_or_class):
    """Replaces the line ``{options}`` of a docstring by the table."""
    doc = function_or_class.__doc__
    if doc is not None:
        marker = next(line for line in doc.splitlines() if line.strip() == "{options}")
        indent = marker[:len(marker) - len(marker.lstrip())]
        function_or_class.__doc__ = doc.replace(marker + "\n", parameters(indent))
    return function_or_class
