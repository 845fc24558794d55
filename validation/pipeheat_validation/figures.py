"""The PNG figures of the validation.

Each function draws one figure into a directory and returns its path.  The
files carry no time stamp or version text, so a run that computes the same
curves writes the same bytes.
"""

import os

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402  (after the backend is chosen)
import numpy as np  # noqa: E402

from .asymptotes import FULLY_DEVELOPED_NUSSELT, leveque_nusselt  # noqa: E402
from .graetz import GraetzSeries  # noqa: E402
from .references import COLUMNS, columns_from_profiles  # noqa: E402
from .semi_discrete import EigenSolution, solve_expm  # noqa: E402
from .tube_system import tube_system  # noqa: E402

NUSSELT = "nusselt.png"
BULK = "bulk_temperature.png"
PROFILES = "radial_profiles.png"
RECORD_ERROR = "record_error.png"
DISCRETISATION = "discretisation_error.png"

PROFILE_Z = (0.001, 0.005, 0.02, 0.05, 0.1, 0.2, 0.5)
REFINED_NODES = (80, 160, 320)


def _save(figure, directory, name):
    path = os.path.join(directory, name)
    figure.savefig(path, dpi=100, metadata={"Software": None})
    plt.close(figure)
    return path


def _curve_z(records):
    last = float(records[-1, 0])
    return np.geomspace(1e-4, last, 240)


def _semi_discrete_curves(z, n=80):
    """Columns of the n-node semi-discrete solution along z (eigen method:
    accurate to 1e-12 in absolute terms, plenty for a curve)."""
    system = tube_system(n)
    return columns_from_profiles(EigenSolution(system).solve(z), system.dx)


def nusselt_figure(records, directory):
    z = _curve_z(records)
    series = GraetzSeries()
    figure, axes = plt.subplots(figsize=(8, 5.5))
    axes.semilogx(z, [series.nusselt(v) for v in z], "k-", lw=1.5, label="Graetz series (continuous, exact)")
    axes.semilogx(z, _semi_discrete_curves(z)[:, 0], "C0--", lw=1.2,
                  label="80-node semi-discrete system, exact")
    inside = records[:, 0] > 0.0
    axes.semilogx(records[inside, 0], records[inside, 1], "C3o", ms=3.5, mfc="none",
                  label="pipeheat.dat records")
    axes.semilogx(z, [leveque_nusselt(v) for v in z], "C2:", lw=1.5,
                  label=r"Lévêque entrance asymptote $1.357\,z^{-1/3}$")
    axes.axhline(FULLY_DEVELOPED_NUSSELT, color="C1", ls="-.", lw=1.2,
                 label=rf"fully developed $\lambda_0^2/2 = {FULLY_DEVELOPED_NUSSELT}$")
    axes.set_ylim(0.0, 32.0)
    axes.set_xlabel(r"axial position $z = 2x/(D\,Re\,Pr)$")
    axes.set_ylabel("local Nusselt number (wall-gradient ratio)")
    axes.set_title("Local Nusselt number along the tube")
    axes.grid(True, which="both", alpha=0.3)
    axes.legend()
    figure.tight_layout()
    return _save(figure, directory, NUSSELT)


def bulk_figure(records, directory):
    z = _curve_z(records)
    series = GraetzSeries()
    figure, axes = plt.subplots(figsize=(8, 5.5))
    axes.semilogx(z, [series.bulk(v) for v in z], "k-", lw=1.5, label="Graetz series (continuous, exact)")
    axes.semilogx(z, _semi_discrete_curves(z)[:, 2], "C0--", lw=1.2,
                  label="80-node semi-discrete system, exact")
    inside = records[:, 0] > 0.0
    axes.semilogx(records[inside, 0], records[inside, 3], "C3o", ms=3.5, mfc="none",
                  label="pipeheat.dat records")
    axes.set_xlabel(r"axial position $z = 2x/(D\,Re\,Pr)$")
    axes.set_ylabel(r"bulk (cup-mixing) temperature $S$")
    axes.set_title("Bulk temperature along the tube")
    axes.grid(True, which="both", alpha=0.3)
    axes.legend(loc="upper left")
    figure.tight_layout()
    return _save(figure, directory, BULK)


def profiles_figure(directory, z_values=PROFILE_Z):
    system = tube_system()
    nodes = solve_expm(z_values, system)
    radii = np.linspace(0.0, 1.0, 201)
    series = GraetzSeries()
    figure, axes = plt.subplots(figsize=(8, 5.5))
    for index, z in enumerate(z_values):
        colour = f"C{index}"
        axes.plot(radii, series.profile(z, radii), "-", color=colour, lw=1.3)
        axes.plot(np.append(system.radii, 1.0), np.append(nodes[index], 1.0), "o", color=colour,
                  ms=2.5, label=f"z = {z:g}")
    axes.plot([], [], "k-", label="Graetz series")
    axes.plot([], [], "ko", ms=2.5, label="80-node system, exact (nodes)")
    axes.set_xlabel("radius r")
    axes.set_ylabel(r"temperature $\theta$")
    axes.set_title("Radial temperature profiles")
    axes.set_xlim(0.0, 1.0)
    axes.set_ylim(-0.02, 1.02)
    axes.grid(True, alpha=0.3)
    axes.legend(loc="upper left", fontsize="small")
    figure.tight_layout()
    return _save(figure, directory, PROFILES)


def record_error_figure(records, units, exact_columns, directory):
    """|printed - exact| in units of the last printed digit, per column."""
    inside = records[:, 0] > 0.0
    z = records[inside, 0]
    figure, axes = plt.subplots(figsize=(8, 5.5))
    markers = ("o", "s", "^", "v")
    for column, name in enumerate(COLUMNS):
        deviation = np.abs(records[inside, column + 1] - exact_columns[inside, column])
        in_units = deviation / units[inside, column + 1]
        axes.loglog(z, np.maximum(in_units, 1e-4), markers[column], ms=3.5, mfc="none", label=name)
    axes.axhline(0.5, color="grey", ls=":", lw=1.2, label="0.5: rounding to 4 digits alone")
    axes.axhline(1.0, color="k", ls="--", lw=1.2, label="1 unit of the last printed digit")
    axes.set_xlabel(r"axial position $z$")
    axes.set_ylabel("|record - exact semi-discrete| / unit of last digit")
    axes.set_title("pipeheat's records against the exact 80-node solution")
    axes.set_ylim(1e-4, 1e5)
    axes.grid(True, which="both", alpha=0.3)
    axes.legend(fontsize="small", loc="upper right")
    figure.tight_layout()
    return _save(figure, directory, RECORD_ERROR)


def discretisation_figure(records, directory, node_counts=REFINED_NODES):
    """The semi-discrete model's own error against the continuous problem, for several N."""
    z = _curve_z(records)
    series = GraetzSeries()
    exact_nu = np.array([series.nusselt(v) for v in z])
    exact_bulk = np.array([series.bulk(v) for v in z])
    figure, (top, bottom) = plt.subplots(2, 1, figsize=(8, 8), sharex=True)
    previous = None
    for index, n in enumerate(node_counts):
        columns = _semi_discrete_curves(z, n)
        nu_error = np.abs(columns[:, 0] - exact_nu) / exact_nu
        bulk_error = np.abs(columns[:, 2] - exact_bulk)
        nu_label = bulk_label = f"N = {n}"
        if previous is not None:
            # The median over z of the error ratio to the coarser grid: 2 for
            # a first-order error, 4 for a second-order one.
            nu_label += f"  (error / {np.median(previous[0] / nu_error):.2f})"
            bulk_label += f"  (error / {np.median(previous[1] / bulk_error):.2f})"
        top.loglog(z, nu_error, f"C{index}-", label=nu_label)
        bottom.loglog(z, bulk_error, f"C{index}-", label=bulk_label)
        previous = (nu_error, bulk_error)
    top.set_ylabel("relative error of Nu")
    top.set_title("Error of the N-node semi-discrete model against the Graetz series")
    bottom.set_ylabel("absolute error of S")
    bottom.set_xlabel(r"axial position $z$")
    for axes in (top, bottom):
        axes.grid(True, which="both", alpha=0.3)
        axes.legend()
    figure.tight_layout()
    return _save(figure, directory, DISCRETISATION)


def draw_all(records, units, exact_columns, directory):
    os.makedirs(directory, exist_ok=True)
    return [
        nusselt_figure(records, directory),
        bulk_figure(records, directory),
        profiles_figure(directory),
        record_error_figure(records, units, exact_columns, directory),
        discretisation_figure(records, directory),
    ]
