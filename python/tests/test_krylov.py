"""The Krylov route from Python: agreement with the direct route, the
preconditioner callables and the built-in ones, the counters, and the
failure paths."""

import numpy as np
import pytest

import dae

N = 30
C = (N + 1.0) ** 2


def heat(t, y, yp):
    """1-D heat with a nonlinear sink, u = 0 at both ends."""
    lap = -2.0 * y
    lap[1:] += y[:-1]
    lap[:-1] += y[1:]
    return yp - C * lap + y * y


def start():
    x = np.arange(1, N + 1) / (N + 1.0)
    y0 = np.sin(np.pi * x) + 0.5 * np.sin(5 * np.pi * x)
    return y0, -heat(0.0, y0, np.zeros(N))


class Jacobi:
    """The diagonal of J as a preconditioner, counting its set-ups."""

    def __init__(self):
        self.diagonal = None
        self.setups = 0

    def psetup(self, t, y, yp, cj):
        self.setups += 1
        self.diagonal = cj + 2.0 * C + 2.0 * y

    def psolve(self, r):
        return r / self.diagonal


def jtimes(t, y, yp, v, cj):
    lap = -2.0 * v
    lap[1:] += v[:-1]
    lap[:-1] += v[1:]
    return cj * v - C * lap + 2.0 * y * v


CASES = {
    "left_jacobi": lambda j: dict(psetup=j.psetup, psolve=j.psolve),
    "right_jacobi_jtimes": lambda j: dict(psetup=j.psetup, psolve=j.psolve, jtimes=jtimes,
                                          preconditioning="right"),
    "block": lambda j: dict(preconditioner=("block", 5)),
    "band": lambda j: dict(preconditioner=("band", 1, 1)),
    "restarts": lambda j: dict(psetup=j.psetup, psolve=j.psolve, krylov_dim=2,
                               krylov_restarts=40),
}


@pytest.mark.parametrize("case", sorted(CASES))
def test_krylov_agrees_with_the_direct_route(case):
    y0, yp0 = start()
    direct = dae.solve(heat, (0.0, 0.05), y0, yp0)
    jacobi = Jacobi()
    krylov = dae.solve(heat, (0.0, 0.05), y0, yp0, krylov=True, **CASES[case](jacobi))
    assert direct.success and krylov.success, krylov.message
    assert np.max(np.abs(direct.y[:, -1] - krylov.y[:, -1])) <= 3e-6
    assert krylov.linear_iterations > 0
    assert krylov.jv_evaluations == krylov.linear_iterations
    assert krylov.preconditioner_setups > 0
    assert krylov.preconditioner_solves >= krylov.linear_iterations
    if case in ("left_jacobi", "restarts", "right_jacobi_jtimes"):
        assert jacobi.setups == krylov.preconditioner_setups
    assert direct.linear_iterations == 0 and direct.preconditioner_setups == 0


def test_counters_of_an_integrator_and_args():
    y0, yp0 = start()
    jacobi = Jacobi()
    seen = []

    def psolve(r, scale):
        seen.append(scale)
        return r / jacobi.diagonal

    # args reach the residual and the preconditioner's callables alike.
    integ = dae.Integrator(lambda t, y, yp, scale: heat(t, y, yp), 0.0, y0, yp0, krylov=True,
                           psetup=lambda t, y, yp, cj, scale: jacobi.psetup(t, y, yp, cj),
                           psolve=psolve, args=(2.0,))
    assert integ.advance_to(0.02).succeeded
    s = integ.stats
    assert s.linear_iterations > 0 and s.preconditioner_solves > 0
    assert set(seen) == {2.0}


def test_a_recoverable_psetup_retries_smaller_and_a_negative_one_ends():
    y0, yp0 = start()
    jacobi = Jacobi()
    refused = []

    def psetup(t, y, yp, cj):
        if cj < 200.0:
            refused.append(cj)
            return 1
        jacobi.psetup(t, y, yp, cj)
        return 0

    r = dae.solve(heat, (0.0, 0.2), y0, yp0, krylov=True, psetup=psetup, psolve=jacobi.psolve)
    assert r.success, r.message
    assert refused

    r = dae.solve(heat, (0.0, 0.2), y0, yp0, krylov=True, psetup=lambda *a: -1,
                  psolve=jacobi.psolve)
    assert r.status == dae.Status.PRECONDITIONER_FAILED
    assert "the preconditioner failed and cannot recover" in r.message
    assert not r.success


def test_gmres_that_cannot_converge_is_diagnosed():
    y0, yp0 = start()
    shift = lambda t, y, yp, v, cj: np.roll(v, -1)  # noqa: E731  A v orthogonal to v
    r = dae.solve(heat, (0.0, 0.2), y0, yp0, krylov=True, krylov_dim=1, krylov_restarts=0,
                  jtimes=shift)
    assert not r.success
    assert "the linear solver did not converge" in r.diagnosis
    assert r.linear_convergence_failures >= 2


def test_exceptions_and_bad_results_propagate():
    y0, yp0 = start()

    def broken(r):
        raise RuntimeError("psolve broke")

    with pytest.raises(RuntimeError, match="psolve broke"):
        dae.solve(heat, (0.0, 0.1), y0, yp0, krylov=True, psolve=broken)
    with pytest.raises(ValueError, match=r"psolve must return an array of shape \(30,\)"):
        dae.solve(heat, (0.0, 0.1), y0, yp0, krylov=True, psolve=lambda r: r[:3])


@pytest.mark.parametrize("keywords, text", [
    (dict(krylov=True, krylov_dim=0), "krylov_dim = 0: must be at least 1"),
    (dict(krylov=True, krylov_restarts=-1), "krylov_restarts = -1: must not be negative"),
    (dict(krylov=True, band=(1, 1)), "krylov and band are alternatives"),
    (dict(krylov=True, psetup=lambda *a: 0), "psetup is given without psolve"),
    (dict(krylov=True, preconditioner=("band", 40, 0)), "the preconditioner's ml = 40"),
    (dict(krylov=True, preconditioner=("block", 2), psolve=lambda r: r),
     "are alternatives: give at most one"),
    (dict(krylov=True, preconditioning="up"), "preconditioning = 'up'"),
    (dict(krylov=True, preconditioner=("cheap",)), "must be ('block', size)"),
    (dict(psolve=lambda r: r), "psolve given without krylov=True"),
])
def test_illegal_options_are_named(keywords, text):
    y0, yp0 = start()
    with pytest.raises(ValueError, match=None) as raised:
        dae.Integrator(heat, 0.0, y0, yp0, **keywords)
    assert text in str(raised.value)


def test_a_restart_keeps_the_route_and_starts_the_counters_again():
    y0, yp0 = start()
    jacobi = Jacobi()
    integ = dae.Integrator(heat, 0.0, y0, yp0, krylov=True, psetup=jacobi.psetup,
                           psolve=jacobi.psolve)
    assert integ.advance_to(0.01).succeeded
    assert integ.stats.linear_iterations > 0
    integ.restart(rtol=1e-5)
    assert integ.stats.linear_iterations == 0
    setups = jacobi.setups
    assert integ.advance_to(0.02).succeeded
    assert integ.stats.linear_iterations > 0 and jacobi.setups > setups
