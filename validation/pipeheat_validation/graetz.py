"""The series solution of the continuous Graetz problem in pipeheat's variables.

    (1 - r^2) dtheta/dz = theta_rr + theta_r / r,  theta(1, z) = 1,  theta(r, 0) = 0,

with z = 2 x / (D Re Pr).  Separation gives

    1 - theta(r, z) = sum_n C_n R_n(r) exp(-lambda_n^2 z),

where R_n solves R'' + R'/r + lambda^2 (1 - r^2) R = 0, R(0) = 1, R'(0) = 0,
and lambda_n is its n-th root of R(1) = 0.  With G_n = -C_n R_n'(1) / 2,

    bulk temperature   1 - theta_b = 8 sum_n (G_n / lambda_n^2) exp(-lambda_n^2 z)
    Nusselt number     Nu = sum_n G_n exp(-lambda_n^2 z) / (2 sum_n (G_n / lambda_n^2) exp(-lambda_n^2 z))

R and its derivative with respect to lambda are integrated from the axis
(started from their power series) to the wall, all modes at once, and Newton's
method on R(1; lambda) = 0 finds the roots.  Two expressions of C_n that the
differential equation makes equal,

    C_n = -2 / (lambda_n dR/dlambda(1))                        (from the roots)
    C_n = int (1 - r^2) r R_n dr / int (1 - r^2) r R_n^2 dr    (by quadrature),

measure how accurate the integration is.
"""

import functools
import math
from dataclasses import dataclass

import numpy as np
from scipy.integrate import solve_ivp

# 200 modes reach lambda = 800; at z = 1e-4 the first mode left out is
# weighted by exp(-800^2 * 1e-4) = exp(-64).
MODE_COUNT = 200
SMALLEST_Z = 1e-4

_START_RADIUS = 1e-3  # lambda * r stays below 1 for every mode kept
_SERIES_TERMS = 30
_RTOL = 1e-12


def _axis_series(lam, r):
    """R, R', dR/dlambda, dR'/dlambda at radius r from the power series about the axis.

    R = sum a_k r^(2k), a_0 = 1, a_(k+1) = -lambda^2 (a_k - a_(k-1)) / (2k + 2)^2.
    """
    lam2 = lam * lam
    a_before, a = np.zeros_like(lam), np.ones_like(lam)
    da_before, da = np.zeros_like(lam), np.zeros_like(lam)
    value, slope = np.ones_like(lam), np.zeros_like(lam)
    value_l, slope_l = np.zeros_like(lam), np.zeros_like(lam)
    for k in range(_SERIES_TERMS):
        divisor = float((2 * k + 2) ** 2)
        a_next = -lam2 * (a - a_before) / divisor
        da_next = (-2.0 * lam * (a - a_before) - lam2 * (da - da_before)) / divisor
        power = r ** (2 * k + 2)
        power_slope = (2 * k + 2) * r ** (2 * k + 1)
        value = value + a_next * power
        slope = slope + a_next * power_slope
        value_l = value_l + da_next * power
        slope_l = slope_l + da_next * power_slope
        a_before, a = a, a_next
        da_before, da = da, da_next
    return value, slope, value_l, slope_l


def _norm_near_axis(lam):
    """int_0^r0 (1 - r^2) r R^2 dr by 8-point Gauss-Legendre quadrature of the series."""
    nodes, weights = np.polynomial.legendre.leggauss(8)
    half = _START_RADIUS / 2.0
    total = np.zeros_like(lam)
    for node, weight in zip(nodes, weights):
        r = half * (node + 1.0)
        value = _axis_series(lam, r)[0]
        total = total + weight * half * (1.0 - r * r) * r * value * value
    return total


def _derivatives(r, u, lam, lam2):
    value, slope, value_l, slope_l, _ = u.reshape(5, -1)
    velocity = 1.0 - r * r
    du = np.empty_like(u).reshape(5, -1)
    du[0] = slope
    du[1] = -slope / r - (lam2 * velocity) * value
    du[2] = slope_l
    du[3] = -slope_l / r - (lam2 * velocity) * value_l - (2.0 * velocity) * lam * value
    du[4] = (velocity * r) * value * value
    return du.reshape(-1)


def _integrate(lam, radii=None):
    """The five components at the wall (and at radii, if given) for every lambda."""
    start = np.concatenate(list(_axis_series(lam, _START_RADIUS)) + [_norm_near_axis(lam)])
    if radii is None:
        t_eval = None
    else:
        t_eval = np.concatenate([radii[radii > _START_RADIUS], [1.0]])
        t_eval = np.unique(t_eval)
    solution = solve_ivp(_derivatives, (_START_RADIUS, 1.0), start, method="DOP853",
                         rtol=_RTOL, atol=1e-300, args=(lam, lam * lam), t_eval=t_eval)
    if not solution.success:
        raise RuntimeError(f"integration of the radial modes failed: {solution.message}")
    return solution


def _first_guess(count):
    """The large-n asymptote lambda_n = 4n + 8/3, corrected by one term."""
    n = np.arange(count, dtype=float)
    lam = 4.0 * n + 8.0 / 3.0
    return lam + 0.159152 * lam ** (-4.0 / 3.0)


@dataclass(frozen=True)
class GraetzModes:
    lam: np.ndarray          # lambda_n
    c: np.ndarray            # C_n from the roots
    c_quadrature: np.ndarray # C_n by quadrature, for the check
    g: np.ndarray            # G_n = -C_n R_n'(1) / 2
    wall_slope: np.ndarray   # R_n'(1)
    newton_step: float       # size of the last Newton correction, the largest over n

    @property
    def count(self):
        return len(self.lam)

    def coefficient_agreement(self):
        """The largest relative difference between the two expressions of C_n."""
        return float(np.max(np.abs(self.c_quadrature / self.c - 1.0)))


def graetz_modes(count=MODE_COUNT):
    """The first count modes, computed once per count."""
    return _graetz_modes(int(count))


@functools.lru_cache(maxsize=4)
def _graetz_modes(count):
    lam = _first_guess(count)
    step = math.inf
    for _ in range(12):
        value, slope, value_l, slope_l, norm = _integrate(lam).y[:, -1].reshape(5, -1)
        correction = value / value_l
        previous, step = step, float(np.max(np.abs(correction) / lam))
        # Quadratic convergence stops where rounding takes over.  The last
        # correction is below 1e-13 of lambda, far below what the
        # coefficients computed at the uncorrected lambda would notice, so
        # they are kept.
        if step < 1e-13 or (step < 1e-10 and step >= previous / 10.0):
            break
        lam = lam - correction
    c = -2.0 / (lam * value_l)
    c_quadrature = (-slope / lam ** 2) / norm
    return GraetzModes(lam, c, c_quadrature, -c * slope / 2.0, slope, step)


@functools.lru_cache(maxsize=8)
def _mode_shapes(count, radii_key):
    """R_n(r) at the given radii, one row per radius."""
    modes = graetz_modes(count)
    radii = np.array(radii_key)
    shapes = np.empty((len(radii), count))
    near_axis = radii <= _START_RADIUS
    for row in np.nonzero(near_axis)[0]:
        shapes[row] = _axis_series(modes.lam, radii[row])[0]
    if not np.all(near_axis):
        solution = _integrate(modes.lam, radii)
        values = solution.y[:count]
        for row in np.nonzero(~near_axis)[0]:
            shapes[row] = values[:, np.searchsorted(solution.t, radii[row])]
    return shapes


class GraetzSeries:
    """The series with the first `terms` modes (all of them by default)."""

    def __init__(self, terms=None, count=MODE_COUNT):
        self.modes = graetz_modes(count)
        self.terms = self.modes.count if terms is None else terms
        self._count = count

    def _decay(self, z):
        z = float(z)
        if z <= 0.0:
            raise ValueError("the series does not converge at the inlet z = 0")
        lam = self.modes.lam[:self.terms]
        return np.exp(-lam * lam * z)

    def bulk(self, z):
        lam = self.modes.lam[:self.terms]
        return 1.0 - 8.0 * np.sum(self.modes.g[:self.terms] / lam ** 2 * self._decay(z))

    def nusselt(self, z):
        lam = self.modes.lam[:self.terms]
        decay = self._decay(z)
        g = self.modes.g[:self.terms]
        return np.sum(g * decay) / (2.0 * np.sum(g / lam ** 2 * decay))

    def profile(self, z, radii):
        """theta at each radius."""
        radii = np.atleast_1d(np.asarray(radii, dtype=float))
        shapes = _mode_shapes(self._count, tuple(radii.tolist()))[:, :self.terms]
        return 1.0 - shapes @ (self.modes.c[:self.terms] * self._decay(z))

    def axis(self, z):
        # R_n(0) = 1
        return 1.0 - np.sum(self.modes.c[:self.terms] * self._decay(z))


def series_convergence(z_values, radii, drop=None):
    """How much Nu, S and the profile change when the last modes are left out.

    Returns the largest change of each, over all z (and radii), between the
    full series and the series without its last `drop` modes (a quarter by
    default).  Tiny changes mean the terms left out of the full series are
    smaller still: their weights fall like exp(-lambda^2 z).
    """
    full = GraetzSeries()
    drop = full.terms // 4 if drop is None else drop
    short = GraetzSeries(terms=full.terms - drop)
    changes = {"nusselt": 0.0, "bulk": 0.0, "profile": 0.0}
    for z in z_values:
        changes["nusselt"] = max(changes["nusselt"], abs(full.nusselt(z) - short.nusselt(z)) / full.nusselt(z))
        changes["bulk"] = max(changes["bulk"], abs(full.bulk(z) - short.bulk(z)))
        changes["profile"] = max(changes["profile"],
                                 float(np.max(np.abs(full.profile(z, radii) - short.profile(z, radii)))))
    return changes
