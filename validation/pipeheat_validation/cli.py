"""python3 -m pipeheat_validation: the validation report and figures.

    python3 -m pipeheat_validation [--records pipeheat.dat] [--pipeheat EXE]
                                   [--figures DIR]

Reads the records (running EXE in the records' directory first when the file
is missing), compares them with the exact semi-discrete solution and with the
Graetz series, prints the table and, with --figures, draws the PNG figures.
Exit status 0 when every record is within one unit of the last printed digit
of the exact semi-discrete solution (see deviations.within_one_unit), 1 when
not, 2 when the records cannot be had.
"""

import argparse
import os
import subprocess
import sys
from dataclasses import dataclass, field

import numpy as np

from . import e10, semi_discrete
from .deviations import column_deviations
from .graetz import GraetzSeries, graetz_modes, series_convergence, SMALLEST_Z
from .references import graetz_columns, semi_discrete_columns
from .report import full_report
from .tube_system import tube_system


@dataclass
class Summary:
    records_path: str
    record_count: int
    records: np.ndarray
    units: np.ndarray
    exact_columns: np.ndarray
    semi_discrete: list
    graetz: list
    records_pass: bool
    expm_vs_eigen: float
    expm_vs_uniformization: float
    smallest_component: float
    mode_count: int
    largest_lambda: float
    first_lambdas: list
    first_g: list
    coefficient_agreement: float
    last_z: float
    last_nusselt: float
    fully_developed: float
    dropped_modes: int
    convergence: dict
    figures: list = field(default_factory=list)


def method_errors(z_values):
    """The exact semi-discrete solution by three methods, compared.

    Returns (max |expm - eigen|, max relative |expm - uniformization| over
    the positive components, smallest positive component)."""
    system = tube_system()
    by_expm = semi_discrete.solve_expm(z_values, system)
    by_eigen = semi_discrete.solve_eigen(z_values, system)
    by_uniformization = semi_discrete.solve_uniformization(z_values, system)
    positive = by_uniformization > 0.0
    relative = np.abs(by_expm[positive] - by_uniformization[positive]) / by_uniformization[positive]
    return (float(np.max(np.abs(by_expm - by_eigen))), float(np.max(relative)),
            float(np.min(by_uniformization[positive])))


def summarise(records_path):
    records, units = e10.read_records(records_path)
    z = records[:, 0]
    exact = semi_discrete_columns(z)
    continuous = graetz_columns(z)
    semi = column_deviations(records, units, exact)
    expm_vs_eigen, expm_vs_uniformization, smallest = method_errors(z)

    modes = graetz_modes()
    series = GraetzSeries()
    positive_z = z[z > 0.0]
    radii = np.append(tube_system().radii, 1.0)
    dropped = modes.count // 4
    convergence = series_convergence(np.concatenate([[SMALLEST_Z], positive_z]), radii, dropped)
    return Summary(
        records_path=records_path,
        record_count=len(records),
        records=records,
        units=units,
        exact_columns=exact,
        semi_discrete=semi,
        graetz=column_deviations(records, units, continuous),
        records_pass=all(d.within_one_unit() for d in semi),
        expm_vs_eigen=expm_vs_eigen,
        expm_vs_uniformization=expm_vs_uniformization,
        smallest_component=smallest,
        mode_count=modes.count,
        largest_lambda=float(modes.lam[-1]),
        first_lambdas=list(modes.lam[:5]),
        first_g=list(modes.g[:5]),
        coefficient_agreement=modes.coefficient_agreement(),
        last_z=float(z[-1]),
        last_nusselt=float(series.nusselt(z[-1])),
        fully_developed=float(modes.lam[0] ** 2 / 2.0),
        dropped_modes=dropped,
        convergence=convergence,
    )


def obtain_records(records_path, pipeheat):
    """The records file, made by running pipeheat beside it when it is missing."""
    if os.path.exists(records_path):
        return True
    if pipeheat is None:
        print(f"pipeheat_validation: {records_path} is missing; give --pipeheat to make it",
              file=sys.stderr)
        return False
    directory = os.path.dirname(os.path.abspath(records_path))
    print(f"pipeheat_validation: {records_path} is missing; running {pipeheat} in {directory}")
    subprocess.run([os.path.abspath(pipeheat)], cwd=directory, check=True,
                   stdout=subprocess.DEVNULL)
    if os.path.basename(records_path) != "pipeheat.dat":
        os.replace(os.path.join(directory, "pipeheat.dat"), records_path)
    return os.path.exists(records_path)


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python3 -m pipeheat_validation",
                                     description="pipeheat's records against the exact references")
    parser.add_argument("--records", default="pipeheat.dat", help="the results file (default: %(default)s)")
    parser.add_argument("--pipeheat", help="the pipeheat program, run when the results file is missing")
    parser.add_argument("--figures", help="directory for the PNG figures (none drawn without it)")
    args = parser.parse_args(argv)

    if not obtain_records(args.records, args.pipeheat):
        return 2
    summary = summarise(args.records)
    if args.figures:
        from .figures import draw_all  # matplotlib only when figures are asked for
        summary.figures = draw_all(summary.records, summary.units, summary.exact_columns, args.figures)
    print(full_report(summary))
    return 0 if summary.records_pass else 1
