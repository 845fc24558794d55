"""The tool as `make validate` runs it: the report, the figures, and the
results file made by pipeheat when it is missing."""

import os
import shutil

import pytest

from pipeheat_validation import cli

FIGURES = ("nusselt.png", "bulk_temperature.png", "radial_profiles.png",
           "record_error.png", "discretisation_error.png")
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


@pytest.fixture(scope="module")
def report(golden_records_path, tmp_path_factory):
    pytest.importorskip("matplotlib")
    directory = tmp_path_factory.mktemp("validate")
    records = directory / "pipeheat.dat"
    shutil.copyfile(golden_records_path, records)
    figures = directory / "figures"
    capture = pytest.MonkeyPatch()
    lines = []
    capture.setattr("builtins.print", lambda *args, **kwargs: lines.append(" ".join(map(str, args))))
    try:
        status = cli.main(["--records", str(records), "--figures", str(figures)])
    finally:
        capture.undo()
    return status, "\n".join(lines), figures


def test_the_records_pass_and_the_table_has_every_column(report):
    status, text, _ = report
    assert status == 0
    for column in ("wall-gradient ratio Nu", "axis temperature Y(1)", "bulk temperature S",
                   "wall-node temperature Y(N)"):
        assert text.count(f"| {column} |") == 2   # against both references
    assert "2.70436, 6.67903, 10.67338, 14.67108, 18.66987" in text
    assert ": yes" in text


def test_every_figure_is_a_png(report):
    _, text, figures = report
    for name in FIGURES:
        path = figures / name
        with open(path, "rb") as stream:
            assert stream.read(8) == PNG_SIGNATURE
        assert os.path.getsize(path) > 10000
        assert str(path) in text


def test_records_off_by_more_than_a_unit_fail(golden_records_path, tmp_path, capsys):
    with open(golden_records_path, "rb") as stream:
        lines = stream.read().split(b"\r\n")
    # z = 0.51: the wall-gradient ratio .3680E+01 becomes .3690E+01.
    assert lines[150].startswith(b"  .5100E+00  .3680E+01")
    lines[150] = lines[150].replace(b".3680E+01", b".3690E+01")
    records = tmp_path / "pipeheat.dat"
    records.write_bytes(b"\r\n".join(lines))
    assert cli.main(["--records", str(records)]) == 1
    assert ": NO" in capsys.readouterr().out


def test_a_missing_results_file_is_made_by_pipeheat(pipeheat_exe, golden_records_path, tmp_path):
    records = tmp_path / "pipeheat.dat"
    assert cli.obtain_records(str(records), pipeheat_exe)
    assert records.read_bytes() == open(golden_records_path, "rb").read()


def test_a_missing_results_file_without_pipeheat_is_an_error(tmp_path):
    assert cli.main(["--records", str(tmp_path / "pipeheat.dat")]) == 2
