#!/usr/bin/python3
"""References of the Robertson and van der Pol examples, computed once by an
independent method and kept in examples_test.cpp: scipy.integrate.solve_ivp
with the implicit Runge-Kutta method Radau at tolerances far below the
examples' own, on the problems written as ODEs (Robertson's conservation law
replaced by its derivative, y3' = 3e7 y2^2).  LSODA at the same tolerances
is run beside it; the digits printed are those on which both agree to the
stated relative difference.  Needs Debian's python3-scipy.  The heat and
algebraic-constraint examples have closed forms and need no run."""
import numpy as np
from scipy.integrate import solve_ivp


def robertson(t, y):
    return [-0.04 * y[0] + 1e4 * y[1] * y[2],
            0.04 * y[0] - 1e4 * y[1] * y[2] - 3e7 * y[1] ** 2,
            3e7 * y[1] ** 2]


def robertson_jac(t, y):
    return [[-0.04, 1e4 * y[2], 1e4 * y[1]],
            [0.04, -1e4 * y[2] - 6e7 * y[1], -1e4 * y[1]],
            [0.0, 6e7 * y[1], 0.0]]


MU = 1000.0


def van_der_pol(t, y):
    return [y[1], MU * (1 - y[0] ** 2) * y[1] - y[0]]


def van_der_pol_jac(t, y):
    return [[0.0, 1.0], [-2 * MU * y[0] * y[1] - 1, MU * (1 - y[0] ** 2)]]


def solve(name, f, jac, y0, times, rtol, atol):
    runs = {}
    for method in ("Radau", "LSODA"):
        s = solve_ivp(f, (0.0, times[-1]), y0, method=method, jac=jac, t_eval=times,
                      rtol=rtol, atol=atol)
        assert s.status == 0, (method, s.message)
        runs[method] = s.y.T
    a, b = runs["Radau"], runs["LSODA"]
    print(f"// {name}: max relative difference Radau - LSODA "
          f"{np.max(np.abs(a - b) / np.abs(a)):.1e}")
    for t, row in zip(times, a):
        print("    {" + ", ".join(f"{v:.15e}" for v in [t, *row]) + "},")


solve("robertson", robertson, robertson_jac, [1.0, 0.0, 0.0],
      [0.4 * 10.0 ** k for k in range(12)], 1e-12, [1e-20, 1e-24, 1e-20])
solve("van_der_pol", van_der_pol, van_der_pol_jac, [2.0, 0.0],
      [300.0 * k for k in range(1, 11)], 1e-12, 1e-14)
