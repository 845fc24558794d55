"""The continuous Graetz series: eigenvalues, constants, the fully developed
limit and convergence for every z >= 1e-4."""

import numpy as np
import pytest

from pipeheat_validation.asymptotes import FULLY_DEVELOPED_NUSSELT, leveque_nusselt
from pipeheat_validation.graetz import GraetzSeries, graetz_modes, series_convergence

CLASSIC_LAMBDA = [2.70436, 6.67903, 10.67338, 14.67108, 18.66987]
CLASSIC_G = [0.74877, 0.54383, 0.46286, 0.41542, 0.38292]


def test_eigenvalues_are_the_classic_five():
    lam = graetz_modes().lam[:5]
    np.testing.assert_allclose(lam, CLASSIC_LAMBDA, rtol=0, atol=5e-6)


def test_constants_are_the_classic_five():
    np.testing.assert_allclose(graetz_modes().g[:5], CLASSIC_G, rtol=0, atol=5e-6)


def test_eigenvalues_follow_the_large_n_asymptote():
    lam = graetz_modes().lam
    n = np.arange(len(lam))
    assert np.all(np.abs(lam - (4 * n + 8.0 / 3.0)) < 0.05)
    assert np.all(np.diff(lam) > 3.9)      # no root missed or found twice


def test_coefficients_by_roots_and_by_quadrature_agree():
    assert graetz_modes().coefficient_agreement() <= 1e-9


def test_nusselt_at_the_largest_record_is_fully_developed(golden_records_path):
    from pipeheat_validation import e10
    last_z = e10.read_records(golden_records_path)[0][-1, 0]
    assert abs(GraetzSeries().nusselt(last_z) - FULLY_DEVELOPED_NUSSELT) <= 1e-4
    assert graetz_modes().lam[0] ** 2 / 2.0 == pytest.approx(FULLY_DEVELOPED_NUSSELT, abs=1e-4)


def test_the_series_has_converged_down_to_z_1e_4():
    z = np.array([1e-4, 2e-4, 1e-3, 1e-2, 0.1, 0.51])
    radii = np.linspace(0.0, 1.0, 81)
    changes = series_convergence(z, radii)
    assert changes["nusselt"] <= 1e-13
    assert changes["bulk"] <= 1e-13
    assert changes["profile"] <= 1e-13


def test_too_few_modes_is_noticed_at_small_z():
    # The same measure does see a truncation that matters: 20 modes at z = 1e-4.
    changes = series_convergence([1e-4], np.linspace(0.0, 1.0, 11), drop=180)
    assert changes["nusselt"] > 1e-3


def test_the_profile_meets_its_boundary_and_inlet_conditions():
    series = GraetzSeries()
    assert series.profile(0.05, [1.0])[0] == pytest.approx(1.0, abs=1e-12)
    # Near the inlet the heat has not gone further than a thin layer
    # (about (9 z / 2)^(1/3) = 0.017 thick at z = 1e-4): the core is cold.
    assert np.max(np.abs(series.profile(1e-4, np.linspace(0.0, 0.7, 8)))) <= 1e-12
    assert series.axis(0.2) == pytest.approx(series.profile(0.2, [0.0])[0], abs=1e-14)


def test_the_entrance_approaches_leveque():
    series = GraetzSeries()
    # Below z = 1e-3 the thermal layer is thin enough for the ratio to rise
    # steadily towards 1.
    ratios = [series.nusselt(z) / leveque_nusselt(z) for z in (1e-3, 3e-4, 1e-4)]
    assert ratios[0] < ratios[1] < ratios[2] < 1.0
    assert ratios[2] > 0.96


def test_the_series_refuses_the_inlet():
    with pytest.raises(ValueError):
        GraetzSeries().nusselt(0.0)
