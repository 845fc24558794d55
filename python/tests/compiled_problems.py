"""Robertson's kinetics and the heat equation written twice: as Python
callables and as C functions (numba cfuncs, when numba is installed), with
the same arithmetic in the same order, so that both give the same bits.
The rate constants come in through args, as user data."""

import numpy as np

import dae

try:
    import numba
except ImportError:                    # the tests that need numba skip
    numba = None

RATES = np.array([0.04, 1.0e4, 3.0e7])
Y0 = [1.0, 0.0, 0.0]
YP0 = [-0.04, 0.04, 0.0]
OPTIONS = dict(rtol=1e-8, atol=[1e-14, 1e-20, 1e-14])


def robertson(t, y, yp, k):
    return np.array([yp[0] + k[0] * y[0] - k[1] * y[1] * y[2],
                     yp[1] - k[0] * y[0] + k[1] * y[1] * y[2] + k[2] * y[1] * y[1],
                     y[0] + y[1] + y[2] - 1.0])


def robertson_jac(t, y, yp, cj, k):
    return np.array([[k[0] + cj, -k[1] * y[2], -k[1] * y[1]],
                     [-k[0], k[1] * y[2] + 2.0 * k[2] * y[1] + cj, k[1] * y[1]],
                     [1.0, 1.0, 1.0]])


def heat(t, u, up, k, n):
    """u_t = c u_xx with u = 0 at both ends; k = [c], n = [number of nodes]."""
    c = k[0] * (n[0] + 1) ** 2
    left = np.concatenate(([0.0], u[:-1]))
    right = np.concatenate((u[1:], [0.0]))
    return up - c * (left - 2.0 * u + right)


def heat_band_jac(t, u, up, cj, k, n):
    c = k[0] * (n[0] + 1) ** 2
    m = u.size
    j = np.zeros((3, m))
    j[0, 1:] = -c
    j[1, :] = 2.0 * c + cj
    j[2, :-1] = -c
    return j


def heat_sparse_jac(t, u, up, cj, k, n):
    """The values of the tridiagonal pattern in CSC order: column j holds
    rows j - 1, j, j + 1 (those that exist)."""
    c = k[0] * (n[0] + 1) ** 2
    m = u.size
    values = np.empty(3 * m - 2)
    values[0::3] = 2.0 * c + cj
    values[1::3] = -c
    values[2::3] = -c
    return values


def y1_below(t, y, yp, k):
    return y[0] - 0.5


y1_below.terminal = True


if numba is not None:
    from numba import carray, cfunc

    @cfunc(dae.RESIDUAL_SIGNATURE)
    def robertson_c(t, y, yp, delta, ires, k, ints):
        delta[0] = yp[0] + k[0] * y[0] - k[1] * y[1] * y[2]
        delta[1] = yp[1] - k[0] * y[0] + k[1] * y[1] * y[2] + k[2] * y[1] * y[1]
        delta[2] = y[0] + y[1] + y[2] - 1.0

    @cfunc(dae.JACOBIAN_SIGNATURE)
    def robertson_jac_c(t, y, yp, pd, cj, k, ints):
        j = carray(pd, (3, 3))         # column by column: j[col, row]
        j[0, 0] = k[0] + cj[0]
        j[1, 0] = -k[1] * y[2]
        j[2, 0] = -k[1] * y[1]
        j[0, 1] = -k[0]
        j[1, 1] = k[1] * y[2] + 2.0 * k[2] * y[1] + cj[0]
        j[2, 1] = k[1] * y[1]
        j[0, 2] = 1.0
        j[1, 2] = 1.0
        j[2, 2] = 1.0

    @cfunc(dae.RESIDUAL_SIGNATURE)
    def heat_c(t, u, up, delta, ires, k, n):
        m = n[0]
        c = k[0] * (m + 1) ** 2
        for i in range(m):
            left = u[i - 1] if i > 0 else 0.0
            right = u[i + 1] if i < m - 1 else 0.0
            delta[i] = up[i] - c * (left - 2.0 * u[i] + right)

    @cfunc(dae.JACOBIAN_SIGNATURE)
    def heat_band_jac_c(t, u, up, pd, cj, k, n):
        # Band storage for ml = mu = 1: entry (i, j) at j*4 + i - j + 2.
        m = n[0]
        c = k[0] * (m + 1) ** 2
        for j in range(m):
            if j > 0:
                pd[j * 4 + 1] = -c          # (j - 1, j)
            pd[j * 4 + 2] = 2.0 * c + cj[0]  # (j, j)
            if j < m - 1:
                pd[j * 4 + 3] = -c          # (j + 1, j)

    @cfunc(dae.JACOBIAN_SIGNATURE)
    def heat_sparse_jac_c(t, u, up, values, cj, k, n):
        # The values of jac_sparsity with its diagonal, in CSC order.
        m = n[0]
        c = k[0] * (m + 1) ** 2
        for j in range(m):
            values[3 * j] = 2.0 * c + cj[0]  # (j, j), after (j - 1, j) at 3 j - 1
            if j > 0:
                values[3 * j - 1] = -c     # (j - 1, j)
            if j < m - 1:
                values[3 * j + 1] = -c     # (j + 1, j)

    @cfunc(dae.EVENT_SIGNATURE)
    def y1_below_c(t, y, yp, value, k, ints):
        value[0] = y[0] - 0.5

    y1_below_c.terminal = True

    @cfunc(dae.RESIDUAL_SIGNATURE)
    def stops_after_one_c(t, y, yp, delta, ires, k, ints):
        delta[0] = yp[0] + y[0]
        if t[0] > 1.0:
            ires[0] = -2


# ---- for ensembles: module-level, so that processes can unpickle them -----

def robertson_member_check(t, y, yp, k):
    """Robertson, refusing rate constants that are not positive (a member
    that raises), and unable to go on when k[0] > 1 (a member whose
    integration fails)."""
    if k[0] <= 0.0:
        raise ValueError(f"rate constant k1 = {k[0]} must be positive")
    g = robertson(t, y, yp, k)
    if k[0] > 1.0 and t > 1.0:
        g[0] = np.nan
    return g


def perturbed_rates(m, spread=0.1):
    """m sets of rate constants, each within +-spread of RATES: a fixed
    sequence, so that every run has the same members."""
    i = np.arange(m)

    def factor(a, b, c):
        return 1.0 + spread * ((i * a % b) / c - 1.0)
    return np.column_stack([RATES[0] * factor(37, 101, 50.0), RATES[1] * factor(59, 103, 51.0),
                            RATES[2] * factor(71, 107, 53.0)])


def consistent_yp0(rates):
    """y'(0) of Robertson's problem from y(0) = (1, 0, 0), one row per member."""
    return np.column_stack([-rates[:, 0], rates[:, 0], np.zeros(len(rates))])
