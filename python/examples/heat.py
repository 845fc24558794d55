"""The heat equation u_t = u_xx on 0 < x < 1 with u = 0 at both ends and
u(x, 0) = sin(pi x), by the method of lines on 81 nodes.

The end nodes are algebraic equations (u = 0), the others
u_i' = (u_{i-1} - 2 u_i + u_{i+1}) / dx^2: the iteration matrix is
tridiagonal, so band=(1, 1) factors it in O(n) instead of O(n^3).  The exact
solution exp(-pi^2 t) sin(pi x) shows the error.
"""

import numpy as np

import dae

NODES = 81
X = np.linspace(0.0, 1.0, NODES)
DX = X[1] - X[0]


def residual(t, u, up):
    g = np.empty(NODES)
    g[0] = u[0]
    g[-1] = u[-1]
    g[1:-1] = up[1:-1] - (u[:-2] - 2.0 * u[1:-1] + u[2:]) / DX ** 2
    return g


def band_jacobian(t, u, up, cj):
    """dG/du + cj dG/du' in band storage: row 0 the superdiagonal, row 1 the
    diagonal, row 2 the subdiagonal (scipy.linalg.solve_banded's layout)."""
    a = 1.0 / DX ** 2
    ab = np.zeros((3, NODES))
    ab[1, :] = 2.0 * a + cj
    ab[1, 0] = ab[1, -1] = 1.0
    ab[0, 2:] = -a
    ab[2, :-2] = -a
    return ab


def exact(t):
    return np.outer(np.sin(np.pi * X), np.exp(-np.pi ** 2 * np.asarray(t)))


def solve(jac=None):
    u0 = np.sin(np.pi * X)
    u0[[0, -1]] = 0.0
    return dae.solve(residual, (0.0, 0.5), u0, None, consistent_yp0=True,
                     t_eval=[0.0, 0.02, 0.05, 0.1, 0.2, 0.5], band=(1, 1), jac=jac,
                     rtol=1e-6, atol=1e-9)


def plot(res, axes_u, axes_error):
    for k, t in enumerate(res.t):
        axes_u.plot(X, res.y[:, k], label=f"t = {t:g}")
    axes_u.set_xlabel("x")
    axes_u.set_title("Heat equation, 81 nodes, band=(1, 1)")
    axes_u.legend()
    error = res.y - exact(res.t)
    for k, t in enumerate(res.t[1:], start=1):
        axes_error.plot(X, error[:, k], label=f"t = {t:g}")
    axes_error.set_xlabel("x")
    axes_error.set_title("error against exp(-pi^2 t) sin(pi x)")
    axes_error.ticklabel_format(axis="y", style="sci", scilimits=(0, 0))


if __name__ == "__main__":
    res = solve(jac=band_jacobian)
    print(res)
    print("largest error against the exact solution:", np.max(np.abs(res.y - exact(res.t))))
