"""Robertson's kinetics with a compiled residual and Jacobian (numba), and a
sweep over perturbed rate constants on every core.

    y1' = -k1 y1 + k2 y2 y3
    y2' =  k1 y1 - k2 y2 y3 - k3 y2^2
    0   =  y1 + y2 + y3 - 1

The residual and Jacobian are C functions compiled by numba with the
signatures dae.RESIDUAL_SIGNATURE and dae.JACOBIAN_SIGNATURE: every argument
is a pointer (t[0] is t), the rate constants k come in as the user data
``args=(k,)``.  dae.solve then runs without the interpreter in the loop, and
solve_ensemble's threads run side by side.

Run it: /usr/bin/python3 robertson_numba.py   (needs numba: Debian's
python3-numba, installed by scripts/install-deps)
"""

import time

import numpy as np

import dae

try:
    from numba import carray, cfunc
except ImportError:
    raise SystemExit("robertson_numba.py needs numba (Debian: apt-get install python3-numba)")


@cfunc(dae.RESIDUAL_SIGNATURE)
def residual(t, y, yp, delta, ires, k, ints):
    delta[0] = yp[0] + k[0] * y[0] - k[1] * y[1] * y[2]
    delta[1] = yp[1] - k[0] * y[0] + k[1] * y[1] * y[2] + k[2] * y[1] * y[1]
    delta[2] = y[0] + y[1] + y[2] - 1.0


@cfunc(dae.JACOBIAN_SIGNATURE)
def jacobian(t, y, yp, pd, cj, k, ints):
    """dG/dy + cj dG/dy', column by column: j[col, row] is entry (row, col)."""
    j = carray(pd, (3, 3))
    j[0, 0] = k[0] + cj[0]
    j[1, 0] = -k[1] * y[2]
    j[2, 0] = -k[1] * y[1]
    j[0, 1] = -k[0]
    j[1, 1] = k[1] * y[2] + 2.0 * k[2] * y[1] + cj[0]
    j[2, 1] = k[1] * y[1]
    j[0, 2] = 1.0
    j[1, 2] = 1.0
    j[2, 2] = 1.0


RATES = np.array([0.04, 1.0e4, 3.0e7])
OPTIONS = dict(jac=jacobian, rtol=1e-8, atol=[1e-14, 1e-20, 1e-14],
               t_eval=0.4 * 10.0 ** np.arange(12))


def solve(k=RATES):
    return dae.solve(residual, (0.0, 4e10), [1.0, 0.0, 0.0], [-k[0], k[0], 0.0], args=(k,),
                     **OPTIONS)


def sweep(members=1000, spread=0.1, seed=1):
    """members sets of rate constants within +-spread of RATES, on threads."""
    rng = np.random.default_rng(seed)
    rates = RATES * (1.0 + spread * rng.uniform(-1.0, 1.0, (members, 3)))
    yp0 = np.column_stack([-rates[:, 0], rates[:, 0], np.zeros(members)])
    return rates, dae.solve_ensemble(residual, (0.0, 4e10), [1.0, 0.0, 0.0], yp0,
                                     parameters=rates, **OPTIONS)


if __name__ == "__main__":
    res = solve()
    print(res)
    for t, y in zip(res.t, res.y.T):
        print(f"t = {t:9.3g}   y = {y[0]:.6e} {y[1]:.6e} {y[2]:.6e}")
    start = time.perf_counter()
    rates, ens = sweep()
    seconds = time.perf_counter() - start
    y1 = np.array([r.y[0, -1] for r in ens.results])
    print(f"{len(ens)} members in {seconds:.2f} s, {len(ens.failed)} failed; "
          f"y1(4e10) from {y1.min():.4e} to {y1.max():.4e}")
