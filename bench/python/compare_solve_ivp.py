"""dae.solve against scipy.integrate.solve_ivp (BDF, Radau and LSODA) on three
stiff problems at the same tolerances, printed as a Markdown table, and the
throughput of dae.solve on several Python threads:

    make python-bench
    (or PYTHONPATH=build/python /usr/bin/python3 bench/python/compare_solve_ivp.py)

- Robertson's kinetics to t = 4e10: dae.solve on the DAE form (two rate
  equations and the mass balance), solve_ivp on the ODE form; error against
  the Radau reference of python/tests/problems.py at 12 decades.
- The heat equation on 80 interior nodes from u = 1 (every mode excited,
  eigenvalues from -10 to -26000): 80 equations u' = A u, the same ODE for
  all three (dae.solve as the residual u' - A u with band=(1, 1)); error
  against the discretised system's exact solution, from the eigenvectors of
  A, at 11 points.
- The 1-D Brusselator on 1000 grid points (2000 equations, u and v of a
  node next to each other, so that the Jacobian has bandwidths (2, 2)), to
  t = 10 with the exact banded Jacobian only (dae: band storage; LSODA:
  lband = uband = 2 and the same packed rows; BDF and Radau: a sparse
  matrix); error against solve_ivp Radau at rtol 1e-10, atol 1e-12.
- Threads: each of 1, 2 and 4 Python threads solves its own dense problem
  of 300 equations (y' = -A y - y^3 / 10 with a dense stiff A of its own,
  the user's dense Jacobian) several times; the table gives the problems
  solved per second and the speed-up over one thread.  Pin the process to
  as many free cores as threads (taskset -c 11-14 on the shared machine).

Each solver gets the exact Jacobian (dae: band storage; solve_ivp: a sparse
matrix) in one set of rows, and forms it by differences in the other (dae:
banded differences; solve_ivp: jac_sparsity for the heat equation).  Time is
the best of several runs of the whole call; "f evals" counts every call of
the residual (dae, counted by a wrapper) or right-hand side (solve_ivp's
nfev), those for difference Jacobians included.
The error is the largest |y - reference| / (rtol |reference| + atol).
"""

import os
import sys
import time

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")   # one core, as dae uses

import numpy as np  # noqa: E402
import scipy.sparse  # noqa: E402
from scipy.integrate import solve_ivp  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "python", "tests"))
import dae  # noqa: E402
import problems as p  # noqa: E402

REPEATS = 5


class Counted:
    """A callable that counts its calls."""

    def __init__(self, f):
        self.f = f
        self.calls = 0

    def __call__(self, *args):
        self.calls += 1
        return self.f(*args)


def best_time(run):
    best, result = float("inf"), None
    for _ in range(REPEATS):
        start = time.perf_counter()
        result = run()
        best = min(best, time.perf_counter() - start)
    return best, result


def weighted_error(y, reference, rtol, atol):
    atol = np.broadcast_to(np.asarray(atol, dtype=float), (reference.shape[0],))[:, None]
    return float(np.max(np.abs(y - reference) / (rtol * np.abs(reference) + atol)))


# ---- the problems, each as (name, t_span, t_eval, reference, atol(rtol),
# dae arguments, solve_ivp arguments)

def robertson_case(exact_jacobian):
    t_eval = p.ROBERTSON_REFERENCE_T

    def atol(rtol):
        return [rtol * 1e-2, rtol * 1e-6, rtol * 1e-2]

    dae_args = dict(residual=p.robertson, y0=p.ROBERTSON_Y0, yp0=p.ROBERTSON_YP0,
                    jac=p.robertson_jac if exact_jacobian else None)
    ivp_args = dict(fun=p.robertson_ode, y0=p.ROBERTSON_Y0,
                    jac=p.robertson_ode_jac if exact_jacobian else None)
    return ("Robertson", (0.0, 4e10), t_eval, p.ROBERTSON_REFERENCE_Y, atol, dae_args, ivp_args)


def lsoda_rows(rows, ml):
    """A Jacobian for solve_ivp's LSODA with lband = ml: scipy's wrapper takes
    the packed rows followed by ml rows of zeros (its band factorisation's
    room); rows is an array or a function of y giving one."""
    def jac(t, y):
        p = rows(y) if callable(rows) else rows
        return np.vstack((p, np.zeros((ml, p.shape[1]))))
    return jac


def heat_case(exact_jacobian):
    n = 80
    dx = 1.0 / (n + 1)
    a = 1.0 / dx ** 2
    A = (np.diag(-2.0 * a * np.ones(n)) + np.diag(a * np.ones(n - 1), 1)
         + np.diag(a * np.ones(n - 1), -1))
    A_sparse = scipy.sparse.csc_matrix(A)
    u0 = np.ones(n)
    t_eval = np.linspace(0.0, 0.5, 11)
    eigenvalues, vectors = np.linalg.eigh(A)
    reference = vectors @ (np.exp(np.outer(eigenvalues, t_eval)) * (vectors.T @ u0)[:, None])

    def f(t, u):
        du = -2.0 * a * u
        du[1:] += a * u[:-1]
        du[:-1] += a * u[1:]
        return du

    def residual(t, u, up):
        return up - f(t, u)

    def band_jac(t, u, up, cj):
        ab = np.empty((3, n))
        ab[0, :] = -a
        ab[1, :] = 2.0 * a + cj
        ab[2, :] = -a
        return ab

    def atol(rtol):
        return rtol * 1e-2

    dae_args = dict(residual=residual, y0=u0, yp0=f(0.0, u0), band=(1, 1),
                    jac=band_jac if exact_jacobian else None)
    packed = np.empty((3, n))          # the rows of scipy.linalg.solve_banded
    packed[0, :], packed[1, :], packed[2, :] = a, -2.0 * a, a
    lsoda = dict(lband=1, uband=1, jac=lsoda_rows(packed, 1) if exact_jacobian else None)
    if exact_jacobian:
        ivp_args = dict(fun=f, y0=u0, jac=A_sparse, lsoda=lsoda)
    else:
        ivp_args = dict(fun=f, y0=u0, jac_sparsity=(A_sparse != 0).astype(float), lsoda=lsoda)
    return ("heat, 80 nodes", (0.0, 0.5), t_eval, reference, atol, dae_args, ivp_args)


def brusselator_case(exact_jacobian):
    m = 1000                      # grid points; u and v of each
    n = 2 * m
    alpha = 0.02
    c = alpha * (m + 1) ** 2
    x = np.arange(1, m + 1) / (m + 1)
    y0 = np.empty(n)
    y0[0::2] = 1.0 + np.sin(2.0 * np.pi * x)
    y0[1::2] = 3.0
    t_eval = np.linspace(0.0, 10.0, 11)

    def f(t, y):
        u, v = y[0::2], y[1::2]
        uu = np.concatenate(([1.0], u, [1.0]))
        vv = np.concatenate(([3.0], v, [3.0]))
        du = 1.0 + u * u * v - 4.0 * u + c * (uu[:-2] - 2.0 * u + uu[2:])
        dv = 3.0 * u - u * u * v + c * (vv[:-2] - 2.0 * v + vv[2:])
        out = np.empty(n)
        out[0::2], out[1::2] = du, dv
        return out

    def packed(y):
        """The Jacobian of f in the rows of scipy.linalg.solve_banded, (2, 2)."""
        u, v = y[0::2], y[1::2]
        p = np.zeros((5, n))
        p[0, 2:] = c
        p[4, :-2] = c
        p[2, 0::2] = 2.0 * u * v - 4.0 - 2.0 * c
        p[2, 1::2] = -u * u - 2.0 * c
        p[1, 1::2] = u * u              # d f_u / d v at the same node
        p[3, 0::2] = 3.0 - 2.0 * u * v  # d f_v / d u at the same node
        return p

    def sparse_jac(t, y):
        p = packed(y)
        return scipy.sparse.dia_matrix((p, [2, 1, 0, -1, -2]), shape=(n, n)).tocsc()

    def residual(t, y, yp):
        return yp - f(t, y)

    def band_jac(t, y, yp, cj):
        ab = -packed(y)
        ab[2, :] += cj
        return ab

    def atol(rtol):
        return rtol * 1e-2

    reference = solve_ivp(f, (0.0, 10.0), y0, method="Radau", t_eval=t_eval, rtol=1e-10,
                          atol=1e-12, jac=sparse_jac).y
    dae_args = dict(residual=residual, y0=y0, yp0=f(0.0, y0), band=(2, 2),
                    jac=band_jac if exact_jacobian else None)
    ivp_args = dict(fun=f, y0=y0, jac=sparse_jac if exact_jacobian else None,
                    lsoda=dict(lband=2, uband=2, jac=lsoda_rows(packed, 2) if exact_jacobian else None))
    return ("Brusselator, 2000", (0.0, 10.0), t_eval, reference, atol, dae_args, ivp_args)


def run_dae(case, rtol):
    name, span, t_eval, reference, atol, args, _ = case
    args = dict(args)
    residual = Counted(args.pop("residual"))
    y0, yp0 = args.pop("y0"), args.pop("yp0")

    def run():
        residual.calls = 0
        return dae.solve(residual, span, y0, yp0, t_eval=t_eval, rtol=rtol, atol=atol(rtol),
                         **args)

    seconds, res = best_time(run)
    if not res.success:
        return dict(failed=f"fails: {res.status.name}")
    return dict(seconds=seconds, steps=res.nsteps, fevals=residual.calls, jevals=res.njac,
                error=weighted_error(res.y, reference, rtol, atol(rtol)))


def run_ivp(case, rtol, method):
    name, span, t_eval, reference, atol, _, args = case
    args = dict(args)
    fun = Counted(args.pop("fun"))
    y0 = args.pop("y0")
    lsoda = args.pop("lsoda", None)
    if method == "LSODA" and lsoda is not None:
        args = dict(lsoda)   # LSODA takes a banded Jacobian in packed rows
    args = {k: v for k, v in args.items() if v is not None}

    def run():
        fun.calls = 0
        return solve_ivp(fun, span, y0, method=method, t_eval=t_eval, rtol=rtol,
                         atol=atol(rtol), **args)

    seconds, res = best_time(run)
    fevals = fun.calls
    if not res.success:
        return dict(failed=f"fails: {res.message}")
    # solve_ivp does not count its steps; without t_eval (which does not
    # change them) it returns one point a step.
    every_step = solve_ivp(fun, span, y0, method=method, rtol=rtol, atol=atol(rtol), **args)
    return dict(seconds=seconds, steps=every_step.t.size - 1, fevals=fevals, jevals=res.njev,
                error=weighted_error(res.y, reference, rtol, atol(rtol)))


def main():
    print("| problem | Jacobian | rtol | solver | time (ms) | steps | f evals | "
          "Jacobians | error (weights) |")
    print("|---|---|---|---|---:|---:|---:|---:|---:|")
    for make_case, jacobians, rtols in ((robertson_case, (True, False), (1e-6, 1e-9)),
                                        (heat_case, (True, False), (1e-6, 1e-9)),
                                        (brusselator_case, (True,), (1e-6,))):
        for exact_jacobian in jacobians:
            case = make_case(exact_jacobian)
            for rtol in rtols:
                rows = [("dae.solve", run_dae(case, rtol))]
                for method in ("BDF", "Radau", "LSODA"):
                    rows.append((f"solve_ivp {method}", run_ivp(case, rtol, method)))
                for solver, r in rows:
                    head = (f"| {case[0]} | {'exact' if exact_jacobian else 'differences'} "
                            f"| {rtol:g} | {solver} |")
                    if "failed" in r:
                        print(f"{head} {r['failed']} | | | | |")
                        continue
                    print(f"{head} {1e3 * r['seconds']:.1f} | {r['steps']} | {r['fevals']} "
                          f"| {r['jevals']} | {r['error']:.2g} |")


def dense_problem(seed, n=300):
    """y' = -A y - y^3 / 10, A dense with eigenvalues from 1 to 1e4."""
    rng = np.random.default_rng(seed)
    q, _ = np.linalg.qr(rng.standard_normal((n, n)))
    a = (q * np.logspace(0.0, 4.0, n)) @ q.T
    y0 = rng.standard_normal(n)
    eye = np.eye(n)

    def residual(t, y, yp):
        return yp + a @ y + 0.1 * y ** 3

    def jac(t, y, yp, cj):
        return a + np.diag(0.3 * y * y) + cj * eye

    return residual, jac, y0, -(a @ y0 + 0.1 * y0 ** 3)


def local_problem(seed, n=300):
    """y' = c (y(i-1) - 2 y(i) + y(i+1)) - y^3 + s, zero ends: a residual of a few
    elementwise operations, its Jacobian returned dense (n, n) as the user
    writes it."""
    rng = np.random.default_rng(seed)
    c = float(n + 1) ** 2
    source = rng.uniform(0.5, 1.5, n)
    y0 = np.zeros(n)
    eye = np.eye(n)
    stencil = c * (np.eye(n, k=1) + np.eye(n, k=-1) - 2.0 * eye)

    def f(y):
        padded = np.concatenate(([0.0], y, [0.0]))
        return c * (padded[:-2] - 2.0 * y + padded[2:]) - y ** 3 + source

    def residual(t, y, yp):
        return yp - f(y)

    def jac(t, y, yp, cj):
        return (cj * eye - stencil) + np.diag(3.0 * y * y)

    return residual, jac, y0, f(y0)


def thread_throughput(thread_counts=(1, 2, 4), solves_each=4):
    print()
    print("Each thread solves its own problem of 300 equations with the user's dense")
    print("Jacobian; the residual's own Python time holds the interpreter lock.")
    for name, make in (("local residual (elementwise, cheap)", local_problem),
                       ("dense residual (A @ y in numpy)", dense_problem)):
        thread_table(name, make, thread_counts, solves_each)


def thread_table(name, make, thread_counts, solves_each):
    import threading
    problems = [make(seed) for seed in range(max(thread_counts))]

    def solve_one(k):
        residual, jac, y0, yp0 = problems[k]
        res = dae.solve(residual, (0.0, 1.0), y0, yp0, jac=jac, rtol=1e-6, atol=1e-8,
                        t_eval=[1.0])
        assert res.success, res.message

    def worker(k):
        for _ in range(solves_each):
            solve_one(k)

    solve_one(0)                  # warm-up
    rates = {}
    for count in thread_counts:
        best = float("inf")
        for _ in range(3):
            threads = [threading.Thread(target=worker, args=(k,)) for k in range(count)]
            start = time.perf_counter()
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join()
            best = min(best, time.perf_counter() - start)
        rates[count] = count * solves_each / best
    print()
    print(f"| {name}: threads | problems per second | speed-up over one thread |")
    print("|---:|---:|---:|")
    for count in thread_counts:
        print(f"| {count} | {rates[count]:.2f} | {rates[count] / rates[1]:.2f} |")


if __name__ == "__main__":
    if "--threads" not in sys.argv[1:]:
        main()
    if "--no-threads" not in sys.argv[1:]:
        thread_throughput()
