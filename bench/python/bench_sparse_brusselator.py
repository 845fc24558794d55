"""The 2-D Brusselator on n x n grids, by dae.solve on the sparse route and
by scipy.integrate.solve_ivp(method="BDF") with the same jac_sparsity, at
the same tolerances; the error of each against a fine reference.

    u_t = A + u^2 v - (B + 1) u + alpha (u_xx + u_yy)
    v_t = B u - u^2 v           + alpha (v_xx + v_yy)

on the unit square with zero-flux (Neumann) or periodic boundaries
(--boundary), A = 1, B = 3.4, alpha = 0.1,
from u = 22 y (1 - y)^1.5, v = 27 x (1 - x)^1.5 to t = T; u and v of one
grid point are neighbours in y (2n^2 equations, 7 entries per row).  The
reference is dae.solve at rtol = atol = 1e-10 with the exact Jacobian,
checked once against solve_ivp(method="Radau") at 1e-10 (--check-reference).

Run on a quiet core:

    flock /work/wt/bench.lock taskset -c 12 env PYTHONPATH=build/python \\
        python3 bench/python/bench_sparse_brusselator.py --n 32 64

Each time is the median of --repeat runs; the error is the largest
absolute difference from the reference at T, over all components.
"""

import argparse
import statistics
import time

import numpy as np
import scipy.sparse as sp
from scipy.integrate import solve_ivp

import dae

A, B, ALPHA = 1.0, 3.4, 0.1


def laplacian_1d(n, boundary):
    """The second difference on n cells of width 1/n: periodic, or with
    zero flux through the ends ("neumann", the cell-centred reflection)."""
    main = -2.0 * np.ones(n)
    off = np.ones(n - 1)
    lap = sp.diags([off, main, off], [-1, 0, 1], format="lil")
    if boundary == "periodic":
        lap[0, n - 1] = 1.0
        lap[n - 1, 0] = 1.0
    else:
        lap[0, 0] = lap[n - 1, n - 1] = -1.0
    return (lap * n * n).tocsr()


class Brusselator:
    def __init__(self, n, boundary="periodic"):
        self.n = n
        eye = sp.identity(n, format="csr")
        lap1 = laplacian_1d(n, boundary)
        # The grid Laplacian on one species, points ordered row by row.
        self.lap = (sp.kron(eye, lap1) + sp.kron(lap1, eye)).tocsr()
        m = n * n
        self.m = m
        # Both species interleaved: y[2k] = u_k, y[2k + 1] = v_k.
        self.diffusion = (ALPHA * sp.kron(self.lap, sp.identity(2))).tocsc()
        coupling = sp.kron(sp.identity(m), np.ones((2, 2)))
        self.sparsity = ((abs(self.diffusion) + coupling) != 0).astype(bool).tocsc()
        self.sparsity.sort_indices()
        # Where the values of the Jacobian go in the pattern's CSC order
        # (which holds the diagonal): the diffusion's, and the four entries
        # of each point's 2 x 2 reaction block.
        indptr, indices = self.sparsity.indptr, self.sparsity.indices
        size = 2 * m

        def positions(rows, cols):
            keys = cols.astype(np.int64) * size + rows
            all_keys = np.repeat(np.arange(size, dtype=np.int64), np.diff(indptr)) * size + indices
            return np.searchsorted(all_keys, keys)

        d = self.diffusion.tocoo()
        self.diffusion_at = positions(d.row, d.col)
        self.diffusion_values = d.data
        k = np.arange(m) * 2
        self.block_at = [positions(k + a, k + b) for a in (0, 1) for b in (0, 1)]
        self.diagonal_at = positions(np.arange(size), np.arange(size))
        x = (np.arange(n) + 0.5) / n
        X, Y = np.meshgrid(x, x)                 # X varies along a grid row
        y0 = np.empty(2 * m)
        y0[0::2] = (22.0 * Y * (1.0 - Y) ** 1.5).ravel()
        y0[1::2] = (27.0 * X * (1.0 - X) ** 1.5).ravel()
        self.y0 = y0

    def f(self, t, y):
        u, v = y[0::2], y[1::2]
        uuv = u * u * v
        out = self.diffusion @ y
        out[0::2] += A + uuv - (B + 1.0) * u
        out[1::2] += B * u - uuv
        return out

    def df(self, t, y):
        """df/dy, sparse, the pattern of self.sparsity."""
        u, v = y[0::2], y[1::2]
        m = self.m
        blocks = np.empty((m, 2, 2))
        blocks[:, 0, 0] = 2.0 * u * v - (B + 1.0)
        blocks[:, 0, 1] = u * u
        blocks[:, 1, 0] = B - 2.0 * u * v
        blocks[:, 1, 1] = -u * u
        local = sp.block_diag(blocks, format="csc")
        return (self.diffusion + local).tocsc()

    def residual(self, t, y, yp):
        return yp - self.f(t, y)

    def jacobian(self, t, y, yp, cj):
        """cj I - df/dy as a csc_matrix on the pattern of self.sparsity,
        its values computed in place."""
        u, v = y[0::2], y[1::2]
        values = np.zeros(self.sparsity.nnz)
        np.add.at(values, self.diffusion_at, -self.diffusion_values)
        for at, block in zip(self.block_at, (2.0 * u * v - (B + 1.0), u * u,
                                             B - 2.0 * u * v, -u * u)):
            values[at] -= block
        values[self.diagonal_at] += cj
        return sp.csc_matrix((values, self.sparsity.indices, self.sparsity.indptr),
                             shape=self.sparsity.shape)

    def yp0(self):
        return self.f(0.0, self.y0)


def timed(function, repeat):
    times, result = [], None
    for _ in range(repeat):
        start = time.perf_counter()
        result = function()
        times.append(time.perf_counter() - start)
    return statistics.median(times), result


def reference(problem, t_end):
    r = dae.solve(problem.residual, (0.0, t_end), problem.y0, problem.yp0(), t_eval=[t_end],
                  rtol=1e-10, atol=1e-10, jac_sparsity=problem.sparsity, jac=problem.jacobian)
    assert r.success, r.message
    return r.y[:, -1]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--n", type=int, nargs="+", default=[32, 64])
    parser.add_argument("--t-end", type=float, default=1.5)
    parser.add_argument("--boundary", nargs="+", default=["neumann", "periodic"],
                        choices=["neumann", "periodic"])
    parser.add_argument("--rtol", type=float, nargs="+", default=[1e-6])
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--check-reference", action="store_true",
                        help="compare the reference with solve_ivp Radau at 1e-10 (slow)")
    args = parser.parse_args()
    print("| boundary | n | N | rtol = atol | method | time | steps | residuals | matrices "
          "| max error |")
    print("|---|---:|---:|---:|---|---:|---:|---:|---:|---:|")
    cases = [(boundary, n) for boundary in args.boundary for n in args.n]
    for boundary, n in cases:
        problem = Brusselator(n, boundary)
        t_end = args.t_end
        ref = reference(problem, t_end)
        if args.check_reference:
            radau = solve_ivp(problem.f, (0.0, t_end), problem.y0, method="Radau",
                              rtol=1e-10, atol=1e-10, jac=problem.df, t_eval=[t_end])
            print(f"<!-- n = {n}: reference vs Radau 1e-10: "
                  f"{np.abs(radau.y[:, -1] - ref).max():.2e} -->")
        for tol in args.rtol:
            runs = {
                "dae.solve, differences": lambda: dae.solve(
                    problem.residual, (0.0, t_end), problem.y0, problem.yp0(), t_eval=[t_end],
                    rtol=tol, atol=tol, jac_sparsity=problem.sparsity),
                "dae.solve, jac": lambda: dae.solve(
                    problem.residual, (0.0, t_end), problem.y0, problem.yp0(), t_eval=[t_end],
                    rtol=tol, atol=tol, jac_sparsity=problem.sparsity, jac=problem.jacobian),
                "solve_ivp BDF, jac_sparsity": lambda: solve_ivp(
                    problem.f, (0.0, t_end), problem.y0, method="BDF", rtol=tol, atol=tol,
                    jac_sparsity=problem.sparsity, t_eval=[t_end]),
                "solve_ivp BDF, jac": lambda: solve_ivp(
                    problem.f, (0.0, t_end), problem.y0, method="BDF", rtol=tol, atol=tol,
                    jac=problem.df, t_eval=[t_end]),
            }
            for name, run in runs.items():
                seconds, r = timed(run, args.repeat)
                assert r.success, r.message
                error = np.abs(r.y[:, -1] - ref).max()
                print(f"| {boundary} | {n} | {2 * n * n} | {tol:g} | {name} | {seconds:.3f} s | "
                      f"{getattr(r, 'nsteps', '-')} | {r.nfev} | {r.njev} | {error:.2e} |",
                      flush=True)


if __name__ == "__main__":
    main()
