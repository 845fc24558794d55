#!/usr/bin/python3
"""Reference solutions of the stiff test-set problems, from an independent
solver: scipy's solve_ivp with Radau IIA at rtol 1e-12 and an absolute
tolerance far below every component's size.

The DAEs are reduced to ODEs in their differential variables: the algebraic
equations are solved for the algebraic variables (explicitly where they are
explicit, by a scalar Newton iteration otherwise) inside the right-hand side.

Run from the repository root (Debian's python3 has numpy and scipy):

    /usr/bin/python3 bench/testset/make_references.py [problem ...]

It writes bench/testset/ref/<problem>.txt: one line per output point,
`t y[0] y[1] ...` in %.17g; the last line is the end point.  The output
points of the runner's grid protocol are read from these files, so the grid
is defined here only.
"""
import math
import os
import sys

import numpy as np
from scipy.integrate import solve_ivp

RTOL = 1e-12
HERE = os.path.dirname(os.path.abspath(__file__))


def decades(first, last, end):
    """10^first, ..., 10^last, then end if it lies beyond."""
    ts = [10.0 ** k for k in range(first, last + 1)]
    if end > ts[-1]:
        ts.append(end)
    return ts


def uniform(end, n=10):
    return [end * (i + 1) / n for i in range(n)]


def radau(f, t_span, y0, t_eval, atol, **kw):
    sol = solve_ivp(f, t_span, y0, method="Radau", t_eval=t_eval, rtol=RTOL,
                    atol=atol, **kw)
    if sol.status != 0:
        raise RuntimeError(sol.message)
    return sol.y.T


# ---- Robertson -------------------------------------------------------------

def rober_f(t, y):
    k1, k2, k3 = 0.04, 3e7, 1e4
    return [-k1 * y[0] + k3 * y[1] * y[2],
            k1 * y[0] - k3 * y[1] * y[2] - k2 * y[1] ** 2,
            k2 * y[1] ** 2]


def rober():
    ts = decades(-5, 11, 1e11)
    # The DAE form y1 + y2 + y3 = 1 has the same solution.
    ys = radau(rober_f, (0, ts[-1]), [1.0, 0.0, 0.0], ts, 1e-24)
    return ts, ys


# ---- E5 --------------------------------------------------------------------

def e5_f(t, y):
    A, B, C, M = 7.89e-10, 1.1e7, 1.13e3, 1e6
    f1 = -A * y[0] - B * y[0] * y[2]
    f2 = A * y[0] - M * C * y[1] * y[2]
    f4 = B * y[0] * y[2] - C * y[3]
    return [f1, f2, f2 - f4, f4]


def e5():
    ts = decades(-5, 13, 1e13)
    ys = radau(e5_f, (0, ts[-1]), [1.76e-3, 0.0, 0.0, 0.0], ts, 1e-34)
    return ts, ys


# ---- Chemical Akzo Nobel ---------------------------------------------------

CHEM = dict(k1=18.7, k2=0.58, k3=0.09, k4=0.42, K=34.4, klA=3.3, Ks=115.83,
            pCO2=0.9, H=737.0)


def chemakzo_f(t, y):
    p = CHEM
    y6 = p["Ks"] * y[0] * y[3]
    s2 = math.sqrt(max(y[1], 0.0))
    r1 = p["k1"] * y[0] ** 4 * s2
    r2 = p["k2"] * y[2] * y[3]
    r3 = p["k2"] / p["K"] * y[0] * y[4]
    r4 = p["k3"] * y[0] * y[3] ** 2
    r5 = p["k4"] * y6 ** 2 * s2
    fin = p["klA"] * (p["pCO2"] / p["H"] - y[1])
    return [-2 * r1 + r2 - r3 - r4,
            -0.5 * r1 - r4 - 0.5 * r5 + fin,
            r1 - r2 + r3,
            -r2 + r3 - 2 * r4,
            r2 - r3 + r5]


def chemakzo():
    ts = decades(-3, 2, 180.0)
    y0 = [0.444, 0.00123, 0.0, 0.007, 0.0]
    ys = radau(chemakzo_f, (0, ts[-1]), y0, ts, 1e-16)
    y6 = CHEM["Ks"] * ys[:, 0] * ys[:, 3]
    return ts, np.column_stack([ys, y6])


# ---- HIRES -----------------------------------------------------------------

def hires_f(t, y):
    f7 = 280.0 * y[5] * y[7] - 1.81 * y[6]
    return [-1.71 * y[0] + 0.43 * y[1] + 8.32 * y[2] + 0.0007,
            1.71 * y[0] - 8.75 * y[1],
            -10.03 * y[2] + 0.43 * y[3] + 0.035 * y[4],
            8.32 * y[1] + 1.71 * y[2] - 1.12 * y[3],
            -1.745 * y[4] + 0.43 * y[5] + 0.43 * y[6],
            -280.0 * y[5] * y[7] + 0.69 * y[3] + 1.71 * y[4] - 0.43 * y[5] + 0.69 * y[6],
            f7,
            -f7]


def hires():
    ts = decades(-3, 2, 321.8122)
    y0 = [1.0, 0, 0, 0, 0, 0, 0, 0.0057]
    return ts, radau(hires_f, (0, ts[-1]), y0, ts, 1e-18)


# ---- POLLU -----------------------------------------------------------------

POLLU_K = [0.35, 0.266e2, 0.123e5, 0.86e-3, 0.82e-3, 0.15e5, 0.13e-3, 0.24e5, 0.165e5,
           0.9e4, 0.22e-1, 0.12e5, 0.188e1, 0.163e5, 0.48e7, 0.35e-3, 0.175e-1, 0.1e9,
           0.444e12, 0.124e4, 0.21e1, 0.578e1, 0.474e-1, 0.178e4, 0.312e1]


def pollu_f(t, y):
    k = POLLU_K
    y = [None] + list(y)  # 1-based, as the problem is published
    r = [None,
         k[0] * y[1], k[1] * y[2] * y[4], k[2] * y[5] * y[2], k[3] * y[7], k[4] * y[7],
         k[5] * y[7] * y[6], k[6] * y[9], k[7] * y[9] * y[6], k[8] * y[11] * y[2],
         k[9] * y[11] * y[1], k[10] * y[13], k[11] * y[10] * y[2], k[12] * y[14],
         k[13] * y[1] * y[6], k[14] * y[3], k[15] * y[4], k[16] * y[4], k[17] * y[16],
         k[18] * y[16], k[19] * y[17] * y[6], k[20] * y[19], k[21] * y[19],
         k[22] * y[1] * y[4], k[23] * y[19] * y[1], k[24] * y[20]]
    return [-r[1] - r[10] - r[14] - r[23] - r[24] + r[2] + r[3] + r[9] + r[11] + r[12]
            + r[22] + r[25],
            -r[2] - r[3] - r[9] - r[12] + r[1] + r[21],
            -r[15] + r[1] + r[17] + r[19] + r[22],
            -r[2] - r[16] - r[17] - r[23] + r[15],
            -r[3] + 2 * r[4] + r[6] + r[7] + r[13] + r[20],
            -r[6] - r[8] - r[14] - r[20] + r[3] + 2 * r[18],
            -r[4] - r[5] - r[6] + r[13],
            r[4] + r[5] + r[6] + r[7],
            -r[7] - r[8],
            -r[12] + r[7] + r[9],
            -r[9] - r[10] + r[8] + r[11],
            r[9],
            -r[11] + r[10],
            -r[13] + r[12],
            r[14],
            -r[18] - r[19] + r[16],
            -r[20],
            r[20],
            -r[21] - r[22] - r[24] + r[23] + r[25],
            -r[25] + r[24]]


def pollu():
    ts = decades(-3, 1, 60.0)
    y0 = [0.0] * 20
    y0[1], y0[3], y0[6], y0[7], y0[8], y0[16] = 0.2, 0.04, 0.1, 0.3, 0.01, 0.007
    return ts, radau(pollu_f, (0, ts[-1]), y0, ts, 1e-20)


# ---- Transistor amplifier --------------------------------------------------
# M y' = f(t, y) with three algebraic combinations (rows 1+2, 4+5, 7+8); the
# differential variables are y1 - y2, y3, y4 - y5, y6, y7 - y8.

TA = dict(Ub=6.0, UF=0.026, alpha=0.99, beta=1e-6, R0=1000.0, R=9000.0,
          C=[1e-6, 2e-6, 3e-6, 4e-6, 5e-6])


def ta_g(x):
    return TA["beta"] * (math.exp(x / TA["UF"]) - 1.0)


def ta_dg(x):
    return TA["beta"] / TA["UF"] * math.exp(x / TA["UF"])


def ta_ue(t):
    return 0.1 * math.sin(200.0 * math.pi * t)


def ta_algebraic(t, x, guess):
    """y from the differential variables x = (y1-y2, y3, y4-y5, y6, y7-y8)."""
    Ub, a, R, R0 = TA["Ub"], TA["alpha"], TA["R"], TA["R0"]
    u1, y3, u2, y6, u3 = x
    # rows 1 + 2: (y1 - Ue)/R0 - Ub/R + 2 y2/R - (a - 1) g(y2 - y3) = 0, y1 = y2 + u1
    y2 = guess[1]
    for _ in range(100):
        F = (y2 + u1 - ta_ue(t)) / R0 - Ub / R + 2 * y2 / R - (a - 1) * ta_g(y2 - y3)
        dF = 1 / R0 + 2 / R - (a - 1) * ta_dg(y2 - y3)
        d = F / dF
        y2 -= d
        if abs(d) <= 1e-15 * (1 + abs(y2)):
            break
    y1 = y2 + u1
    # rows 4 + 5: -Ub/R + y4/R + a g(y2-y3) - Ub/R + 2 y5/R - (a-1) g(y5-y6) = 0
    y5 = guess[4]
    for _ in range(100):
        F = (-Ub + y5 + u2) / R + a * ta_g(y2 - y3) - Ub / R + 2 * y5 / R \
            - (a - 1) * ta_g(y5 - y6)
        dF = 3 / R - (a - 1) * ta_dg(y5 - y6)
        d = F / dF
        y5 -= d
        if abs(d) <= 1e-15 * (1 + abs(y5)):
            break
    y4 = y5 + u2
    # rows 7 + 8: -Ub/R + y7/R + a g(y5 - y6) + y8/R = 0, y7 = y8 + u3
    y8 = (Ub - u3 - R * a * ta_g(y5 - y6)) / 2.0
    y7 = y8 + u3
    return [y1, y2, y3, y4, y5, y6, y7, y8]


def ta_full_f(t, y):
    Ub, a, R, R0 = TA["Ub"], TA["alpha"], TA["R"], TA["R0"]
    g1, g2 = ta_g(y[1] - y[2]), ta_g(y[4] - y[5])
    return [(y[0] - ta_ue(t)) / R0,
            -Ub / R + 2 * y[1] / R - (a - 1) * g1,
            -g1 + y[2] / R,
            -Ub / R + y[3] / R + a * g1,
            -Ub / R + 2 * y[4] / R - (a - 1) * g2,
            -g2 + y[5] / R,
            -Ub / R + y[6] / R + a * g2,
            y[7] / R]


class Transamp:
    def __init__(self):
        self.guess = [0.0, 3.0, 3.0, 6.0, 3.0, 3.0, 6.0, 0.0]

    def f(self, t, x):
        y = ta_algebraic(t, x, self.guess)
        self.guess = y
        f = ta_full_f(t, y)
        C = TA["C"]
        # row 1: -C1 (y1' - y2') = f1; row 3: -C2 y3' = f3; row 4: -C3 (y4' - y5') = f4;
        # row 6: -C4 y6' = f6; row 7: -C5 (y7' - y8') = f7
        return [-f[0] / C[0], -f[2] / C[1], -f[3] / C[2], -f[5] / C[3], -f[6] / C[4]]


def transamp():
    ts = uniform(0.2)
    y0 = [0.0, 3.0, 3.0, 6.0, 3.0, 3.0, 6.0, 0.0]
    x0 = [y0[0] - y0[1], y0[2], y0[3] - y0[4], y0[5], y0[6] - y0[7]]
    model = Transamp()
    xs = radau(model.f, (0, ts[-1]), x0, ts, 1e-14)
    ys, guess = [], y0
    for t, x in zip(ts, xs):
        guess = ta_algebraic(t, x, guess)
        ys.append(guess)
    return ts, np.array(ys)


# ---- Medical Akzo Nobel (N = 200, interleaved u_j, v_j) -------------------

MED_N = 200


def medakzo_f_factory(phi):
    N = MED_N
    dz = 1.0 / N
    z = np.arange(1, N + 1) * dz
    alpha = 2.0 * (z - 1.0) ** 3 / 16.0
    beta = (z - 1.0) ** 4 / 16.0
    k = 100.0

    def f(t, y):
        u, v = y[0::2], y[1::2]
        left = np.concatenate(([phi], u[:-1]))
        right = np.concatenate((u[1:], [u[N - 2]]))
        du = alpha * (right - left) / (2 * dz) + beta * (left - 2 * u + right) / dz ** 2 \
            - k * u * v
        dv = -k * u * v
        out = np.empty(2 * N)
        out[0::2], out[1::2] = du, dv
        return out
    return f


def medakzo():
    from scipy.sparse import diags
    ts = uniform(20.0)
    n = 2 * MED_N
    sparsity = diags([1, 1, 1, 1, 1], [-2, -1, 0, 1, 2], shape=(n, n))
    y0 = np.zeros(n)
    y0[1::2] = 1.0
    # phi = 2 up to t = 5 and 0 after it: two integrations, restarted at 5.
    first = [t for t in ts if t <= 5.0]
    second = [t for t in ts if t > 5.0]
    ya = radau(medakzo_f_factory(2.0), (0, 5.0), y0, first + [5.0], 1e-16,
               jac_sparsity=sparsity)
    yb = radau(medakzo_f_factory(0.0), (5.0, 20.0), ya[-1], second, 1e-16,
               jac_sparsity=sparsity)
    return ts, np.vstack([ya[:len(first)], yb])


# ---- Oregonator ------------------------------------------------------------

def orego_f(t, y):
    return [77.27 * (y[1] + y[0] * (1.0 - 8.375e-6 * y[0] - y[1])),
            (y[2] - (1.0 + y[0]) * y[1]) / 77.27,
            0.161 * (y[0] - y[2])]


def orego():
    ts = uniform(360.0)
    return ts, radau(orego_f, (0, ts[-1]), [1.0, 2.0, 3.0], ts, 1e-14)


# ---- Diode rectifier -------------------------------------------------------
# Source Vm sin(2 pi f t) - resistor Rs - node 1 - diode - node 2 (capacitor C
# parallel to the load RL) - ground.  y = (v1, v2); v1 algebraic.

DIODE = dict(Vm=10.0, freq=50.0, Rs=10.0, C=100e-6, RL=1000.0, Is=1e-12, nVt=0.026)


def diode_current(x):
    # exp limited above 40 by its tangent, as the C++ model does
    d = DIODE
    if x <= 40.0:
        return d["Is"] * (math.exp(x) - 1.0), d["Is"] * math.exp(x)
    e = math.exp(40.0)
    return d["Is"] * (e * (1.0 + x - 40.0) - 1.0), d["Is"] * e


def diode_v1(t, v2, guess):
    d = DIODE
    vs = d["Vm"] * math.sin(2 * math.pi * d["freq"] * t)
    v1 = guess
    for _ in range(200):
        i, di = diode_current((v1 - v2) / d["nVt"])
        F = (vs - v1) / d["Rs"] - i
        dF = -1.0 / d["Rs"] - di / d["nVt"]
        step = F / dF
        # damped: never move the diode voltage by more than 0.1 V at once
        if abs(step) > 0.1:
            step = math.copysign(0.1, step)
        v1 -= step
        if abs(step) <= 1e-15 * (1 + abs(v1)):
            break
    return v1


class Diode:
    def __init__(self):
        self.guess = 0.0

    def f(self, t, x):
        d = DIODE
        v1 = diode_v1(t, x[0], self.guess)
        self.guess = v1
        i, _ = diode_current((v1 - x[0]) / d["nVt"])
        return [(i - x[0] / d["RL"]) / d["C"]]


def diode():
    ts = uniform(0.1)
    model = Diode()
    xs = radau(model.f, (0, ts[-1]), [0.0], ts, 1e-14)
    ys, guess = [], 0.0
    for t, x in zip(ts, xs):
        guess = diode_v1(t, x[0], guess)
        ys.append([guess, x[0]])
    return ts, np.array(ys)


PROBLEMS = {
    "rober": rober, "rober_dae": rober, "e5": e5, "chemakzo": chemakzo, "hires": hires,
    "pollu": pollu, "transamp": transamp, "medakzo": medakzo, "orego": orego,
    "diode": diode,
}


def main(names):
    os.makedirs(os.path.join(HERE, "ref"), exist_ok=True)
    done = {}
    for name in names or PROBLEMS:
        maker = PROBLEMS[name]
        if maker not in done:
            done[maker] = maker()
        ts, ys = done[maker]
        with open(os.path.join(HERE, "ref", name + ".txt"), "w") as out:
            out.write("# %s: scipy %s solve_ivp Radau, rtol %g; t y[0] y[1] ...\n"
                      % (name, __import__("scipy").__version__, RTOL))
            for t, y in zip(ts, ys):
                out.write(" ".join("%.17g" % v for v in [t] + list(y)) + "\n")
        print(name, "end:", " ".join("%.16e" % v for v in ys[-1][:8]))


if __name__ == "__main__":
    main(sys.argv[1:])
