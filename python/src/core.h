// dae._core.Core: one dae::Integrator driven from Python.  The Python
// package checks the input and turns the numbers returned here into its
// public objects (dae.Integrator, dae.solve); this class only converts.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "callables.h"
#include "released.h"

namespace dae_python {

using Vector = pybind11::array_t<double, pybind11::array::c_style | pybind11::array::forcecast>;

// Everything dae.Integrator passes to the C++ integrator, as named values.
struct CoreOptions {
  Vector rtol;  // one value, or one per equation
  Vector atol;
  std::optional<std::pair<std::int32_t, std::int32_t>> band;  // (ml, mu)
  bool nonnegative = false;
  bool consistent_yp0 = false;
  std::optional<double> first_step;  // signed: towards the integration's end
  std::optional<double> max_step;
  std::int32_t max_order = 5;
  std::optional<double> tstop;
  std::optional<std::int64_t> max_steps;  // per advance_to call; none: no limit
  // The extensions (off by default): the difference increment with the
  // weight as floor, and the HMIN rule (0 specified, 1 current t, 2 hmin).
  bool increment_floor = false;
  std::int32_t hmin_rule = 0;
  double hmin = 0.0;
  // Sign constraints per component (-2 .. 2, empty: none), and the
  // algebraic components left out of the error test (empty: none).
  std::vector<std::int32_t> constraints;
  std::vector<bool> error_test_excluded;
  // The rules of the robust method, each off by default, and the method
  // (0 classic, 1 robust: the preset on top of the rules set here).
  bool order_one_hold = false;
  bool strict_first_correction = false;
  bool roundoff_rate = false;
  bool adaptive_increments = false;
  bool propagated_error = false;
  std::int32_t method = 0;
  // The sparse route (jac_sparsity): the CSC arrays of the pattern with its
  // diagonal, 0-based; empty starts: dense or banded.
  std::vector<std::int32_t> sparsity_starts;
  std::vector<std::int32_t> sparsity_rows;
  // The Krylov route (krylov.cpp): GMRES's dimension and restarts, the
  // side (0 none, 1 left, 2 right), the callables (None: not given) and
  // the built-in preconditioners (block size 0: none).
  bool krylov = false;
  std::int32_t krylov_dim = 5;
  std::int32_t krylov_restarts = 5;
  std::int32_t preconditioning = 1;
  double krylov_tolerance_factor = 0.05;
  pybind11::object psetup = pybind11::none();
  pybind11::object psolve = pybind11::none();
  pybind11::object jtimes = pybind11::none();
  std::int32_t block_size = 0;
  std::optional<std::pair<std::int32_t, std::int32_t>> preconditioner_band;
};

// One located event, for Python.
struct EventRecord {
  double t = 0.0;
  std::int32_t index = 0;
  std::int32_t direction = 0;  // +1 rising, -1 falling
  bool terminal = false;
  pybind11::array y;
  pybind11::array yp;
};

// The outcome of one call: the status code, the point reached, the
// integrator's messages and the events located.
struct CallOutcome {
  std::int32_t status = 0;
  double t = 0.0;
  std::string messages;
  std::vector<EventRecord> events;
  // The diagnosis of a failed call as text; empty when there is none.
  std::string diagnosis;
  // The outcome in words, the options named as Python names them.
  std::string message;
};

// The names the Python package gives the options, for the C++ texts.
const dae::OptionNames& python_names();
// With `callables`, the Krylov route's callables call theirs; without,
// they only stand for the options' checks.
dae::Options to_options(const CoreOptions& options,
                        const std::shared_ptr<Callables>& callables = nullptr);
// ValueError (IllegalInput) listing every problem of the options for a
// problem of `size` equations, in Python's names, before anything is built.
void check_options(const CoreOptions& options, std::int32_t size, bool has_jacobian);

// An event function as Python gives it: g, its direction (-1, 0, +1) and
// whether it ends the integration.
struct EventDefinition {
  pybind11::object g;
  std::int32_t direction = 0;
  bool terminal = false;
};

struct RunRequest;  // drive.h
struct RunOutcome;

class Core {
 public:
  Core(pybind11::object residual, pybind11::object jacobian, double t0, const Vector& y0,
       const Vector& yp0, const CoreOptions& options);

  CallOutcome advance_to(double tout);
  CallOutcome step(double tout);
  CallOutcome step_toward(double bound);
  // (y, yp) interpolated at t in the last step.
  std::pair<pybind11::array, pybind11::array> value_at(double t) const;
  std::pair<double, double> last_step() const;
  // The last step's polynomial, over the interval value_at accepts.
  dae::Interpolant interpolant() const { return integrator().interpolant(); }
  bool has_step() const;

  double t() const { return integrator().t(); }
  pybind11::array y() const;
  pybind11::array yp() const;
  dae::Statistics statistics() const { return integrator().statistics(); }
  void set_tstop(std::optional<double> tstop) { integrator().set_tstop(tstop); }
  // Integrator::restart: from t, y, y' as they are, or from new values with
  // options (those of the start; the band stays the problem's), checked
  // first in Python's names: a refusal (ValueError) changes nothing.
  void restart() { integrator().restart(); }
  void restart(double t0, const Vector& y0, const Vector& yp0, const CoreOptions& options);
  void set_events(const std::vector<EventDefinition>& events, double time_tolerance,
                  double sample_spacing);
  // A whole dae.solve loop without the interpreter lock (drive.cpp).
  RunOutcome run(const RunRequest& request);

  // The Python objects this integrator holds, for the garbage collector: a
  // residual that is a method of an object holding the integrator makes a
  // cycle that only the collector can break.
  int traverse(visitproc visit, void* arg) const;
  void clear();

 private:
  // Refused from another thread while a call runs without the lock.
  dae::Integrator& integrator() {
    released_.check_access();
    return *session_->integrator;
  }
  const dae::Integrator& integrator() const {
    released_.check_access();
    return *session_->integrator;
  }

  std::shared_ptr<Session> session_;
  std::shared_ptr<Callables> callables_;
  ReleasedCalls released_;
};

}  // namespace dae_python
