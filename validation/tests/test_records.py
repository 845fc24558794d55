"""pipeheat's records against the exact solution of its semi-discrete system:
the integrator's error, as printed."""

import os
import subprocess

import pytest

from pipeheat_validation import e10
from pipeheat_validation.deviations import RESOLVED_UNIT, column_deviations
from pipeheat_validation.references import semi_discrete_columns

ONE_UNIT_COLUMNS = ("wall-gradient ratio Nu", "bulk temperature S", "wall-node temperature Y(N)")


def run_pipeheat(exe, directory):
    result = subprocess.run([exe], cwd=directory, stdout=subprocess.PIPE, check=False)
    assert result.returncode == 0
    return os.path.join(directory, "pipeheat.dat")


@pytest.fixture(scope="module", params=["committed golden file", "built pipeheat"])
def records(request, golden_records_path, tmp_path_factory):
    if request.param == "committed golden file":
        path = golden_records_path
    else:
        exe = request.getfixturevalue("pipeheat_exe")
        path = run_pipeheat(exe, str(tmp_path_factory.mktemp("pipeheat")))
    return e10.read_records(path)


@pytest.fixture(scope="module")
def exact(records):
    return semi_discrete_columns(records[0][:, 0])


@pytest.fixture(scope="module")
def deviations(records, exact):
    return {d.name: d for d in column_deviations(records[0], records[1], exact)}


def test_the_run_writes_the_committed_records(pipeheat_exe, golden_records_path, tmp_path):
    path = run_pipeheat(pipeheat_exe, str(tmp_path))
    with open(path, "rb") as written, open(golden_records_path, "rb") as golden:
        assert written.read() == golden.read()


@pytest.mark.parametrize("name", ONE_UNIT_COLUMNS)
def test_every_record_is_within_one_unit_of_the_last_digit(deviations, name):
    assert deviations[name].max_units <= 1.0


def test_axis_temperature_within_one_unit_where_the_digit_is_resolved(deviations):
    # Below 1e-3 the last printed digit of the axis temperature is worth less
    # than a tenth of the integrator's absolute tolerance (1e-5), and values
    # near 1e-100 are no more than rounding noise of the corrector: there the
    # deviation is bounded in absolute terms.
    axis = deviations["axis temperature Y(1)"]
    assert axis.max_units_resolved <= 1.0
    assert axis.max_abs_unresolved <= RESOLVED_UNIT
    assert axis.unresolved_count == 101  # phase 1 and z = 0.02


def test_a_record_two_units_off_is_caught(records, exact):
    values, units = records
    values = values.copy()
    values[60, 1] += 2.0 * units[60, 1]          # the wall-gradient ratio at z = 0.006
    values[120, 4] -= 1.5 * units[120, 4]        # the wall-node temperature at z = 0.21
    caught = {d.name: d for d in column_deviations(values, units, exact)}
    assert caught["wall-gradient ratio Nu"].max_units > 1.0
    assert caught["wall-gradient ratio Nu"].z_max_units == pytest.approx(0.006)
    assert not caught["wall-node temperature Y(N)"].within_one_unit()
    assert caught["bulk temperature S"].within_one_unit()
