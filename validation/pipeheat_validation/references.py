"""The four checked columns of a record (wall-gradient ratio, axis
temperature, bulk temperature, wall-node temperature) from each reference."""

import numpy as np

from . import semi_discrete
from .graetz import GraetzSeries
from .tube_system import derive_results, tube_system

COLUMNS = ("wall-gradient ratio Nu", "axis temperature Y(1)",
           "bulk temperature S", "wall-node temperature Y(N)")


def columns_from_profiles(profiles, dx):
    """The four columns from node profiles (rows), derived as pipeheat derives them."""
    rows = []
    for y in profiles:
        bulk, ratio = derive_results(y, dx)
        rows.append((ratio, y[0], bulk, y[-1]))
    return np.array(rows)


def semi_discrete_columns(z_values, n=80, method="expm"):
    """The columns of the exact semi-discrete solution of the n-node model."""
    system = tube_system(n)
    solve = {"expm": semi_discrete.solve_expm,
             "eigen": semi_discrete.solve_eigen,
             "uniformization": semi_discrete.solve_uniformization}[method]
    return columns_from_profiles(solve(z_values, system), system.dx)


def graetz_columns(z_values, n=80):
    """The same quantities of the continuous problem: the exact Nusselt number,
    theta on the axis, the exact bulk temperature and theta at r = 1 - 1/n,
    where the model's last node lies.  NaN at z = 0, where the series does not
    converge."""
    series = GraetzSeries()
    wall_node = 1.0 - 1.0 / n
    rows = []
    for z in z_values:
        if z <= 0.0:
            rows.append((np.nan,) * 4)
        else:
            rows.append((series.nusselt(z), series.axis(z), series.bulk(z),
                         series.profile(z, [wall_node])[0]))
    return np.array(rows)
