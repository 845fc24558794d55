// Compiled callables: C functions with the library's callback signatures in
// place of Python residuals, Jacobians and event functions.
//
//   residual  void (const double* t, const double* y, const double* yp,
//                   double* delta, int32_t* ires, double* user_reals,
//                   int32_t* user_ints)                 (dae_residual_fn)
//   jacobian  void (const double* t, const double* y, const double* yp,
//                   double* pd, const double* cj, double* user_reals,
//                   int32_t* user_ints)                 (dae_jacobian_fn)
//   event     void (const double* t, const double* y, const double* yp,
//                   double* value, double* user_reals, int32_t* user_ints)
//
// The Python package finds the address of the function (a numba cfunc, a
// ctypes function pointer, a scipy.LowLevelCallable) and checks its
// signature; here it is only called.  A CompiledFunction keeps alive the
// object that owns the code and the user arrays it passes through, so that
// the integration can run with the interpreter lock released: the lambdas
// the integrator calls hold plain pointers and touch no Python object.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include <pybind11/pybind11.h>

#include "dae/integrator.hpp"

namespace dae_python {

using EventFn = void (*)(const double* t, const double* y, const double* yp, double* value,
                         double* user_reals, std::int32_t* user_ints);

enum class CompiledKind : std::int32_t { residual = 0, jacobian = 1, event = 2 };

struct CompiledFunction {
  CompiledKind kind = CompiledKind::residual;
  std::uintptr_t address = 0;
  // The object that owns the code (the cfunc, the ctypes pointer, ...).
  pybind11::object owner;
  // float64 and int32 arrays passed as user_reals and user_ints, or None
  // (a null pointer); the pointers below point into them.
  pybind11::object reals_owner;
  pybind11::object ints_owner;
  double* reals = nullptr;
  std::int32_t* ints = nullptr;
  // An address given for user_reals instead of an array (a
  // LowLevelCallable's user_data); 0 when reals_owner gives it.
  std::uintptr_t reals_address = 0;
  // A Jacobian's band (ml, mu), for calls from Python; none: dense.
  std::optional<std::pair<std::int32_t, std::int32_t>> band;
};

// A C function and the user data it is called with.
struct CompiledCall {
  std::uintptr_t address = 0;
  double* reals = nullptr;
  std::int32_t* ints = nullptr;
};

// The problem of a compiled residual and, if given, a compiled Jacobian
// (dense, in the integrator's band storage for band, or with `sparse` the
// values of jac_sparsity with its diagonal in CSC order); the same for an
// event function.  Nothing of Python is touched, then or later.
dae::Problem compiled_problem(const CompiledCall& residual,
                              const std::optional<CompiledCall>& jacobian,
                              const std::optional<dae::Band>& band, bool sparse);
dae::EventCallable compiled_event(const CompiledCall& g);

// Whether a callable handed to the core is a CompiledFunction.
bool is_compiled(const pybind11::handle& callable);

// The problem of a compiled residual and, unless jacobian is None, a
// compiled Jacobian (dense, or in the integrator's band storage for band,
// or with `sparse` the values of jac_sparsity with its diagonal in CSC
// order).
dae::Problem compiled_problem(const pybind11::handle& residual, const pybind11::handle& jacobian,
                              const std::optional<dae::Band>& band, bool sparse = false);

dae::EventCallable compiled_event(const pybind11::handle& g);

// dae._core.CompiledFunction.
void bind_compiled(pybind11::module_& m);

}  // namespace dae_python
