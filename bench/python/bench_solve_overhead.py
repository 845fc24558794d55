"""The fixed cost of one dae.solve call and of a dae.Integrator's
construction, as a Markdown table:

    PYTHONPATH=build/python /usr/bin/python3 bench/python/bench_solve_overhead.py
        [--rounds 7] [--json]

The cases, all Robertson's kinetics as bench_ensemble.py integrates it
(rtol 1e-8, atol (1e-14, 1e-20, 1e-14), exact Jacobian, rate constants as
user data):

- numba, to 1e-12: dae.solve with numba residual and Jacobian over 23 steps,
  where the C++ integration takes a few microseconds and the rest is the
  Python set-up of the call and its result;
- numba, to 4e10: the whole run of 2360 steps, the solution at every decade;
- Python, to 1e-12: the same 23 steps with Python callables;
- Integrator(numba): the construction alone, with t_bound (the C++
  integrator made, nothing integrated);
- numba heat, n = 10000: the heat equation of test_compiled.py on 10000
  nodes over 10 steps (band (1, 1), consistent_yp0), where what the set-up
  does per component shows.

Each figure is the median over the rounds of the mean time of a batch of
calls; the cases are measured in turn round after round, so that a change
of the machine's load falls on all of them alike.  To compare two builds,
run the script for each in turn several times (--json gives the figures as
one line) on a quiet core.
"""

import argparse
import json
import os
import statistics
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "python", "tests"))
import compiled_problems as cp  # noqa: E402
import dae  # noqa: E402

T_EVAL = 0.4 * 10.0 ** np.arange(12)
ARGS = (cp.RATES.copy(),)


def numba_short():
    return dae.solve(cp.robertson_c, (0.0, 1e-12), cp.Y0, cp.YP0, jac=cp.robertson_jac_c,
                     args=ARGS, **cp.OPTIONS)


def numba_full():
    return dae.solve(cp.robertson_c, (0.0, 4e10), cp.Y0, cp.YP0, jac=cp.robertson_jac_c,
                     args=ARGS, t_eval=T_EVAL, **cp.OPTIONS)


def python_short():
    return dae.solve(cp.robertson, (0.0, 1e-12), cp.Y0, cp.YP0, jac=cp.robertson_jac,
                     args=ARGS, **cp.OPTIONS)


HEAT_N = 10000
HEAT_U0 = np.sin(np.pi * np.arange(1, HEAT_N + 1) / (HEAT_N + 1))
HEAT_ARGS = (np.array([0.1]), np.array([HEAT_N], dtype=np.int32))


def numba_heat():
    return dae.solve(cp.heat_c, (0.0, 1e-9), HEAT_U0, np.zeros(HEAT_N), jac=cp.heat_band_jac_c,
                     band=(1, 1), args=HEAT_ARGS, consistent_yp0=True, rtol=1e-6, atol=1e-9)


def integrator():
    return dae.Integrator(cp.robertson_c, 0.0, cp.Y0, cp.YP0, t_bound=1e-12,
                          jac=cp.robertson_jac_c, args=ARGS, **cp.OPTIONS)


# (name, function, calls per batch)
CASES = [
    ("dae.solve, numba, to 1e-12 (23 steps)", numba_short, 2000),
    ("dae.solve, numba, to 4e10 (2360 steps)", numba_full, 100),
    ("dae.solve, Python, to 1e-12 (23 steps)", python_short, 500),
    ("dae.Integrator(numba), construction", integrator, 2000),
    ("dae.solve, numba heat, n = 10000 (10 steps)", numba_heat, 20),
]


def batch_time(run, calls):
    start = time.perf_counter()
    for _ in range(calls):
        run()
    return (time.perf_counter() - start) / calls


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--json", action="store_true", help="the medians as one JSON line")
    options = parser.parse_args()
    assert numba_short().nsteps == 23 and numba_full().nsteps == 2360
    assert numba_heat().nsteps == 10
    for _, run, calls in CASES:     # warm up
        batch_time(run, max(1, calls // 10))
    times = {name: [] for name, _, _ in CASES}
    for _ in range(options.rounds):
        for name, run, calls in CASES:
            times[name].append(batch_time(run, calls))
    medians = {name: statistics.median(t) for name, t in times.items()}
    if options.json:
        print(json.dumps(medians))
        return
    print(f"load average {os.getloadavg()[0]:.2f}, medians of {options.rounds} rounds\n")
    print("| case | time per call |")
    print("|---|---:|")
    for name, median in medians.items():
        print(f"| {name} | {median * 1e6:.1f} us |")


if __name__ == "__main__":
    main()
