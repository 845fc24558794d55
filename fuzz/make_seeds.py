#!/usr/bin/env python3
"""Writes the hand-made inputs of fuzz_integrate: the seeds (table SEEDS)
into fuzz/corpus/fuzz_integrate/, the open findings (table OPEN) into
fuzz/open-findings/fuzz_integrate/.

Each seed is one sequence of calls that once broke a promise of the
integrator; kept in the corpus, every later run of the fuzzer starts from
them.  An open finding still breaks one; it becomes a seed when mended.  The Seed class writes the bytes in the order in which
integrate_caller.cpp and integrate_model.cpp read them, so a seed reads like
the call it describes.  Run it again after a change of that order.
"""
import os
import struct
import sys

TABLE = [0.0, -0.0, 1.0, -1.0, 0.5, 2.0, 10.0, 100.0,
         1e-3, 1e-6, 1e-10, 1e-20, 1e-300, 1e300, 1e-5, 0.1]
NEQ_EDGE = [0, -1, -7, -2**31, 9, 100, 46341, 65536,
            1000000000, 2000000000, 2**31 - 1, 6, 7, 8, 1 << 30, 50000]
LENGTH_EDGE = [0, -1, 1, 2, 3, 5, 11, 19, 20, 21, 39, 40, 41, -2**31, 2**31 - 1, 1000]
TOLERANCE = [1e-6, 1e-4, 1e-3, 1e-8, 1e-10, 1e-2, 0.0, 1e-5]
INF = float("inf")
NAN = float("nan")


class Seed:
    def __init__(self):
        self.b = bytearray()

    def byte(self, v):
        assert 0 <= v <= 255
        self.b.append(v)
        return self

    def real(self, v):
        """ByteReader::real(): a table value, k/8, or raw bits."""
        if v in TABLE and not (v == 0.0 and str(v).startswith("-")):
            return self.byte(TABLE.index(v))
        if v == INF:
            return self.byte(20)
        if v != v:
            return self.byte(22)
        k = v * 8
        if k == int(k) and -100 <= k <= 99:
            return self.byte(int(k) + 148)
        self.byte(248)
        self.b += struct.pack(">d", v)
        return self

    def flag(self, v):
        """ByteReader::flag(): 0, 1, or one of the odd values."""
        if v in (0, 1):
            return self.byte(v)
        odd = [-1, 2, 3, -2, 7, 255, -77, -2**31, 2**31 - 1, 100, -100, 16, 4, 5, 6, 8]
        return self.byte(240 + odd.index(v))

    def interval(self, v):
        """read_interval: (k/8) 10^e, k in 1..16, e in -4..3, then the sign."""
        for e in range(-4, 4):
            for k in range(1, 17):
                if abs(v) == (k / 8.0) * 10.0 ** e:
                    self.byte((e + 4) * 16 + (k - 1))
                    return self.byte(0 if v < 0 else 255)
        self.byte(240)
        return self.real(v)

    def length(self, edge=None):
        """read_length: the length needed, or one of the odd ones."""
        if edge is not None:
            return self.byte(240 + LENGTH_EDGE.index(edge))
        return self.byte(0)


def coefficient_byte(v):
    if v == 0.0:
        return 0
    k = int(round(v * 8))
    assert k == v * 8 and -16 <= k <= 16
    for b in range(96, 250):
        if b % 33 - 16 == k:
            return b
    raise ValueError(v)


class Problem:
    """The bytes of one new problem, as Caller::read_new_problem reads them."""

    def __init__(self, neq=1, t=0.0, tout=1.0, info=None, ml=0, mu=0, maxord=5,
                 y=None, a_kind=0, b=None, injections=(), period=None,
                 nan_from=None, fail_above=None, yprime=None, rtol=1e-6, atol=1e-6,
                 tstop_at=None, tstop=0.0, hmax=1.0, h0=0.01, lrw=None, liw=None,
                 jacobian_mode=0, int_fill=0, real_fill=0.0):
        self.__dict__.update(locals())

    def write(self, s):
        neq = self.neq
        if 1 <= neq <= 5:
            s.byte(neq - 1)
        else:
            s.byte(224 + NEQ_EDGE.index(neq))
        s.byte(0).byte(coefficient_byte(self.t))        # t: a coefficient
        s.byte(0).interval(self.tout - self.t)          # tout = t + interval
        info = self.info or {}
        for i in range(2, 12):
            s.flag(info.get(i, 0))
        n = max(1, min(neq, 8))
        for w in (self.ml, self.mu):
            if isinstance(w, str):                      # "neq" or "neq-1"
                s.byte(206 if w == "neq" else 207)
            elif w == 1 << 30:
                s.byte(201)
            else:
                s.byte(w)
        s.byte(self.maxord - 1)
        y = self.y or [1.0] * n
        for v in y:
            if isinstance(v, float) and (v != v or abs(v) == INF or abs(v) > 2):
                s.byte(255).real(v)
            else:
                s.byte(0).byte(coefficient_byte(v))
        # The model: A = I, B as given (default: decay y' = -y), c = d = 0.
        s.byte(self.a_kind)
        b = self.b or [[1.0 if i == j else 0.0 for j in range(n)] for i in range(n)]
        for i in range(n):
            for j in range(n):
                s.byte(coefficient_byte(b[i][j]))
        for i in range(n):
            s.byte(0).byte(0)                            # c, d
        s.byte(255).byte(255)                            # no cubic, no root
        if info.get(6, 0) == 1:
            s.byte(0)                                    # exactly banded
        s.byte(self.jacobian_mode + 200 if self.jacobian_mode else 0).byte(0)
        s.byte(len(self.injections))
        for evaluation, action, component in self.injections:
            s.byte(evaluation - 1).byte(action).byte(component)
        if self.period:
            s.byte(0).byte(self.period[0] - 2).byte(self.period[1])
        else:
            s.byte(255)
        if self.nan_from is not None:
            s.byte(0).real(self.nan_from[0]).byte(self.nan_from[1])
        else:
            s.byte(255)
        if self.fail_above is not None:
            s.byte(0).real(self.fail_above)
        else:
            s.byte(255)
        if self.yprime is None:
            s.byte(0)                                    # consistent YPRIME
        else:
            s.byte(255)
            for v in self.yprime:
                s.byte(0).byte(coefficient_byte(v))
        count = n if info.get(2, 0) != 0 else 1
        for _ in range(count):
            for v in (self.rtol, self.atol):
                if v in TOLERANCE:
                    s.byte(TOLERANCE.index(v))
                else:
                    s.byte(255).real(v)
        where = {"t": 0, "tout": 64}.get(self.tstop_at, 255)
        s.byte(where).real(self.tstop)
        s.byte(255).real(self.hmax)
        s.byte(255).real(self.h0)
        s.length(edge=self.lrw)
        s.length(edge=self.liw)
        s.byte(128 if self.real_fill == 0.0 else 0)      # RWORK: 0 or NaN
        s.byte(128 if self.int_fill == 0 else 0)         # IWORK: 0 or -777777
        return s


def seed(calls, problem, later=()):
    """calls: the number of calls; later: a function per later call."""
    s = Seed()
    s.byte(255)                                          # no length-helper check
    s.byte(calls - 1)
    problem.write(s)
    for write_call in later:
        write_call(s)
    return bytes(s.b)


def continue_call(tout_step=None, info1=None, hmax=None, info3=None, info2=None,
                  tolerances=None):
    """A later call: act on INFO(1), maybe a new TOUT, changed options."""
    def write(s):
        if info1 == "continue":
            s.byte(0)
        else:
            s.byte(200 if info1 is None else 0)
        if tout_step is None:
            s.byte(0)
        else:
            s.byte(128).interval(tout_step)
        if info2 is not None:
            s.byte(0).flag(info2)
        else:
            s.byte(255)
        if tolerances is not None:
            s.byte(0)
            for r, a in tolerances:
                for v in (r, a):
                    s.byte(TOLERANCE.index(v)) if v in TOLERANCE else s.byte(255).real(v)
        else:
            s.byte(255)                                  # tolerances kept
        if info3 is not None:
            s.byte(0).flag(info3)
        else:
            s.byte(255)
        s.byte(255)                                      # INFO(4) kept
        if hmax is not None:
            s.byte(0).flag(1).byte(255).real(hmax)
        else:
            s.byte(255)
        s.byte(255)                                      # INFO(10) kept
    return write


def restart(problem):
    """A later call that starts a new problem in the same arrays."""
    def write(s):
        s.byte(240)
        problem.write(s)
    return write


def length_helpers(neq, maxord, banded, user_jacobian, ml, mu):
    s = Seed()
    s.byte(0)
    s.b += struct.pack(">I", neq & 0xFFFFFFFF)
    s.byte(maxord + 1)
    s.flag(banded).flag(user_jacobian)
    s.b += struct.pack(">I", ml & 0xFFFFFFFF)
    s.b += struct.pack(">I", mu & 0xFFFFFFFF)
    s.byte(0)                                            # one call
    Problem().write(s)
    return bytes(s.b)


SEEDS = {
    # A residual that is NaN from t = 0.5 on, in one component of three.
    "nan-residual-one-component": seed(1, Problem(neq=3, nan_from=(0.5, 1))),
    # ... and in every component.
    "nan-residual-all-components": seed(1, Problem(neq=3, nan_from=(0.5, 8))),
    # RTOL = NaN, RTOL = inf, Y0 = NaN.
    "nan-rtol": seed(1, Problem(rtol=NAN)),
    "inf-rtol": seed(1, Problem(rtol=INF)),
    "nan-y0": seed(1, Problem(y=[NAN])),
    # A finite RTOL so large that the weights overflow.
    "weights-overflow": seed(1, Problem(y=[1e10], rtol=1e300, atol=1e300)),
    # INFO(8) = 1 with H0 = inf.
    "inf-h0": seed(1, Problem(info={8: 1}, h0=INF)),
    # INFO(4) = 1 with TSTOP = T on the first call.
    "tstop-at-t": seed(1, Problem(info={4: 1}, tstop_at="t")),
    # HMAX = 0 and HMAX = -1 on a later call.
    "hmax-zero-later": seed(2, Problem(tout=0.5), [continue_call(tout_step=0.5, hmax=0.0)]),
    "hmax-negative-later": seed(2, Problem(tout=0.5), [continue_call(tout_step=0.5, hmax=-1.0)]),
    # Continuing a problem whose first call was rejected (TOUT = T) or
    # failed before its first step (all tolerances raised: -2).
    "continue-after-rejection": seed(2, Problem(tout=0.0, tstop=0.0),
                                     [continue_call(info1="continue", tout_step=1.0)]),
    "continue-after-minus-two": seed(2, Problem(rtol=1e-20, atol=1e-20),
                                     [continue_call(info1="continue", tout_step=1.0)]),
    # IWORK of 2 and of 5 elements.
    "liw-two": seed(1, Problem(liw=2)),
    "liw-five": seed(1, Problem(liw=5)),
    # NEQ = 2e9, ML = MU = NEQ - 1 and an RWORK of 1000 elements.
    "band-length-overflow": seed(1, Problem(neq=2000000000, info={6: 1}, ml="neq-1",
                                            mu="neq-1", lrw=1000)),
    # A dense problem with ML = MU = 2^30 left in IWORK.
    "dense-with-huge-bandwidths": seed(1, Problem(ml=1 << 30, mu=1 << 30)),
    # dae_required_lrw(10, 5, 1, 0, -1, 0).
    "required-lrw-no-band": length_helpers(10, 5, 1, 0, -1, 0),
    # A residual that refuses at every call (|y| > 1e-20): -10 alone, but
    # not after a singular problem.
    "refusing-after-singular": seed(1, Problem(fail_above=1e-20)),
    # IRES = 1 left by the first difference quotient of two.
    "positive-ires-in-differences": seed(1, Problem(neq=2, injections=[(2, 3, 0)])),
    # INFO(2) = 2 on a later call.
    # The residual asks to stop (IRES = -9) at the first difference
    # quotient of the first step: IDID = -11 with H unchanged; the matrix
    # whose formation was abandoned must not count as current when the
    # problem is continued.
    "continue-after-refusal-in-differences": seed(
        2, Problem(neq=2, period=(2, 2), int_fill=-777777),
        [continue_call(info1="continue")]),
    "continue-after-refusal-in-band-differences": seed(
        2, Problem(neq=2, info={6: 1}, ml=1, mu=0, period=(2, 2), int_fill=-777777),
        [continue_call(info1="continue")]),
    # TOUT - T = 5e-324 and TSTOP = T: HMIN and the default H0 = 0.001
    # |TOUT - T| both underflow to 0; TSTOP behind TOUT must still be seen.
    "smallest-interval-tstop-at-t": seed(1, Problem(tout=5e-324, info={4: 1}, tstop_at="t")),
    # TOUT - T = 5e-324: HMIN and the default H0 both underflow to 0; the
    # call starts with H = 0 and must not succeed.
    "smallest-interval": seed(1, Problem(tout=5e-324)),
    # TOUT - T = 5.4e-312: H0 is subnormal and jac_coef = 1/H infinite; the
    # NaN ratio of two infinite jac_coef must still force a new matrix.
    "subnormal-step": seed(1, Problem(neq=2, tout=5.4e-312, period=(2, 0), int_fill=-777777)),
    # INFO(2) = 2 on a later call, with tolerances that ask too much of
    # the second component: read as vectors by one test, as scalars by another.
    "info2-two-later": seed(2, Problem(neq=2, tout=0.5),
                            [continue_call(tout_step=0.5, info2=2,
                                           tolerances=[(1e-6, 1e-6), (1e-20, 1e-20)])]),
    "info3-two-later": seed(2, Problem(neq=2, tout=0.5),
                            [continue_call(tout_step=0.5, info3=2)]),
    # TSTOP = T with TOUT - T = 9.3e-301: (TSTOP - TOUT) * H0 underflows.
    "tstop-at-t-tiny-interval": seed(1, Problem(tout=9.3e-301, info={4: 1}, tstop_at="t")),
    # HMAX = 5e-324: |H0| / HMAX overflows, and TSTOP lies behind T.
    "tstop-behind-t-subnormal-hmax": seed(1, Problem(tout=-1.25e-5, info={4: 1, 7: 1},
                                                     hmax=5e-324, tstop=11.125)),
    # A problem runs, a new problem in the same arrays is rejected (INFO(2)
    # = 8) before anything is written into IWORK, and the next call asks to
    # continue: the first problem's history survives, so the caller keeps
    # INFO(1) = -1 rather than continue it with the rejected arguments.
    "rejected-new-problem-after-a-run": seed(
        3, Problem(), [restart(Problem(info={2: 8})),
                       continue_call(info1="continue", tout_step=1.0)]),
    # The same, with a new problem rejected after it wrote into IWORK (TOUT
    # = T): the first problem's history is over and INFO(1) = 1 is refused.
    "continue-after-rejected-new-problem": seed(
        3, Problem(), [restart(Problem(tout=0.0)),
                       continue_call(info1="continue", tout_step=1.0)]),
    # The residual asks to stop (IRES = -2) at the very first evaluation of
    # the problem, the prediction of the first step, before any matrix is
    # formed: IDID = -11 with H unchanged, the continuation must form the matrix
    # before it solves.
    "continue-after-stop-before-any-matrix": seed(
        2, Problem(neq=2, injections=[(1, 1, 0)], int_fill=-777777),
        [continue_call(info1="continue")]),
}


# Inputs that break a promise of today's code; they move to SEEDS when the
# fault is mended.
OPEN = {
}


def write_all(table, folder, prefix):
    if not table:
        return
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), folder, "fuzz_integrate")
    os.makedirs(out, exist_ok=True)
    for name, data in table.items():
        with open(os.path.join(out, prefix + name), "wb") as f:
            f.write(data)
    print(f"{len(table)} inputs written to {out}", file=sys.stderr)


def main():
    write_all(SEEDS, "corpus", "seed-")
    write_all(OPEN, "open-findings", "")


if __name__ == "__main__":
    main()
