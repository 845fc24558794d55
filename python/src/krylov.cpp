// The Krylov route from Python: psetup(t, y, yp, cj), psolve(r) -> z and
// jtimes(t, y, yp, v, cj) -> jv called with the interpreter lock, their
// results checked for shape; a built-in preconditioner needs no Python.
//
// psetup returns None or 0 (ready), a positive int (try a smaller step) or
// a negative one (the preconditioner cannot go on: PRECONDITIONER_FAILED);
// psolve returns z, or None to ask for a smaller step; an exception in any
// of them ends the integration and propagates.
#include <cstring>
#include <stdexcept>
#include <string>

#include <pybind11/numpy.h>

#include "callables.h"
#include "core.h"

namespace py = pybind11;

namespace dae_python {

namespace {

using InputArray = py::array_t<double, py::array::c_style | py::array::forcecast>;
using Span = std::span<const double>;

// A copy of the integrator's values for Python (the callables may keep it).
py::array copy_of(Span values) {
  InputArray out(static_cast<py::ssize_t>(values.size()));
  std::memcpy(out.mutable_data(), values.data(), values.size() * sizeof(double));
  return out;
}

dae::PreconditionerStatus status_of(const py::object& returned, const char* who) {
  if (returned.is_none()) return dae::PreconditionerStatus::ok;
  if (!py::isinstance<py::int_>(returned) || py::isinstance<py::bool_>(returned)) {
    throw py::value_error(std::string(who) + " returned " +
                          std::string(py::str(py::type::of(returned).attr("__name__"))) +
                          "; expected None or an int (0 ready, > 0 try a smaller step, "
                          "< 0 cannot go on)");
  }
  const long code = returned.cast<long>();
  return code == 0 ? dae::PreconditionerStatus::ok
                   : (code > 0 ? dae::PreconditionerStatus::recoverable
                               : dae::PreconditionerStatus::fail);
}

// A vector result of n values into out; false for None.
bool store_vector(const py::object& returned, std::span<double> out, const char* who) {
  if (returned.is_none()) return false;
  const InputArray values = InputArray::ensure(returned);
  if (!values || values.ndim() != 1 || values.shape(0) != static_cast<py::ssize_t>(out.size())) {
    PyErr_Clear();
    throw py::value_error(std::string(who) + " must return an array of shape (" +
                          std::to_string(out.size()) + ",)");
  }
  std::memcpy(out.data(), values.data(), out.size() * sizeof(double));
  return true;
}

}  // namespace

dae::Krylov krylov_of(const CoreOptions& o, const std::shared_ptr<Callables>& callables) {
  dae::Krylov k;
  k.max_dimension = o.krylov_dim;
  k.max_restarts = o.krylov_restarts;
  k.preconditioning = static_cast<dae::Preconditioning>(o.preconditioning);
  k.tolerance_factor = o.krylov_tolerance_factor;
  if (o.block_size != 0) k.block_diagonal = dae::BlockDiagonalPreconditioner{o.block_size};
  if (o.preconditioner_band) {
    k.banded = dae::BandedPreconditioner{o.preconditioner_band->first,
                                         o.preconditioner_band->second};
  }
  const std::shared_ptr<Callables>& c = callables;
  // Options built for their checks alone carry no callables: calling
  // them is an error of this module, not a crash.
  const auto live = [](const std::shared_ptr<Callables>& p) {
    if (!p) throw std::logic_error("dae._core: Krylov options without their callables");
  };
  if (!o.psetup.is_none()) {
    k.psetup = [c, live](double t, Span y, Span yp, Span, double cj, Span) {
      live(c);
      const py::gil_scoped_acquire gil;  // the integrator runs without it
      return status_of(c->psetup(t, copy_of(y), copy_of(yp), cj), "psetup");
    };
  }
  if (!o.psolve.is_none()) {
    k.psolve = [c, live](double, Span, Span, Span, Span r, std::span<double> z, double, Span) {
      live(c);
      const py::gil_scoped_acquire gil;
      return store_vector(c->psolve(copy_of(r)), z, "psolve")
                 ? dae::PreconditionerStatus::ok
                 : dae::PreconditionerStatus::recoverable;
    };
  }
  if (!o.jtimes.is_none()) {
    k.jtimes = [c, live](double t, Span y, Span yp, Span, Span v, std::span<double> jv, double cj,
                   Span) {
      live(c);
      const py::gil_scoped_acquire gil;
      return store_vector(c->jtimes(t, copy_of(y), copy_of(yp), copy_of(v), cj), jv, "jtimes")
                 ? dae::PreconditionerStatus::ok
                 : dae::PreconditionerStatus::recoverable;
    };
  }
  return k;
}

}  // namespace dae_python
