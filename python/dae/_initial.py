"""Consistent initial values of a DAE: dae.consistent_initial_values and the
``init=`` option of dae.solve and dae.Integrator."""

import dataclasses

import numpy as np

from . import _checks, _core

MODES = ("algebraic", "derivative")


@dataclasses.dataclass(frozen=True)
class InitialValues:
    """Consistent initial values computed before the integration.

    Attributes
    ----------
    success : bool
        Whether the Newton iteration converged.
    y, yp : ndarray, shape (n,)
        The consistent values (after a failure, those the iteration ended
        with).
    algebraic : ndarray of bool, shape (n,) or None
        The algebraic components used (given or derived); None in the
        ``"derivative"`` mode.
    iterations : int
        Newton iterations taken (0 when the values given were consistent).
    nres, njac : int
        Residual evaluations (not counting difference quotients) and Newton
        matrices formed.
    update_norm : float
        Weighted RMS norm of the last Newton update: the convergence measure.
    max_residual : float
        The largest ``|G_i(t0, y, yp)|`` at the values returned.
    message : str
        Empty on success; otherwise the failure in words with its diagnosis:
        the equations least satisfied and the unknowns not determined.
    failure : str
        Empty on success; otherwise ``"singular_matrix"``,
        ``"not_converged"``, ``"line_search_failed"``, ``"residual_failed"``
        or ``"stopped_by_residual"``.
    equations : list of (int, float)
        The equations least satisfied, ``(i, |G_i| / change of G_i when the
        unknowns move by their weights)``, largest first.
    undetermined : list of (int, bool)
        Unknowns the equations do not determine, ``(i, True)`` for
        ``yp[i]``, ``(i, False)`` for ``y[i]``.
    """

    success: bool
    y: np.ndarray
    yp: np.ndarray
    algebraic: np.ndarray
    iterations: int
    nres: int
    njac: int
    update_norm: float
    max_residual: float
    message: str
    failure: str
    equations: list
    undetermined: list


def mode(init):
    """None, or one of MODES; ValueError otherwise."""
    if init is None or init in MODES:
        return init
    raise ValueError(f"init must be None, 'algebraic' or 'derivative', got {init!r}")


def mask(algebraic, size):
    """None, or a list of bools (one per equation, which the C++ layer
    checks); ValueError for what is not a sequence of booleans."""
    if algebraic is None:
        return None
    _checks.refuse_complex(algebraic, "algebraic has")
    values = np.asarray(algebraic)
    if values.ndim != 1:
        raise ValueError(f"algebraic must be one-dimensional (one value per equation), "
                         f"got shape {values.shape}")
    if values.dtype != bool and not np.all((values == 0) | (values == 1)):
        raise ValueError("algebraic must hold booleans (True for an algebraic component)")
    return [bool(v) for v in values]


def constraints(values, size):
    """The sign constraints as a list of ints ([] for None); their number
    (one per equation) and values (-2 to 2) are the C++ layer's to check.
    ValueError for what is not a sequence of integers."""
    if values is None:
        return []
    _checks.refuse_complex(values, "constraints has")
    array = np.asarray(values)
    if array.ndim != 1:
        raise ValueError(f"constraints must be one-dimensional (one value per equation), "
                         f"got shape {array.shape}")
    try:
        integral = array.size == 0 or bool(np.all(np.mod(array, 1) == 0))
    except TypeError:
        integral = False
    if not integral:
        raise ValueError("constraints must hold integers: -2, -1, 0, 1 or 2 (< 0, <= 0, "
                         "none, >= 0, > 0)")
    return [_checks._integer(int(v), f"constraints[{i}]", "an integer")
            for i, v in enumerate(array.tolist())]


def compute(residual, jac, t0, y0, yp0, init, algebraic, rtol, atol, band):
    """The C++ computation on checked input; an InitialValues."""
    o = _core.consistent_initial_values(residual, jac, t0, y0, yp0, init, algebraic,
                                        rtol, atol, band)
    return InitialValues(
        success=o.ok, y=np.array(o.y), yp=np.array(o.yp),
        algebraic=np.array(o.algebraic, dtype=bool) if init == "algebraic" else None,
        iterations=o.iterations, nres=o.nres, njac=o.njac, update_norm=o.update_norm,
        max_residual=o.max_residual, message=o.message, failure=o.failure,
        equations=list(o.equations), undetermined=list(o.undetermined))


def consistent_initial_values(residual, t0, y0, yp0=None, *, init="algebraic", algebraic=None,
                              jac=None, band=None, rtol=1e-6, atol=1e-6):
    """Consistent initial values of G(t, y, y') = 0 at ``t0``.

    A damped Newton iteration with a line search on G(t0, y, y') = 0, in
    the unknowns of the mode, with the other values held as given:

    ``init="algebraic"``
        y of the differential components is given; the algebraic
        components of y and y' of the differential ones are computed (y'
        of the algebraic components stays as given: G does not depend on
        it).
    ``init="derivative"``
        y' is given; y is computed (with ``yp0`` zero, a steady state).

    The iteration has converged when the weighted RMS norm of the next
    Newton update is at most 1e-5, with the integrator's error weights
    ``rtol[i] * |v[i]| + atol[i]`` of each unknown v (a component of y, or
    of y').  docs/initial-conditions.md explains the method and its limits.

    Parameters
    ----------
    residual, jac, band, rtol, atol
        As for :func:`dae.solve`.
    t0 : float
    y0, yp0 : array_like, shape (n,)
        The given values and the guesses for the unknowns; ``yp0`` zeros by
        default.
    init : "algebraic" or "derivative"
    algebraic : array_like of bool, shape (n,), optional
        True for the algebraic components (those y[i] whose y'[i] G does not
        depend on).  By default they are the columns of dG/dy' that are
        exactly zero at (t0, y0, yp0); when dG/dy' is singular without
        such columns they cannot be derived, and the failure says so.

    Returns
    -------
    InitialValues
        With ``success``; a failure is reported there, not raised.

    Raises
    ------
    ValueError
        For illegal input.

    Examples
    --------
    Robertson's kinetics with its mass balance broken (y3 = 0.5):

    >>> import numpy as np, dae
    >>> def robertson(t, y, yp):
    ...     r1, r2, r3 = 0.04 * y[0], 1e4 * y[1] * y[2], 3e7 * y[1] ** 2
    ...     return np.array([yp[0] + r1 - r2, yp[1] - r1 + r2 + r3,
    ...                      y[0] + y[1] + y[2] - 1.0])
    >>> v = dae.consistent_initial_values(robertson, 0.0, [1.0, 0.0, 0.5])
    >>> v.success, v.algebraic.tolist(), v.y.tolist(), np.round(v.yp[:2], 12).tolist()
    (True, [False, False, True], [1.0, 0.0, 0.0], [-0.04, 0.04])
    >>> bool(v.max_residual < 1e-12), v.iterations
    (True, 1)
    """
    if not callable(residual):
        raise TypeError(f"residual must be callable, got {type(residual).__name__}")
    _checks.callable_or_none(jac, "jac")
    if mode(init) is None:
        raise ValueError("init must be 'algebraic' or 'derivative'")
    t0 = _checks.finite_real(t0, "t0")
    y0 = _checks.state_vector(y0, "y0")
    n = y0.size
    yp0 = np.zeros(n) if yp0 is None else _checks.state_vector(yp0, "yp0", n)
    # Converted here; their values are checked by the C++ layer.
    rtol, atol = _checks.tolerances(rtol, atol)
    band = _checks.band(band)
    return compute(residual, jac, t0, y0, yp0, init, mask(algebraic, n), rtol, atol, band)
