"""Prints what the dae package found first on sys.path computes, exactly
(float.hex), for a comparison of two builds of the package: a stiff ODE with
its Jacobian, a banded DAE-free heat equation, and an event search."""

import numpy as np

import dae


def robertson(t, y, yp):
    return np.array([yp[0] + 0.04 * y[0] - 1.0e4 * y[1] * y[2],
                     yp[1] - 0.04 * y[0] + 1.0e4 * y[1] * y[2] + 3.0e7 * y[1] ** 2,
                     y[0] + y[1] + y[2] - 1.0])


def heat(t, y, yp):
    n = len(y)
    g = yp.copy()
    for i in range(n):
        left = y[i - 1] if i > 0 else 0.0
        right = y[i + 1] if i < n - 1 else 0.0
        g[i] -= (n + 1) ** 2 * (left - 2.0 * y[i] + right)
    return g


def falling(t, y, yp):
    return np.array([yp[0] - y[1], yp[1] + 9.81])


def show(name, res):
    print(name, res.status, len(res.t))
    for t, y in zip(res.t, np.asarray(res.y).T):
        print(float(t).hex(), " ".join(float(v).hex() for v in y))


print("version", dae.__version__)
show("robertson", dae.solve(robertson, (0.0, 4.0e1), [1.0, 0.0, 0.0], [-0.04, 0.04, 0.0],
                            rtol=1e-6, atol=1e-8, t_eval=[4.0e-1, 4.0, 4.0e1]))
n = 12
y0 = np.sin(np.pi * np.arange(1, n + 1) / (n + 1))
show("heat", dae.solve(heat, (0.0, 0.1), y0, -np.pi ** 2 * y0, band=(1, 1), rtol=1e-7, atol=1e-9,
                       t_eval=np.linspace(0.0, 0.1, 5)))
res = dae.solve(falling, (0.0, 2.0), [10.0, 0.0], [0.0, -9.81],
                events=lambda t, y, yp: y[0], rtol=1e-9, atol=1e-9)
show("falling", res)
for event in getattr(res, "t_events", []) or []:
    print("event", " ".join(float(v).hex() for v in np.atleast_1d(event)))
