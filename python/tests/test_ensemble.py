"""dae.solve_ensemble: members in order, each the bits of its own dae.solve,
on threads, processes and a Dask cluster alike; failures kept per member;
progress reported."""

import os

import numpy as np
import pytest

import compiled_problems as cp
import dae

HERE = os.path.dirname(os.path.abspath(__file__))
T_EVAL = 0.4 * 10.0 ** np.arange(11)
OPTIONS = dict(jac=cp.robertson_jac, t_eval=T_EVAL, **cp.OPTIONS)


def rates_with_failures(m):
    """Member 3 raises (k1 < 0), member 5 fails in its integration."""
    rates = cp.perturbed_rates(m)
    rates[3, 0] = -1.0
    rates[5, 0] = 2.0
    return rates


def same_bits(a, b):
    assert a.status == b.status and a.message == b.message and a.nsteps == b.nsteps
    for x, y in ((a.t, b.t), (a.y, b.y), (a.yp, b.yp)):
        assert np.array_equal(x.view(np.uint64), y.view(np.uint64))


def same_ensembles(a, b):
    assert len(a) == len(b)
    for k in range(len(a)):
        assert (a.errors[k] is None) == (b.errors[k] is None)
        if a.results[k] is not None:
            same_bits(a.results[k], b.results[k])
        else:
            assert str(a.errors[k]) == str(b.errors[k])


def check_members(ens, rates):
    """Each member is its own dae.solve; 3 raised, 5 failed, the rest succeeded."""
    assert len(ens) == len(rates)
    for k, row in enumerate(rates):
        if k == 3:
            assert ens.results[k] is None
            assert isinstance(ens.errors[k], ValueError)
            assert "must be positive" in ens.failure(k)
            assert "robertson_member_check" in ens.tracebacks[k]
            continue
        alone = dae.solve(cp.robertson_member_check, (0.0, 4e10), cp.Y0,
                          [-row[0], row[0], 0.0], args=(row,), **OPTIONS)
        same_bits(ens.results[k], alone)
        assert ens.errors[k] is None
    assert ens.failed == [3, 5]
    assert not ens.results[5].success and ens.failure(5).startswith(ens.results[5].status.name)
    assert ens.success.sum() == len(rates) - 2


@pytest.fixture(scope="module")
def threads_reference():
    rates = rates_with_failures(12)
    return rates, dae.solve_ensemble(cp.robertson_member_check, (0.0, 4e10), cp.Y0,
                                     cp.consistent_yp0(rates), parameters=rates, workers=3,
                                     **OPTIONS)


def test_threads_members_in_order_each_its_own_solve(threads_reference):
    rates, ens = threads_reference
    check_members(ens, rates)


def test_processes_give_the_bits_of_threads(threads_reference):
    rates, by_threads = threads_reference
    seen = []
    ens = dae.solve_ensemble(cp.robertson_member_check, (0.0, 4e10), cp.Y0,
                             cp.consistent_yp0(rates), parameters=rates, backend="processes",
                             workers=2, chunk_size=4, progress=lambda d, n: seen.append((d, n)),
                             **OPTIONS)
    same_ensembles(ens, by_threads)
    assert "robertson_member_check" in ens.tracebacks[3]
    assert seen == [(4, 12), (8, 12), (12, 12)]


def test_a_dask_local_cluster_gives_the_bits_of_threads(threads_reference, monkeypatch):
    distributed = pytest.importorskip(
        "distributed", reason="distributed is not installed (Debian: python3-distributed; "
        "scripts/install-deps installs it)")
    rates, by_threads = threads_reference
    # The workers import the problems from this folder.
    monkeypatch.setenv("PYTHONPATH", os.pathsep.join([HERE, os.environ.get("PYTHONPATH", "")]))
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  host="127.0.0.1", dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        ens = dae.solve_ensemble(cp.robertson_member_check, (0.0, 4e10), cp.Y0,
                                 cp.consistent_yp0(rates), parameters=rates, backend=client,
                                 chunk_size=3, **OPTIONS)
        ran_on = client.run(os.getpid)
    assert len(ran_on) == 2 and os.getpid() not in ran_on.values()
    same_ensembles(ens, by_threads)


def test_compiled_members_on_threads_give_the_bits_of_python_members():
    pytest.importorskip("numba", reason="numba is not installed (Debian: python3-numba)")
    rates = cp.perturbed_rates(16)
    yp0 = cp.consistent_yp0(rates)
    compiled = dae.solve_ensemble(cp.robertson_c, (0.0, 4e10), cp.Y0, yp0, parameters=rates,
                                  jac=cp.robertson_jac_c, t_eval=T_EVAL, workers=4,
                                  **cp.OPTIONS)
    python = dae.solve_ensemble(cp.robertson, (0.0, 4e10), cp.Y0, yp0, parameters=rates,
                                jac=cp.robertson_jac, t_eval=T_EVAL, workers=1, **cp.OPTIONS)
    assert compiled.success.all()
    same_ensembles(compiled, python)


def test_members_by_their_initial_values_and_the_progress_callback():
    y0 = np.linspace(1.0, 2.0, 7)[:, None]
    seen = []
    ens = dae.solve_ensemble(lambda t, y, yp: yp + y, (0.0, 1.0), y0, -y0, rtol=1e-9,
                             atol=1e-12, progress=lambda d, n: seen.append((d, n)))
    assert [d for d, _ in seen] == list(range(1, 8)) and {n for _, n in seen} == {7}
    for k in range(7):
        assert abs(ens[k].y[0, -1] - y0[k, 0] * np.exp(-1.0)) < 1e-7


def test_what_is_refused_before_anything_runs():
    rates = cp.perturbed_rates(3)
    with pytest.raises(TypeError, match="picklable"):
        dae.solve_ensemble(lambda t, y, yp, k: yp + y, (0.0, 1.0), [1.0], parameters=rates,
                           backend="processes")
    with pytest.raises(TypeError, match="unknown option"):
        dae.solve_ensemble(cp.robertson, (0.0, 1.0), cp.Y0, parameters=rates, rtoll=1e-3)
    with pytest.raises(ValueError, match="do not agree"):
        dae.solve_ensemble(cp.robertson, (0.0, 1.0), np.ones((2, 3)), parameters=rates)
    with pytest.raises(ValueError, match="needs parameters"):
        dae.solve_ensemble(cp.robertson, (0.0, 1.0), cp.Y0)
    with pytest.raises(ValueError, match="backend"):
        dae.solve_ensemble(cp.robertson, (0.0, 1.0), cp.Y0, parameters=rates, backend="gpu")


def test_a_compiled_member_that_the_integrator_refuses_is_its_own_error():
    pytest.importorskip("numba", reason="numba is not installed (Debian: python3-numba)")
    # Member 2 starts with y1 = 0, where atol[0] = 0 makes its error weight 0.
    y0 = np.array([[1.0, 0.0, 0.0], [1.0, 0.0, 0.0], [0.0, 0.0, 1.0], [1.0, 0.0, 0.0]])
    yp0 = np.array([cp.YP0, cp.YP0, [0.0, 0.0, 0.0], cp.YP0])
    options = dict(jac=cp.robertson_jac_c, rtol=1e-8, atol=[0.0, 1e-20, 1e-14])
    ens = dae.solve_ensemble(cp.robertson_c, (0.0, 40.0), y0, yp0,
                             parameters=[cp.RATES] * 4, workers=2, **options)
    assert ens.failed == [2]
    with pytest.raises(ValueError) as alone:
        dae.solve(cp.robertson_c, (0.0, 40.0), y0[2], yp0[2], args=(cp.RATES,), **options)
    assert str(ens.errors[2]) == str(alone.value)
    for k in (0, 1, 3):
        assert ens[k].success
        same_bits(ens[k], dae.solve(cp.robertson_c, (0.0, 40.0), y0[k], yp0[k],
                                    args=(cp.RATES,), **options))


def compiled_cases():
    """(name, residual, t_span, y0 rows, yp0 rows, parameters, options) of
    compiled ensembles whose members run in C++."""
    rates = cp.perturbed_rates(6)
    yp0 = cp.consistent_yp0(rates)
    heat_n = 8
    x = np.arange(1, heat_n + 1) / (heat_n + 1)
    u0 = np.array([np.sin(np.pi * x) * (1 + 0.1 * k) for k in range(5)])
    up0 = -np.pi ** 2 * 0.5 * u0
    heat_args = [(np.array([0.5]), np.array([heat_n], dtype=np.int32))] * 5
    bad_y0 = np.tile(cp.Y0, (6, 1))
    bad_y0[2, 1] = np.nan             # refused: as dae.solve refuses it
    return [
        ("every step", cp.robertson_c, (0.0, 40.0), cp.Y0, yp0, rates,
         dict(jac=cp.robertson_jac_c, **cp.OPTIONS)),
        ("terminal event", cp.robertson_c, (0.0, 4e10), cp.Y0, yp0, rates,
         dict(jac=cp.robertson_jac_c, events=[cp.y1_below_c], t_eval=T_EVAL, **cp.OPTIONS)),
        ("dense output, tstop", cp.robertson_c, (0.0, 400.0), cp.Y0, yp0, rates,
         dict(jac=cp.robertson_jac_c, dense_output=True, tstop=300.0, **cp.OPTIONS)),
        ("step limit", cp.robertson_c, (0.0, 4e10), cp.Y0, yp0, rates,
         dict(jac=cp.robertson_jac_c, max_steps=50, **cp.OPTIONS)),
        ("band, int user data", cp.heat_c, (0.0, 0.5), u0, up0, heat_args,
         dict(jac=cp.heat_band_jac_c, band=(1, 1), rtol=1e-8, atol=1e-10)),
        ("a refused member", cp.robertson_c, (0.0, 40.0), bad_y0, yp0, rates,
         dict(jac=cp.robertson_jac_c, **cp.OPTIONS)),
        ("sparse, int user data", cp.heat_c, (0.0, 0.5), u0, up0, heat_args,
         dict(jac=cp.heat_sparse_jac_c, rtol=1e-8, atol=1e-10,
              jac_sparsity=np.eye(heat_n, k=1) + np.eye(heat_n, k=-1))),
    ]


@pytest.mark.parametrize("case", compiled_cases(), ids=lambda c: c[0])
def test_compiled_members_in_cpp_are_their_own_solve_on_any_number_of_threads(case):
    pytest.importorskip("numba", reason="numba is not installed (Debian: python3-numba)")
    _, residual, span, y0, yp0, parameters, options = case
    by_one = dae.solve_ensemble(residual, span, y0, yp0, parameters=parameters, workers=1,
                                **options)
    by_three = dae.solve_ensemble(residual, span, y0, yp0, parameters=parameters, workers=3,
                                  chunk_size=2, **options)
    same_ensembles(by_one, by_three)
    y0_rows = np.broadcast_to(y0, (len(parameters), np.size(y0) if np.ndim(y0) == 1 else
                                   np.shape(y0)[1]))
    for k, p in enumerate(parameters):
        args = p if isinstance(p, tuple) else (p,)
        try:
            alone = dae.solve(residual, span, y0_rows[k], yp0[k], args=args, **options)
        except ValueError as error:
            assert str(by_one.errors[k]) == str(error)
            continue
        same_bits(by_one[k], alone)
        assert (by_one[k].nres, by_one[k].njac, by_one[k].netf) == \
            (alone.nres, alone.njac, alone.netf)
        assert by_one[k].messages == alone.messages and \
            by_one[k].diagnosis == alone.diagnosis
        if alone.t_events is not None:
            for a, b in zip(by_one[k].t_events, alone.t_events):
                assert np.array_equal(a, b)
        if alone.sol is not None:
            ts = np.linspace(span[0], alone.t[-1], 17)
            assert np.array_equal(by_one[k].sol(ts), alone.sol(ts))
