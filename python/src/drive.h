// A whole dae.solve integration driven in C++, with the interpreter lock
// released from the first step to the last: the loop of dae.solve
// (python/dae/_solve.py, with Integrator.step, which is the C++
// Integrator::step_toward) step for step, so
// that the steps, the points returned and every bit of them are those of
// dae.solve's own loop.  dae.solve uses it for compiled callables, where no
// Python runs between the steps; ensembles use it for every member.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "core.h"

namespace dae_python {

struct RunRequest {
  double t0 = 0.0;
  double t_bound = 0.0;  // t_span[1]
  double end = 0.0;      // t_bound, or tstop when it comes first
  // t_eval; none: every step.
  std::optional<std::vector<double>> points;
  // The step limit of the whole integration; none: no limit.
  std::optional<std::int64_t> limit;
  // Keep every step's polynomial (dense_output=True).
  bool dense = false;
};

struct RunOutcome {
  pybind11::array t;   // (m,)
  pybind11::array y;   // (m, n), row k at t[k]
  pybind11::array yp;  // (m, n)
  // Every event located, in order, and those of the last step call.
  std::vector<EventRecord> events;
  std::vector<EventRecord> last_events;
  // The outcome of the last step call, as Integrator.step leaves it:
  // status, the outcome in words, the integrator's own messages, the
  // diagnosis text (the options in Python's names).
  std::int32_t status = 0;
  std::string message;
  std::string messages;
  std::string diagnosis;
  // With RunRequest::dense, the steps' polynomials.
  dae::Solution solution;
};

// What a loop leaves, in plain C++ values: built without the interpreter
// lock, turned into a RunOutcome with it.
struct LoopRecord {
  std::vector<double> t, y, yp;  // y and yp row by row, one row per point
  std::vector<dae::Event> events;
  std::vector<dae::Event> last_events;
  std::int32_t status = 0;
  std::string message;
  std::string messages;
  std::string diagnosis;
  dae::Solution solution;
};

// When a loop stops before its end on its own: the interpreter has a
// signal to handle (Ctrl-C), or the loop's ensemble was cancelled.
struct LoopInterrupted {};

// How a loop looks out for an interruption.  With check_signals (a loop on
// Python's main thread) it takes the lock back for a moment every tenth of
// a second to let the interpreter run its signal handlers
// (PyErr_CheckSignals); a handler that raises (KeyboardInterrupt) ends the
// loop with that exception kept in error_*.  A set `cancelled` flag, looked
// at before every step, ends it too.
struct LoopWatch {
  bool check_signals = false;
  const std::atomic<bool>* cancelled = nullptr;
  // The exception a signal handler raised, fetched with the lock held.
  PyObject* error_type = nullptr;
  PyObject* error_value = nullptr;
  PyObject* error_traceback = nullptr;
};

// The loop of dae.solve for `integrator`, created at request.t0.  Needs no
// interpreter lock (but takes it briefly to check for signals when
// watch.check_signals); throws what the integrator throws, and
// LoopInterrupted.
void run_loop(dae::Integrator& integrator, const RunRequest& request, LoopRecord& record,
              LoopWatch& watch);

// The RunOutcome of a loop (with the lock held).
RunOutcome outcome_of(const LoopRecord& record, std::size_t n);

// Whether this is Python's main thread, the one that runs signal handlers.
bool on_main_thread();

// dae._core.RunRequest, RunOutcome and run(core, request).
void bind_drive(pybind11::module_& m);

}  // namespace dae_python
