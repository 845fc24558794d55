"""dae.Solution: the dense output of dae.solve, as scipy's OdeSolution."""

import numpy as np

from . import _checks, _core


class Solution:
    """The solution between the steps of :func:`dae.solve` (``dense_output=True``).

    Each step's polynomial is the one the integrator itself interpolates
    with.  At a step's end ``sol`` gives the y and y' that step returned
    (the result's ``y`` and ``yp`` there), bit for bit; the polynomial
    itself holds them to within a few roundings, which is what
    :meth:`Integrator.value_at` gives there.  With ``consistent_yp0`` the
    first step's polynomial also covers the initial backward Euler step
    from ``t0``.  A ``t`` is found among the steps by binary search.

    Attributes
    ----------
    t_min, t_max : float
        The interval covered (``t_min`` is the start, ``t_max`` the end of
        the last step, which may lie beyond where the integration stopped).
    ts : ndarray
        The points where the steps meet: the start, then every step's end.
    n_segments : int
        The number of steps.
    """

    def __init__(self, n):
        self._n = n
        self._steps = _core.Solution()

    def _append(self, interpolant):
        self._steps.append(interpolant)

    def __call__(self, t, derivative=0):
        """The solution (or its derivative of the given order) at `t`.

        Parameters
        ----------
        t : float or array_like, shape (m,)
            Points within [``t_min``, ``t_max``].
        derivative : int, optional
            0 (default) for y, 1 for y', and higher as the steps' orders
            allow (a derivative beyond a step's order is zero there).

        Returns
        -------
        ndarray, shape (n,) for a scalar `t`, (n, m) for an array
        """
        if isinstance(derivative, bool) or not isinstance(derivative, (int, np.integer)) \
                or derivative < 0:
            raise ValueError(f"derivative must be an integer >= 0, got {derivative!r}")
        _checks.refuse_complex(t, "t has")
        points = np.asarray(t, dtype=float)
        if points.ndim > 1:
            raise ValueError(f"t must be a scalar or one-dimensional, got shape {points.shape}")
        if self._steps.steps == 0:
            raise ValueError("the solution has no steps")
        flat = np.ascontiguousarray(points.reshape(-1))
        outside = (flat < min(self.t_min, self.t_max)) | (flat > max(self.t_min, self.t_max)) \
            | np.isnan(flat)
        if np.any(outside):
            bad = float(flat[np.flatnonzero(outside)[0]])
            raise ValueError(f"t = {bad!r} lies outside the solution [{self.t_min!r}, "
                             f"{self.t_max!r}]")
        values = self._steps.derivative(flat, int(derivative)).T
        return values[:, 0].copy() if points.ndim == 0 else values

    @property
    def t_min(self):
        return self._steps.begin

    @property
    def t_max(self):
        return self._steps.end

    @property
    def n_segments(self):
        return self._steps.steps

    @property
    def ts(self):
        ends = [self._steps.step(k).end for k in range(self._steps.steps)]
        return np.array([self.t_min] + ends)

    def __repr__(self):
        if self._steps.steps == 0:
            return "Solution(no steps)"
        return (f"Solution({self.n_segments} steps from {self.t_min!r} to {self.t_max!r}, "
                f"{self._n} equations)")
