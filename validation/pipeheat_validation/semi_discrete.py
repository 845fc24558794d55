"""The exact solution of the semi-discrete tube model M Y' = A Y + b, Y(0) = 0.

Three independent methods, in double precision:

expm            Y(z) is the last column of exp(z K+), where K+ is the
                (N+1) x (N+1) matrix [[M^-1 A, M^-1 b], [0, 0]]: the state
                (Y, 1) obeys (Y, 1)' = K+ (Y, 1).  scipy's scaling-and-squaring
                Pade approximant.  The primary method.
eigen           Multiplying row i by a weight w_i (w_1 = dx/8, w_i = r_i) makes
                W A symmetric, so W A v = mu W M v is a symmetric-definite
                eigenproblem with real eigenvalues mu < 0 and W M-orthonormal
                vectors, and Y(z) = 1 - V exp(mu z) V^T W M 1 (the steady state
                is Y = 1).  Accurate in absolute terms only: where Y is tiny,
                1 minus a sum near 1 leaves rounding.
uniformization  K+ has no negative entry off its diagonal, so with
                sigma >= max |K+_ii| the matrix P = I + K+/sigma is
                nonnegative and exp(z K+) = sum_k Poisson(k; sigma z) P^k.
                Every term is nonnegative, so every component, however tiny,
                carries only a small relative rounding error.  Steps from one
                output point to the next.  The check on the tiny axis values.
"""

import math

import numpy as np
import scipy.linalg

from .tube_system import tube_system


def _augmented_generator(system):
    n = system.n
    k = np.zeros((n + 1, n + 1))
    k[:n, :n] = system.a / system.m[:, None]
    k[:n, n] = system.b / system.m
    return k


def solve_expm(z_values, system=None):
    """Y at each z (rows), by the matrix exponential of the augmented system."""
    system = system or tube_system()
    k = _augmented_generator(system)
    rows = []
    for z in z_values:
        if z == 0.0:
            rows.append(np.zeros(system.n))
        else:
            rows.append(scipy.linalg.expm(k * z)[:system.n, system.n])
    return np.array(rows)


class EigenSolution:
    """The eigen-decomposition of the symmetrised system, for any z."""

    def __init__(self, system=None):
        self.system = system or tube_system()
        s = self.system
        weights = s.radii.copy()
        weights[0] = s.dx / 8.0  # balances the axis row's 4/dx2 against node 2's coupling
        symmetric = weights[:, None] * s.a
        self.asymmetry = float(np.max(np.abs(symmetric - symmetric.T)) / np.max(np.abs(symmetric)))
        symmetric = (symmetric + symmetric.T) / 2.0
        mass = weights * s.m
        self.rates, self.vectors = scipy.linalg.eigh(symmetric, np.diag(mass))
        # Coefficients of the initial deviation Y(0) - 1 = -1 from the steady state.
        self.coefficients = self.vectors.T @ mass

    def solve(self, z_values):
        return np.array([1.0 - self.vectors @ (np.exp(self.rates * z) * self.coefficients)
                         for z in z_values])


def solve_eigen(z_values, system=None):
    return EigenSolution(system).solve(z_values)


def _poisson_sum(p, state, rate):
    """sum_k Poisson(k; rate) P^k state, over every k whose weight is not negligible."""
    total = np.zeros_like(state)
    log_rate = math.log(rate)
    vector = state.copy()
    k = 0
    # Beyond the mode the weights fall faster than geometrically; past
    # exp(-745) they are below the smallest double and add nothing.
    while True:
        log_weight = -rate + k * log_rate - math.lgamma(k + 1)
        if log_weight > -745.0:
            total += math.exp(log_weight) * vector
        elif k > rate:
            break
        vector = p @ vector
        k += 1
    return total


def solve_uniformization(z_values, system=None):
    """Y at each z (increasing), stepping the nonnegative series between points."""
    system = system or tube_system()
    k = _augmented_generator(system)
    sigma = float(np.max(-np.diag(k)))
    p = np.eye(system.n + 1) + k / sigma
    p[p < 0.0] = 0.0  # rounding of 1 + K_ii/sigma at the node where they cancel
    state = np.zeros(system.n + 1)
    state[system.n] = 1.0
    rows = []
    z_now = 0.0
    for z in z_values:
        if z < z_now:
            raise ValueError("uniformization steps forward: give z in increasing order")
        if z > z_now:
            state = _poisson_sum(p, state, sigma * (z - z_now))
            z_now = z
        rows.append(state[:system.n].copy())
    return np.array(rows)
