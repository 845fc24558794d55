"""Robertson's stiff chemical kinetics as a DAE, from t = 0 to 4e10.

    y1' = -0.04 y1 + 1e4 y2 y3
    y2' =  0.04 y1 - 1e4 y2 y3 - 3e7 y2^2
    0   =  y1 + y2 + y3 - 1            (mass balance, an algebraic equation)

Run it to print the solution at each decade: /usr/bin/python3 robertson.py
"""

import numpy as np

import dae


def residual(t, y, yp):
    r1, r2, r3 = 0.04 * y[0], 1e4 * y[1] * y[2], 3e7 * y[1] ** 2
    return np.array([yp[0] + r1 - r2,
                     yp[1] - r1 + r2 + r3,
                     y[0] + y[1] + y[2] - 1.0])


def jacobian(t, y, yp, cj):
    """dG/dy + cj dG/dy'."""
    return np.array([[0.04 + cj, -1e4 * y[2], -1e4 * y[1]],
                     [-0.04, 1e4 * y[2] + 6e7 * y[1] + cj, 1e4 * y[1]],
                     [1.0, 1.0, 1.0]])


def solve():
    t_eval = np.geomspace(4e-6, 4e10, 65)        # four points a decade
    return dae.solve(residual, (0.0, 4e10), [1.0, 0.0, 0.0], [-0.04, 0.04, 0.0],
                     t_eval=t_eval, rtol=1e-6, atol=[1e-8, 1e-12, 1e-8], jac=jacobian)


def plot(res, axes):
    for k, label in enumerate(["$y_1$", "$10^4 y_2$", "$y_3$"]):
        scale = 1e4 if k == 1 else 1.0
        axes.semilogx(res.t, scale * res.y[k], label=label)
    axes.set_xlabel("t")
    axes.set_title("Robertson kinetics as a DAE (dae.solve)")
    axes.legend()
    axes.grid(True, which="major", alpha=0.3)


if __name__ == "__main__":
    res = solve()
    print(res)
    for t, y in zip(res.t[::4], res.y.T[::4]):
        print(f"t = {t:9.3g}   y = {y[0]:.6e} {y[1]:.6e} {y[2]:.6e}")
