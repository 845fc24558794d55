"""Record-by-record deviations of pipeheat's printed values from a reference."""

from dataclasses import dataclass

import numpy as np

from .references import COLUMNS

# pipeheat's RTOL = ATOL.  The integrator holds each component's error to
# about that size, so a printed digit worth less than a tenth of it (a value
# below 1e-3) says nothing about the integrator: there the deviation is
# judged in absolute terms instead.
TOLERANCE = 1e-5
RESOLVED_UNIT = TOLERANCE / 10.0


@dataclass(frozen=True)
class ColumnDeviation:
    name: str
    max_units: float        # largest |printed - reference| in units of the last printed digit
    z_max_units: float
    printed_at_max: float
    reference_at_max: float
    max_abs: float          # largest |printed - reference|
    z_max_abs: float
    max_units_resolved: float   # the largest in units where the unit >= RESOLVED_UNIT
    z_max_units_resolved: float
    printed_at_resolved: float
    reference_at_resolved: float
    max_abs_unresolved: float   # the largest absolute where the unit < RESOLVED_UNIT (0 if none)
    z_max_abs_unresolved: float
    max_units_unresolved: float # and the largest in units there
    z_max_units_unresolved: float
    unresolved_count: int

    def within_one_unit(self):
        """Within one unit of the last digit wherever that digit is resolved,
        and within RESOLVED_UNIT where it is not."""
        return self.max_units_resolved <= 1.0 and self.max_abs_unresolved <= RESOLVED_UNIT


def _arg_max(values):
    if not np.any(np.isfinite(values)):
        return None
    return int(np.nanargmax(values))


def column_deviations(records, units, reference):
    """One ColumnDeviation per checked column.

    records, units: the arrays of e10.read_records (z in column 0, the checked
    values in columns 1 to 4); reference: the four reference columns per
    record, NaN where a reference has no value (such records are left out).
    """
    z = records[:, 0]
    results = []
    for column, name in enumerate(COLUMNS):
        printed = records[:, column + 1]
        unit = units[:, column + 1]
        exact = reference[:, column]
        deviation = np.abs(printed - exact)
        in_units = deviation / unit
        resolved = unit >= RESOLVED_UNIT * (1.0 - 1e-12)
        i_units = _arg_max(in_units)
        i_abs = _arg_max(deviation)
        i_res = _arg_max(np.where(resolved, in_units, np.nan))
        i_unres = _arg_max(np.where(~resolved, deviation, np.nan))
        i_unres_units = _arg_max(np.where(~resolved, in_units, np.nan))
        results.append(ColumnDeviation(
            name=name,
            max_units=float(in_units[i_units]),
            z_max_units=float(z[i_units]),
            printed_at_max=float(printed[i_units]),
            reference_at_max=float(exact[i_units]),
            max_abs=float(deviation[i_abs]),
            z_max_abs=float(z[i_abs]),
            max_units_resolved=float(in_units[i_res]) if i_res is not None else 0.0,
            z_max_units_resolved=float(z[i_res]) if i_res is not None else float("nan"),
            printed_at_resolved=float(printed[i_res]) if i_res is not None else float("nan"),
            reference_at_resolved=float(exact[i_res]) if i_res is not None else float("nan"),
            max_abs_unresolved=float(deviation[i_unres]) if i_unres is not None else 0.0,
            z_max_abs_unresolved=float(z[i_unres]) if i_unres is not None else float("nan"),
            max_units_unresolved=float(in_units[i_unres_units]) if i_unres_units is not None else 0.0,
            z_max_units_unresolved=float(z[i_unres_units]) if i_unres_units is not None else float("nan"),
            unresolved_count=int(np.sum(~resolved & np.isfinite(deviation))),
        ))
    return results
