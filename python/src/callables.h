// The Python residual and Jacobian as the callables of a dae::Problem.
//
// The integrator's Y and YPRIME reach Python as read-only numpy views of its
// own storage, without a copy; each view keeps the integrator's storage
// alive, so a view that a residual keeps can never dangle (its values change
// as the integration goes on: copy it to keep them).  What Python returns is
// checked for its shape and copied into the integrator's arrays.  A Python
// exception leaves as pybind11::error_already_set, which dae::Integrator
// carries out of the integration and rethrows unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <pybind11/pybind11.h>

#include "dae/integrator.hpp"

namespace dae_python {

// The C++ integrator, shared between the Python object that drives it and
// the numpy views handed to the callables.
struct Session {
  std::optional<dae::Integrator> integrator;
};

// The Python callables of one problem and the shape of what they return.
struct Callables {
  pybind11::object residual;
  pybind11::object jacobian;  // None: difference quotients
  std::vector<pybind11::object> event_functions;
  // The Krylov route's psetup, psolve and jtimes (None: not given).
  pybind11::object psetup = pybind11::none();
  pybind11::object psolve = pybind11::none();
  pybind11::object jtimes = pybind11::none();
  std::int32_t size = 0;
  std::optional<dae::Band> band;
  // jac_sparsity: jac returns the values of the pattern (with its
  // diagonal) in CSC order, a one-dimensional array.
  bool sparse = false;
  // The session the views keep alive; set once the integrator exists.
  std::weak_ptr<Session> session;
};

// The problem that calls `callables`; they must outlive it (the session
// owns both).
dae::Problem make_problem(const std::shared_ptr<Callables>& callables);

// Event function `index` of callables.event_functions, g(t, y, yp) -> float
// in Python, called with views as the residual is.
dae::EventCallable make_event_callable(const std::shared_ptr<Callables>& callables,
                                       std::size_t index);

// The Krylov route of `options` (krylov.cpp), its callables calling those of
// `callables` (or, when null, standing in for them in the options' checks).
struct CoreOptions;
dae::Krylov krylov_of(const CoreOptions& options, const std::shared_ptr<Callables>& callables);

}  // namespace dae_python
