"""pipeheat's semi-discrete tube model as the linear system M Y' = A Y + b.

The model residual of pipeheat (Programas/pipeheat/tube_model.cpp) is
G(Y, Y') = M Y' - (A Y + b) with, for N nodes, dx = 1/N and node i at
r_i = (i - 1) dx (counted from 1; the wall r = 1 is a virtual node N + 1 held
at 1):

    axis, i = 1          M = 1,          row  -4/dx2 at i, 4/dx2 at i + 1
    interior and i = N   M = 1 - r_i^2,  row  1/dx2 - 1/(2 dx r_i) at i - 1,
                                              -2/dx2 at i,
                                              1/dx2 + 1/(2 dx r_i) at i + 1
    b                    0 except b_N = 1/dx2 + 1/(2 dx r_N), the wall's
                         coefficient moved to the right-hand side.

The derived quantities follow Programas/pipeheat/results.cpp operation by
operation, so that they round exactly as pipeheat's do.
"""

import math
from dataclasses import dataclass

import numpy as np

NODES = 80  # pipeheat's grid


@dataclass(frozen=True)
class TubeSystem:
    n: int
    dx: float
    radii: np.ndarray  # r_i = (i - 1) dx
    m: np.ndarray      # the diagonal of M
    a: np.ndarray      # A, n x n
    b: np.ndarray


def tube_system(n=NODES):
    """M, A and b of the n-node model, with pipeheat's dx = 1.0 / n."""
    if n < 3:
        raise ValueError("the model needs an axis node, an interior node and a last node")
    dx = 1.0 / n
    dx2 = dx * dx
    # r formed from the node number, as the model forms it.
    radii = np.array([float(i) * dx for i in range(n)])
    m = np.ones(n)
    a = np.zeros((n, n))
    b = np.zeros(n)

    a[0, 0] = -4.0 / dx2
    a[0, 1] = 4.0 / dx2
    for row in range(1, n):
        r = radii[row]
        m[row] = 1.0 - r * r
        a[row, row - 1] = 1.0 / dx2 - 1.0 / (2.0 * dx * r)
        a[row, row] = -2.0 / dx2
        upper = 1.0 / dx2 + 1.0 / (2.0 * dx * r)
        if row < n - 1:
            a[row, row + 1] = upper
        else:
            b[row] = upper  # the wall node, theta = 1
    return TubeSystem(n, dx, radii, m, a, b)


def residual(system, y, yprime):
    """G(Y, Y') = M Y' - (A Y + b): what pipeheat's model returns, up to rounding."""
    return system.m * yprime - (system.a @ y + system.b)


def derive_results(y, dx):
    """(S, wall-gradient ratio) of a profile y, rounded as pipeheat rounds them.

    S = 4 int_0^1 (1 - r^2) theta r dr with theta taken as the mean of its end
    values on each interval; the ratio is 2 (1 - Y_N) / ((1 - S)(1 - r_N)).
    math.pow is the C library's pow, the one std::pow calls.
    """
    n = len(y)
    s = 0.0
    for k in range(2, n + 1):
        x1 = float(k - 1) * dx
        x0 = float(k - 2) * dx
        s = ((((math.pow(x1, 2.0) / 2.0 - math.pow(x0, 2.0) / 2.0) - math.pow(x1, 4.0) / 4.0)
              + math.pow(x0, 4.0) / 4.0) * (float(y[k - 2]) + float(y[k - 1]))) * 2.0 + s
    x1 = float(n) * dx
    x0 = float(n - 1) * dx
    s = ((((math.pow(x1, 2.0) - math.pow(x0, 2.0)) / 2.0)
          - ((math.pow(x1, 4.0) - math.pow(x0, 4.0)) / 4.0)) * (float(y[n - 1]) + 1.0)) * 2.0 + s
    ratio = ((2.0 / (1.0 - s)) * (1.0 - float(y[n - 1]))) / (1.0 - x0)
    return s, ratio
