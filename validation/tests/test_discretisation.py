"""The semi-discrete model converges to the continuous problem as N grows:
the wall-gradient ratio (a one-sided difference) to first order, the bulk
temperature to second order."""

import numpy as np
import pytest

from pipeheat_validation.graetz import GraetzSeries
from pipeheat_validation.references import columns_from_profiles
from pipeheat_validation.semi_discrete import EigenSolution
from pipeheat_validation.tube_system import tube_system

Z = np.array([1e-3, 1e-2, 0.03, 0.3])


def model_errors(n):
    system = tube_system(n)
    columns = columns_from_profiles(EigenSolution(system).solve(Z), system.dx)
    series = GraetzSeries()
    nu = np.array([series.nusselt(z) for z in Z])
    bulk = np.array([series.bulk(z) for z in Z])
    return np.abs(columns[:, 0] - nu) / nu, np.abs(columns[:, 2] - bulk)


@pytest.fixture(scope="module")
def errors():
    return {n: model_errors(n) for n in (80, 160, 320)}


def test_nusselt_error_halves_when_n_doubles(errors):
    for coarse, fine in ((80, 160), (160, 320)):
        ratio = errors[coarse][0] / errors[fine][0]
        assert np.all((ratio > 1.9) & (ratio < 2.1))


def test_bulk_error_quarters_when_n_doubles(errors):
    for coarse, fine in ((80, 160), (160, 320)):
        ratio = errors[coarse][1] / errors[fine][1]
        assert np.all((ratio > 3.7) & (ratio < 4.3))


def test_the_80_node_model_is_within_a_percent(errors):
    assert np.max(errors[80][0]) < 1e-2
    assert np.max(errors[80][1]) < 1e-3
