"""The 3-D Brusselator by Newton-Krylov, with the preconditioner in numpy.

    u_t = 1 + u^2 v - 4.4 u + alpha laplacian(u)
    v_t = 3.4 u - u^2 v     + alpha laplacian(v)

on the unit cube (or the unit square with ``dims=2``) with no flux through
the boundary, alpha = 0.002, from u = 22 y (1 - y)^1.5 + 2 z (1 - z),
v = 27 x (1 - x)^1.5: the model of examples/brusselator_3d_krylov.cpp.  The
grid has m cells along each side, u and v at the cell centres, stored cell
by cell (u and v of cell p at 2p and 2p + 1), so N = 2 m^3.

With ``krylov=True`` the corrector's linear systems are solved by restarted
GMRES with J v by residual differences: no matrix of the whole system is
formed.  The preconditioner is each cell's reaction block,

    P_p = cj I - d(reaction)/d(u, v) = [cj - (2uv - 4.4)   -u^2     ]
                                       [-(3.4 - 2uv)       cj + u^2 ],

inverted in closed form for all cells at once in ``psetup`` (where a
direct solver would form its matrix) and applied in ``psolve``.  GMRES is
left with the diffusion only.

Run: PYTHONPATH=build/python python3 python/examples/brusselator_3d_krylov.py [m] [2|3]
(default m = 10 in 3-D, N = 2 000; m = 24 gives N = 27 648).
"""

import sys

import numpy as np

import dae

A, B, ALPHA = 1.0, 3.4, 0.002


def grid_shape(m, dims):
    """The cells' array shape, z slowest: (m, m, m) or (1, m, m)."""
    return (m, m, m) if dims == 3 else (1, m, m)


def laplacian(w, d):
    """d times the no-flux Laplacian of w, one value per cell (any shape):
    the sum over each cell's existing neighbours of (neighbour - cell)."""
    out = np.zeros_like(w)
    for axis in range(w.ndim):
        if w.shape[axis] < 2:
            continue
        step = np.diff(w, axis=axis)           # neighbour - cell across each face
        lower = [slice(None)] * w.ndim
        upper = [slice(None)] * w.ndim
        lower[axis] = slice(None, -1)
        upper[axis] = slice(1, None)
        out[tuple(lower)] += step
        out[tuple(upper)] -= step
    return d * out


def problem(m, dims=3, alpha=ALPHA):
    """residual, y0, yp0 and the preconditioner (psetup, psolve) of the grid."""
    shape = grid_shape(m, dims)
    d = alpha * m * m                          # alpha / h^2

    def f(y):
        cells = y.reshape(shape + (2,))
        u, v = cells[..., 0], cells[..., 1]
        uuv = u * u * v
        out = np.empty_like(cells)
        out[..., 0] = A + uuv - (B + 1.0) * u + laplacian(u, d)
        out[..., 1] = B * u - uuv + laplacian(v, d)
        return out.ravel()

    def residual(t, y, yp):
        return yp - f(y)

    blocks = {}

    def psetup(t, y, yp, cj):
        """Inverts every cell's reaction block at once; 1 (retry with a
        smaller step) where one is singular."""
        u, v = y[0::2], y[1::2]
        m11 = cj - (2.0 * u * v - (B + 1.0))
        m12 = -u * u
        m21 = -(B - 2.0 * u * v)
        m22 = cj + u * u
        det = m11 * m22 - m12 * m21
        if not np.all(np.isfinite(det)) or np.any(det == 0.0):
            return 1
        blocks["inverse"] = (m22 / det, -m12 / det, -m21 / det, m11 / det)
        return 0

    def psolve(r):
        """z = P^-1 r, cell by cell."""
        i11, i12, i21, i22 = blocks["inverse"]
        r0, r1 = r[0::2], r[1::2]
        z = np.empty_like(r)
        z[0::2] = i11 * r0 + i12 * r1
        z[1::2] = i21 * r0 + i22 * r1
        return z

    nz, ny, nx = shape
    z, yy, x = np.meshgrid((np.arange(nz) + 0.5) / nz, (np.arange(ny) + 0.5) / ny,
                           (np.arange(nx) + 0.5) / nx, indexing="ij")
    cells = np.empty(shape + (2,))
    cells[..., 0] = 22.0 * yy * (1.0 - yy) ** 1.5 + (2.0 * z * (1.0 - z) if dims == 3 else 0.0)
    cells[..., 1] = 27.0 * x * (1.0 - x) ** 1.5
    y0 = cells.ravel()
    return residual, y0, f(y0), psetup, psolve


def solve(m=10, dims=3, t_end=1.0, rtol=1e-6, alpha=ALPHA, krylov=True, **options):
    """The grid integrated to t_end at rtol = atol, on the Krylov route with
    the reaction blocks (``krylov=True``) or on any other route the options
    name (``krylov=False``: dense unless ``band`` or ``jac_sparsity`` is given)."""
    residual, y0, yp0, psetup, psolve = problem(m, dims, alpha)
    if krylov:
        options.update(krylov=True, psetup=psetup, psolve=psolve)
    return dae.solve(residual, (0.0, t_end), y0, yp0, t_eval=np.linspace(0.0, t_end, 5),
                     rtol=rtol, atol=rtol, **options)


if __name__ == "__main__":
    m = int(sys.argv[1]) if len(sys.argv) > 1 else 10
    dims = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    res = solve(m, dims)
    print(f"{dims}-D Brusselator, m = {m}, N = {res.y.shape[0]}: {res.message}")
    for t, y in zip(res.t, res.y.T):
        print(f"  t = {t:4.2f}: mean u = {y[0::2].mean():.6f}, mean v = {y[1::2].mean():.6f}")
    print(f"  {res.nsteps} steps, {res.linear_iterations} GMRES iterations, "
          f"{res.jv_evaluations} J v, {res.preconditioner_setups} preconditioner set-ups, "
          f"{res.preconditioner_solves} solves, {res.linear_convergence_failures} linear failures")
