"""Dense output: the pendulum's steps and the curve between them.

The integrator chooses its own steps, a few dozen per swing; with
dense_output=True the result's sol(t) gives the solution anywhere between
them from each step's own polynomial (the one the integrator interpolates
with), so a smooth plot needs no t_eval chosen in advance and no second
integration.
"""

import numpy as np

import dae
import pendulum


def solve(rtol=1e-4):
    angle = np.radians(-30.0)
    x0, y0 = np.cos(angle), np.sin(angle)
    s0 = [x0, y0, 0.0, 0.0, -pendulum.G * y0]
    return dae.solve(pendulum.residual, (0.0, 4.0), s0, None, consistent_yp0=True,
                     rtol=rtol, atol=rtol, dense_output=True)


def plot(res, axes):
    t = np.linspace(res.t[0], res.t[-1], 2001)
    x, y = res.sol(t)[:2]
    axes.plot(t, x, label="x, sol(t)")
    axes.plot(t, y, label="y, sol(t)")
    axes.plot(res.t, res.y[0], "o", markersize=3, color="C0", label="the steps")
    axes.plot(res.t, res.y[1], "o", markersize=3, color="C1")
    axes.set_xlabel("t")
    axes.set_title(f"Pendulum: {res.nsteps} steps, the solution between them from sol")
    axes.legend(loc="upper right")


if __name__ == "__main__":
    res = solve()
    print(res)
    print(res.sol)
    print("x at t = 1.234:", res.sol(1.234)[0])
