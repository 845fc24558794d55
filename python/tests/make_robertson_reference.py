"""Prints the Robertson reference table of problems.py again: scipy's Radau
method on the ODE form at rtol=1e-12.  Takes a few seconds."""

import numpy as np
from scipy.integrate import solve_ivp

from problems import ROBERTSON_REFERENCE_T, robertson_ode, robertson_ode_jac


def main():
    sol = solve_ivp(robertson_ode, (0.0, ROBERTSON_REFERENCE_T[-1]), [1.0, 0.0, 0.0],
                    method="Radau", rtol=1e-12, atol=[1e-20, 1e-24, 1e-20],
                    t_eval=ROBERTSON_REFERENCE_T, jac=robertson_ode_jac)
    assert sol.success, sol.message
    for row in sol.y.T:
        print("    [" + ", ".join(repr(float(v)) for v in row) + "],")


if __name__ == "__main__":
    main()
