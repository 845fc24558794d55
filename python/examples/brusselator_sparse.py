"""The 2-D Brusselator on an n x n grid on the sparse route (jac_sparsity).

    u_t = 1 + u^2 v - 4.4 u + alpha (u_xx + u_yy)
    v_t = 3.4 u - u^2 v     + alpha (v_xx + v_yy)

on the unit square with zero flux through the boundary, alpha = 0.1, from
u = 22 y (1 - y)^1.5, v = 27 x (1 - x)^1.5.  Written as the implicit system
G = y' - f(y) = 0 with u and v of a grid point next to each other: each row
of the iteration matrix has at most 6 entries, but as a band its half-widths
are 2n, so a banded factorisation costs O(n^4).  With jac_sparsity the matrix
is stored on its pattern, formed by differences over a colouring of the
columns (one residual per colour: a few, whatever n) or by ``jac``, and
factored by a sparse direct solver.

Run: PYTHONPATH=build/python python3 python/examples/brusselator_sparse.py
"""

import numpy as np
import scipy.sparse as sp

import dae

ALPHA = 0.1


def laplacian(n):
    """The 2-D five-point Laplacian on n x n cells of width 1/n, zero flux."""
    one = sp.diags([np.ones(n - 1), -2.0 * np.ones(n), np.ones(n - 1)], [-1, 0, 1],
                   format="lil")
    one[0, 0] = one[n - 1, n - 1] = -1.0
    one = one.tocsr() * n * n
    eye = sp.identity(n)
    return (sp.kron(eye, one) + sp.kron(one, eye)).tocsr()


def problem(n):
    """The residual, its pattern, jac, y0 and yp0 of the n x n grid."""
    m = n * n
    diffusion = (ALPHA * sp.kron(laplacian(n), sp.identity(2))).tocsc()
    # dG/dy and dG/dy' together: the diffusion and each point's 2 x 2 block.
    pattern = (abs(diffusion) + sp.kron(sp.identity(m), np.ones((2, 2)))) != 0

    def f(y):
        u, v = y[0::2], y[1::2]
        out = diffusion @ y
        out[0::2] += 1.0 + u * u * v - 4.4 * u
        out[1::2] += 3.4 * u - u * u * v
        return out

    def residual(t, y, yp):
        return yp - f(y)

    def jac(t, y, yp, cj):
        """dG/dy + cj dG/dy' = cj I - df/dy, a scipy.sparse matrix."""
        u, v = y[0::2], y[1::2]
        blocks = np.empty((m, 2, 2))
        blocks[:, 0, 0] = 2.0 * u * v - 4.4
        blocks[:, 0, 1] = u * u
        blocks[:, 1, 0] = 3.4 - 2.0 * u * v
        blocks[:, 1, 1] = -u * u
        return cj * sp.identity(2 * m) - diffusion - sp.block_diag(blocks)

    x = (np.arange(n) + 0.5) / n
    X, Y = np.meshgrid(x, x)
    y0 = np.empty(2 * m)
    y0[0::2] = (22.0 * Y * (1.0 - Y) ** 1.5).ravel()
    y0[1::2] = (27.0 * X * (1.0 - X) ** 1.5).ravel()
    return residual, pattern, jac, y0, f(y0)


def solve(n=32, t_end=1.5, use_jac=False, rtol=1e-6):
    residual, pattern, jac, y0, yp0 = problem(n)
    return dae.solve(residual, (0.0, t_end), y0, yp0, t_eval=np.linspace(0.0, t_end, 4),
                     rtol=rtol, atol=rtol, jac_sparsity=pattern,
                     jac=jac if use_jac else None)


if __name__ == "__main__":
    for use_jac in (False, True):
        res = solve(use_jac=use_jac)
        u = res.y[0::2, -1]
        print(f"{'jac' if use_jac else 'differences'}: {res.message}")
        print(f"  {res.nsteps} steps, {res.njac} matrices; at t = {res.t[-1]:g} "
              f"u lies in [{u.min():.4f}, {u.max():.4f}]")
