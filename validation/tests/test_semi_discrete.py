"""The exact semi-discrete solution: three methods agree, also on the tiny
values near the inlet."""

import numpy as np
import pytest

from pipeheat_validation import e10, semi_discrete
from pipeheat_validation.graetz import graetz_modes
from pipeheat_validation.tube_system import tube_system


@pytest.fixture(scope="module")
def record_z(golden_records_path):
    return e10.read_records(golden_records_path)[0][:, 0]


@pytest.fixture(scope="module")
def by_expm(record_z):
    return semi_discrete.solve_expm(record_z)


def test_matrix_exponential_and_eigen_decomposition_agree(record_z, by_expm):
    by_eigen = semi_discrete.solve_eigen(record_z)
    assert np.max(np.abs(by_expm - by_eigen)) <= 1e-11


def test_matrix_exponential_is_accurate_in_every_component_near_the_inlet(record_z, by_expm):
    # Phase 1 (z <= 0.01), where the axis temperature falls to 1e-115: the
    # nonnegative series bounds the relative error of every component.
    phase_1 = record_z <= 0.0100001
    by_uniformization = semi_discrete.solve_uniformization(record_z[phase_1])
    positive = by_uniformization > 0.0
    assert np.all(positive[1:])            # every node warms at once in the semi-discrete model
    assert np.min(by_uniformization[1:]) < 1e-100
    relative = np.abs(by_expm[phase_1][positive] - by_uniformization[positive]) / by_uniformization[positive]
    assert np.max(relative) <= 1e-9


def test_the_solution_starts_cold_and_heats_monotonically(by_expm):
    assert np.all(by_expm[0] == 0.0)
    assert np.all(np.diff(by_expm, axis=0) >= 0.0)
    assert np.all(by_expm <= 1.0)


def test_the_symmetrising_weights_make_the_system_symmetric():
    solution = semi_discrete.EigenSolution(tube_system())
    assert solution.asymmetry <= 1e-15
    assert np.all(solution.rates < 0.0)


def test_the_slowest_rate_approaches_the_first_graetz_eigenvalue():
    # The slowest mode of the 80-node system decays like exp(-lambda_0^2 z)
    # up to the discretisation error.
    rate = semi_discrete.EigenSolution(tube_system()).rates[-1]
    lam0 = graetz_modes().lam[0]
    assert -rate == pytest.approx(lam0 ** 2, rel=2e-4)
