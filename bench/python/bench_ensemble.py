"""Compiled callables and ensembles, printed as Markdown tables:

    PYTHONPATH=build/python /usr/bin/python3 bench/python/bench_ensemble.py [build]
        [--threads 1,2,4,8] [--no-processes]

1. Robertson's kinetics to t = 4e10 as examples/robertson.cpp integrates it
   (rtol 1e-8, atol (1e-14, 1e-20, 1e-14), exact Jacobian, the solution at
   every decade): dae.solve with a numba residual and Jacobian, dae.solve with
   Python ones, and the same problem in C++ (bench/bench_ensemble.cpp, run
   from the build directory given): BM_RobertsonToFourE10, advance_to at
   every decade; BM_RobertsonStepByStep, one step_toward call per step with
   the decades interpolated; and BM_RobertsonStepsToward, the same steps and
   points by one steps_toward call, which is how dae.solve drives it.
2. 1000 members with the three rate constants perturbed by up to +-10 % (the
   sequence of bench_ensemble.cpp): dae.solve_ensemble with the numba
   functions on the thread counts given (--threads, 1,2,4,8 by default);
   unless --no-processes, with the Python functions on 4 processes and on a
   Dask LocalCluster of 4 worker processes (one thread each) on 127.0.0.1;
   and dae::solve_ensemble in C++ on the same thread counts (those among 1,
   2, 4 and 8, the counts bench_ensemble.cpp measures).

Times are medians of several runs of the whole call, the variants measured
in turn round after round (so that a change of the machine's load falls on
all of them alike).  The machine may be shared: the load average is printed
with the tables.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "python", "tests"))
import compiled_problems as cp  # noqa: E402
import dae  # noqa: E402

T_EVAL = 0.4 * 10.0 ** np.arange(12)
MEMBERS = 1000


def median_time(run, repeats):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def cpp_figures(build, pattern=".", repetitions=5):
    """Medians of bench_ensemble's benchmarks, in seconds, by name."""
    program = os.path.join(build, "bench", "bench_ensemble")
    if not os.path.exists(program):
        return {}
    out = subprocess.run([program, "--benchmark_format=json",
                          f"--benchmark_repetitions={repetitions}",
                          f"--benchmark_filter={pattern}",
                          "--benchmark_report_aggregates_only=true"],
                         capture_output=True, text=True, check=True).stdout
    if not out.strip():        # no benchmark of that name in this build
        return {}
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    figures = {}
    for b in json.loads(out)["benchmarks"]:
        # One repetition reports the run itself, several their median.
        if b.get("aggregate_name") == "median" or repetitions == 1:
            figures[b["run_name"]] = b["real_time"] * scale[b["time_unit"]]
    return figures


def interleaved(runs, rounds, ratios=None):
    """Medians of each run's times, the runs taken in turn round after
    round, so that a change of the machine's load falls on all of them.
    With ratios=(a, b), also the median over the rounds of b's time over
    a's in the same round, under the key (a, b): the machine's speed may
    change by half between rounds, and a ratio within a round is steadier."""
    times = {name: [] for name in runs}
    for _ in range(rounds):
        for name, run in runs.items():
            times[name].append(run())
    medians = {name: statistics.median(t) for name, t in times.items()}
    if ratios:
        a, b = ratios
        medians[ratios] = statistics.median(y / x for x, y in zip(times[a], times[b]))
    return medians


def robertson_table(build):
    k = cp.RATES.copy()
    common = dict(args=(k,), t_eval=T_EVAL, **cp.OPTIONS)

    def numba_run():
        return dae.solve(cp.robertson_c, (0.0, 4e10), cp.Y0, cp.YP0, jac=cp.robertson_jac_c,
                         **common)

    def python_run():
        return dae.solve(cp.robertson, (0.0, 4e10), cp.Y0, cp.YP0, jac=cp.robertson_jac,
                         **common)

    a, b = numba_run(), python_run()
    assert a.success and np.array_equal(a.y, b.y), "numba and Python differ"

    def cpp_run(name):
        return lambda: cpp_figures(build, name, 3).get(name)
    runs = {"numba": lambda: median_time(numba_run, 21),
            "python": lambda: median_time(python_run, 3)}
    if cpp_run("BM_RobertsonToFourE10")() is not None:
        runs["cpp"] = cpp_run("BM_RobertsonToFourE10")
    if cpp_run("BM_RobertsonStepByStep")() is not None:
        runs["cpp steps"] = cpp_run("BM_RobertsonStepByStep")
    if cpp_run("BM_RobertsonStepsToward")() is not None:
        runs["cpp steps_toward"] = cpp_run("BM_RobertsonStepsToward")
    medians = interleaved(runs, 7, ratios=("numba", "python"))
    t_numba, t_python, t_cpp = medians["numba"], medians["python"], medians.get("cpp")
    t_steps = medians.get("cpp steps")
    t_toward = medians.get("cpp steps_toward")
    print("| Robertson to 4e10 (rtol 1e-8, exact Jacobian) | median | vs numba |")
    print("|---|---:|---:|")
    print(f"| dae.solve, numba residual and Jacobian | {t_numba * 1e3:.2f} ms | 1.00 |")
    print(f"| dae.solve, Python residual and Jacobian | {t_python * 1e3:.2f} ms | "
          f"{t_python / t_numba:.1f} (within a round: {medians[('numba', 'python')]:.1f}) |")
    if t_cpp:
        print(f"| C++ dae::Integrator, advance_to every decade (BM_RobertsonToFourE10) | "
              f"{t_cpp * 1e3:.2f} ms | {t_cpp / t_numba:.2f} |")
    if t_steps:
        print(f"| C++ dae::Integrator, step_toward per step (BM_RobertsonStepByStep) | "
              f"{t_steps * 1e3:.2f} ms | {t_steps / t_numba:.2f} |")
    if t_toward:
        print(f"| C++ dae::Integrator, one steps_toward call (BM_RobertsonStepsToward) | "
              f"{t_toward * 1e3:.2f} ms | {t_toward / t_numba:.2f} |")
    print(f"\n{a.nsteps} steps, {a.nres} residual and {a.njac} Jacobian evaluations; the "
          f"numba and Python runs give the same bits.\n")


def ensemble_rows(build, counts, processes):
    rates = cp.perturbed_rates(MEMBERS)
    yp0 = cp.consistent_yp0(rates)

    def compiled(workers):
        return dae.solve_ensemble(cp.robertson_c, (0.0, 4e10), cp.Y0, yp0, parameters=rates,
                                  jac=cp.robertson_jac_c, t_eval=T_EVAL, workers=workers,
                                  **cp.OPTIONS)

    def python(backend, **kw):
        return dae.solve_ensemble(cp.robertson, (0.0, 4e10), cp.Y0, yp0, parameters=rates,
                                  jac=cp.robertson_jac, t_eval=T_EVAL, backend=backend,
                                  **kw, **cp.OPTIONS)

    reference = compiled(1)
    assert reference.success.all()

    def timed(run):
        start = time.perf_counter()
        run()
        return time.perf_counter() - start
    runs = {w: (lambda w=w: timed(lambda: compiled(w))) for w in counts}
    cpp_name = "BM_RobertsonEnsemble1000/{}/iterations:3/real_time"
    for w in counts:
        run = (lambda w=w: cpp_figures(build, f"BM_RobertsonEnsemble1000/{w}/",
                                       1).get(cpp_name.format(w)))
        if run() is not None:
            runs[("cpp", w)] = run
    medians = interleaved(runs, 5)
    rows = []
    first = counts[0]
    for w in counts:
        rows.append((f"numba, {w} thread{'s' if w > 1 else ''}", medians[w],
                     medians[first] / medians[w] * first, w))
    cpp_counts = [w for w in counts if ("cpp", w) in medians]
    for w in cpp_counts:
        rows.append((f"C++ dae::solve_ensemble, {w} thread{'s' if w > 1 else ''}",
                     medians[("cpp", w)],
                     medians[("cpp", cpp_counts[0])] / medians[("cpp", w)] * cpp_counts[0], w))
    if not processes:
        return rows
    by_processes = python("processes", workers=4)
    for k in (0, MEMBERS // 2, MEMBERS - 1):
        assert np.array_equal(by_processes[k].y, reference[k].y)
    rows.append(("Python, 4 processes", median_time(lambda: python("processes", workers=4), 3),
                 None, 4))
    try:
        import distributed
    except ImportError:
        print("(distributed is not installed: no LocalCluster row; Debian: "
              "python3-distributed)\n")
    else:
        env = os.pathsep.join([os.path.join(HERE, "..", "..", "python", "tests"),
                               os.environ.get("PYTHONPATH", "")])
        os.environ["PYTHONPATH"] = env
        with distributed.LocalCluster(n_workers=4, threads_per_worker=1, processes=True,
                                      host="127.0.0.1", dashboard_address=None) as cluster, \
                distributed.Client(cluster) as client:
            on_cluster = python(client)
            for k in (0, MEMBERS // 2, MEMBERS - 1):
                assert np.array_equal(on_cluster[k].y, reference[k].y)
            rows.append(("Python, Dask LocalCluster of 4 processes",
                         median_time(lambda: python(client), 3), None, 4))
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", nargs="?", default=os.path.join(HERE, "..", "..", "build"),
                        help="the build directory with bench/bench_ensemble")
    parser.add_argument("--threads", default="1,2,4,8",
                        help="thread counts of the ensembles, comma-separated (default 1,2,4,8)")
    parser.add_argument("--no-processes", action="store_true",
                        help="leave out the rows of Python callables on processes and Dask")
    options = parser.parse_args()
    counts = [int(w) for w in options.threads.split(",")]
    build = options.build
    print(f"load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores\n")
    robertson_table(build)
    rows = ensemble_rows(build, counts, not options.no_processes)
    print(f"| {MEMBERS} perturbed Robertson members | median | members/s | speed-up | "
          f"speed-up / workers |")
    print("|---|---:|---:|---:|---:|")
    for name, t, speedup, workers in rows:
        s = f"{speedup:.2f}" if speedup else ""
        per = f"{speedup / workers:.2f}" if speedup else ""
        print(f"| {name} | {t:.3f} s | {MEMBERS / t:.0f} | {s} | {per} |")
    print(f"\nload average {os.getloadavg()[0]:.1f} at the end")


if __name__ == "__main__":
    main()
