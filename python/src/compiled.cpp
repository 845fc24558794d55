// Compiled callables called from the integrator: no Python object is
// touched, so the integration needs no interpreter lock.
#include "compiled.h"

#include <algorithm>
#include <span>
#include <vector>
#include <stdexcept>
#include <utility>

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

namespace py = pybind11;

namespace dae_python {

namespace {

const CompiledFunction& as_compiled(const py::handle& callable, CompiledKind kind) {
  const auto& f = callable.cast<const CompiledFunction&>();
  if (f.kind != kind) throw py::type_error("a compiled function of the wrong kind");
  return f;
}

// The arrays' data pointers, once they are known to be of the right types.
template <class T>
T* data_of(const py::object& owner, const char* what) {
  if (owner.is_none()) return nullptr;
  using Array = py::array_t<T, py::array::c_style>;
  if (!Array::check_(owner)) {
    throw py::type_error(std::string(what) + " must be a C-contiguous array of " +
                         (sizeof(T) == 8 ? "float64" : "int32"));
  }
  auto array = py::reinterpret_borrow<py::array>(owner);
  if (!array.writeable()) throw py::type_error(std::string(what) + " must be writeable");
  return static_cast<T*>(array.mutable_data());
}

// The residual status of an IRES value, as the integrator reads it: -1 asks
// for a smaller step, -2 or less ends the integration, anything else is ok.
dae::ResidualStatus status_of(std::int32_t ires) {
  if (ires == -1) return dae::ResidualStatus::reduce_step;
  if (ires <= -2) return dae::ResidualStatus::stop;
  return dae::ResidualStatus::ok;
}

using InputArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

// A call from Python, as the package makes once at t0 to check what the
// function gives: the residual's delta, the Jacobian in the layout a Python
// jac returns (dense (n, n), or band storage (ml + mu + 1, n) with entry
// (i, j) at [mu + i - j, j]), an event function's value.
py::object call_from_python(const CompiledFunction& f, double t, const InputArray& y,
                            const InputArray& yp, double cj) {
  const std::int32_t n = static_cast<std::int32_t>(y.size());
  if (yp.size() != n) throw py::value_error("y and yp must have one length");
  switch (f.kind) {
    case CompiledKind::residual: {
      py::array_t<double> delta(n);
      std::fill_n(delta.mutable_data(), n, 0.0);
      std::int32_t ires = 0;
      reinterpret_cast<dae_residual_fn>(f.address)(&t, y.data(), yp.data(),
                                                   delta.mutable_data(), &ires, f.reals, f.ints);
      return delta;
    }
    case CompiledKind::jacobian: {
      const std::int32_t ml = f.band ? f.band->first : 0;
      const std::int32_t mu = f.band ? f.band->second : 0;
      const std::int32_t lda = f.band ? 2 * ml + mu + 1 : n;
      std::vector<double> storage(static_cast<std::size_t>(lda) * static_cast<std::size_t>(n));
      reinterpret_cast<dae_jacobian_fn>(f.address)(&t, y.data(), yp.data(), storage.data(), &cj,
                                                   f.reals, f.ints);
      const std::int32_t rows = f.band ? ml + mu + 1 : n;
      py::array_t<double> j({rows, n});
      auto out = j.mutable_unchecked<2>();
      for (std::int32_t c = 0; c < n; ++c) {
        for (std::int32_t r = 0; r < rows; ++r) {
          // Dense: (r, c).  Banded: row r of the returned storage is entry
          // (i, c) with i = r - mu + c, at i - c + ml + mu in the column.
          const std::int32_t at = f.band ? r + ml : r;
          out(r, c) = storage[static_cast<std::size_t>(c) * static_cast<std::size_t>(lda) +
                              static_cast<std::size_t>(at)];
        }
      }
      return j;
    }
    case CompiledKind::event: {
      double value = 0.0;
      reinterpret_cast<EventFn>(f.address)(&t, y.data(), yp.data(), &value, f.reals, f.ints);
      return py::float_(value);
    }
  }
  throw py::value_error("a compiled function of no known kind");
}

}  // namespace

bool is_compiled(const py::handle& callable) {
  return py::isinstance<CompiledFunction>(callable);
}

dae::Problem compiled_problem(const CompiledCall& residual,
                              const std::optional<CompiledCall>& jacobian,
                              const std::optional<dae::Band>& band, bool sparse) {
  const auto g = reinterpret_cast<dae_residual_fn>(residual.address);
  double* const g_reals = residual.reals;
  std::int32_t* const g_ints = residual.ints;
  auto residual_fn = [g, g_reals, g_ints](double t, std::span<const double> y,
                                          std::span<const double> yp, std::span<double> delta) {
    std::int32_t ires = 0;
    g(&t, y.data(), yp.data(), delta.data(), &ires, g_reals, g_ints);
    return status_of(ires);
  };
  if (!jacobian) return dae::Problem(std::move(residual_fn));

  const auto pd_fn = reinterpret_cast<dae_jacobian_fn>(jacobian->address);
  double* const j_reals = jacobian->reals;
  std::int32_t* const j_ints = jacobian->ints;
  if (sparse) {
    // The values of the pattern with its diagonal, in CSC order.
    auto sparse_fn = [pd_fn, j_reals, j_ints](double t, std::span<const double> y,
                                              std::span<const double> yp, double cj,
                                              dae::SparseMatrixView pd) {
      pd_fn(&t, y.data(), yp.data(), pd.values().data(), &cj, j_reals, j_ints);
    };
    return dae::Problem(std::move(residual_fn), std::move(sparse_fn));
  }
  // The view's element (0, 0) lies ML + MU elements into band storage, and
  // first in dense storage: the array the C function expects starts there.
  const std::ptrdiff_t origin = band ? band->lower + band->upper : 0;
  auto jacobian_fn = [pd_fn, j_reals, j_ints, origin](double t, std::span<const double> y,
                                                      std::span<const double> yp, double cj,
                                                      dae::MatrixView pd) {
    double* storage = &pd(0, 0) - origin;
    pd_fn(&t, y.data(), yp.data(), storage, &cj, j_reals, j_ints);
  };
  return dae::Problem(std::move(residual_fn), std::move(jacobian_fn));
}

dae::EventCallable compiled_event(const CompiledCall& g) {
  const auto fn = reinterpret_cast<EventFn>(g.address);
  double* const reals = g.reals;
  std::int32_t* const ints = g.ints;
  return [fn, reals, ints](double t, std::span<const double> y, std::span<const double> yp) {
    double value = 0.0;
    fn(&t, y.data(), yp.data(), &value, reals, ints);
    return value;
  };
}

dae::Problem compiled_problem(const py::handle& residual, const py::handle& jacobian,
                              const std::optional<dae::Band>& band, bool sparse) {
  const CompiledFunction& r = as_compiled(residual, CompiledKind::residual);
  std::optional<CompiledCall> j;
  if (!jacobian.is_none()) {
    const CompiledFunction& f = as_compiled(jacobian, CompiledKind::jacobian);
    j = CompiledCall{f.address, f.reals, f.ints};
  }
  return compiled_problem(CompiledCall{r.address, r.reals, r.ints}, j, band, sparse);
}

dae::EventCallable compiled_event(const py::handle& g) {
  const CompiledFunction& e = as_compiled(g, CompiledKind::event);
  return compiled_event(CompiledCall{e.address, e.reals, e.ints});
}

void bind_compiled(py::module_& m) {
  // dynamic_attr: an event function's `terminal` and `direction` are set on
  // it as on a Python function.
  py::class_<CompiledFunction>(m, "CompiledFunction", py::dynamic_attr())
      .def(py::init([](std::int32_t kind, std::uintptr_t address, py::object owner,
                       py::object reals, py::object ints, std::uintptr_t reals_address) {
             if (kind < 0 || kind > 2) throw py::value_error("kind must be 0, 1 or 2");
             if (address == 0) throw py::value_error("a compiled function at address 0");
             CompiledFunction f;
             f.kind = static_cast<CompiledKind>(kind);
             f.address = address;
             f.owner = std::move(owner);
             f.reals = data_of<double>(reals, "user_reals");
             f.ints = data_of<std::int32_t>(ints, "user_ints");
             f.reals_owner = std::move(reals);
             f.ints_owner = std::move(ints);
             if (reals_address != 0) {
               if (f.reals != nullptr) throw py::value_error("user_reals given twice");
               f.reals_address = reals_address;
               f.reals = reinterpret_cast<double*>(reals_address);
             }
             return f;
           }),
           py::arg("kind"), py::arg("address"), py::arg("owner"), py::arg("reals"),
           py::arg("ints"), py::arg("reals_address") = 0)
      .def_property_readonly("kind", [](const CompiledFunction& f) {
        return static_cast<std::int32_t>(f.kind);
      })
      .def(
          "__call__",
          [](const CompiledFunction& f, double t, const InputArray& y, const InputArray& yp,
             std::optional<double> cj) { return call_from_python(f, t, y, yp, cj.value_or(0.0)); },
          py::arg("t"), py::arg("y"), py::arg("yp"), py::arg("cj") = py::none())
      .def_readwrite("band", &CompiledFunction::band)
      .def_readonly("owner", &CompiledFunction::owner)
      .def_readonly("user_reals", &CompiledFunction::reals_owner)
      .def_readonly("user_ints", &CompiledFunction::ints_owner);
}

}  // namespace dae_python
