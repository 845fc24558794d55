// Calls from the integrator into Python: views in, checked arrays out.
#include "callables.h"

#include <cstring>
#include <optional>
#include <span>
#include <string>

#include <pybind11/numpy.h>

namespace py = pybind11;

namespace dae_python {

namespace {

using InputArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

// A capsule that holds a reference to the session: the base object of the
// views, so that the storage they show lives as long as they do.
py::capsule keep_alive(const Callables& callables) {
  auto* kept = new std::shared_ptr<Session>(callables.session.lock());
  return py::capsule(kept, [](void* p) { delete static_cast<std::shared_ptr<Session>*>(p); });
}

// A read-only one-dimensional view of the integrator's values.
py::array read_only_view(std::span<const double> values, const py::capsule& base) {
  py::array view(py::dtype::of<double>(), {static_cast<py::ssize_t>(values.size())},
                 {static_cast<py::ssize_t>(sizeof(double))}, values.data(), base);
  py::detail::array_proxy(view.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
  return view;
}

std::string shape_text(const py::array& a) {
  std::string text = "(";
  for (py::ssize_t k = 0; k < a.ndim(); ++k) {
    if (k > 0) text += ", ";
    text += std::to_string(a.shape(k));
  }
  if (a.ndim() == 1) text += ",";
  return text + ")";
}

// Whether a callable returned complex numbers, which the cast to doubles
// would turn into their real parts with only a warning.
bool is_complex(const py::object& returned) {
  if (PyComplex_Check(returned.ptr())) return true;
  const py::array any = py::array::ensure(returned);  // no cast; empty if not an array
  return any && any.dtype().kind() == 'c';
}

void refuse_complex(const py::object& returned, const std::string& who) {
  if (is_complex(returned)) {
    throw py::value_error(who +
                          " returned complex values; the integrator works in real numbers only");
  }
}

// What a callable returned, as a C-ordered array of doubles, or ValueError.
InputArray as_doubles(const py::object& returned, const char* who) {
  refuse_complex(returned, who);
  InputArray values = InputArray::ensure(returned);
  if (!values) {
    PyErr_Clear();
    throw py::value_error(std::string(who) + " returned " +
                          std::string(py::str(py::type::of(returned).attr("__name__"))) +
                          ", which is not an array of numbers");
  }
  return values;
}

void store_residual(const Callables& c, const py::object& returned, std::span<double> delta) {
  const InputArray values = as_doubles(returned, "the residual");
  if (values.ndim() != 1 || values.shape(0) != c.size) {
    throw py::value_error("the residual returned an array of shape " + shape_text(values) +
                          "; expected (" + std::to_string(c.size) + ",), one value per equation");
  }
  std::memcpy(delta.data(), values.data(), delta.size() * sizeof(double));
}

// Dense: J[i, j] is PD(i, j).  Banded: the layout of scipy.linalg.solve_banded,
// J[mu + i - j, j] is PD(i, j), shape (ml + mu + 1, n).
void store_jacobian(const Callables& c, const py::object& returned, const dae::MatrixView& pd) {
  const InputArray values = as_doubles(returned, "jac");
  const std::int32_t n = c.size;
  const std::int32_t rows = c.band ? c.band->lower + c.band->upper + 1 : n;
  if (values.ndim() != 2 || values.shape(0) != rows || values.shape(1) != n) {
    const std::string expected = "(" + std::to_string(rows) + ", " + std::to_string(n) + ")";
    throw py::value_error("jac returned an array of shape " + shape_text(values) +
                          "; expected " + expected +
                          (c.band ? ", the band storage (ml + mu + 1, n)" : ", dense (n, n)"));
  }
  const auto j_of = values.unchecked<2>();
  // The stored elements of a column stand one after the other in pd, from
  // the column's first stored row on.  A large matrix is copied without
  // the interpreter lock (values keeps the array alive meanwhile), so that
  // other threads run during the copy.
  const bool large = static_cast<std::int64_t>(rows) * n >= 16384;
  std::optional<py::gil_scoped_release> released;
  if (large) released.emplace();
  if (!c.band) {
    for (std::int32_t j = 0; j < n; ++j) {
      double* column = &pd(0, j);
      for (std::int32_t i = 0; i < n; ++i) column[i] = j_of(i, j);
    }
    return;
  }
  const std::int32_t ml = c.band->lower;
  const std::int32_t mu = c.band->upper;
  for (std::int32_t j = 0; j < n; ++j) {
    const std::int32_t first = j - mu > 0 ? j - mu : 0;
    const std::int32_t last = j + ml < n - 1 ? j + ml : n - 1;
    double* column = &pd(first, j);
    for (std::int32_t i = first; i <= last; ++i) column[i - first] = j_of(mu + i - j, j);
  }
}

// The sparse route: the values of the pattern with its diagonal, in CSC
// order (the Python layer has turned what jac returned into them).
void store_sparse_jacobian(const py::object& returned, const dae::SparseMatrixView& pd) {
  const InputArray values = as_doubles(returned, "jac");
  const std::span<double> out = pd.values();
  if (values.ndim() != 1 || values.shape(0) != static_cast<py::ssize_t>(out.size())) {
    throw py::value_error("jac returned values of shape " + shape_text(values) + "; expected (" +
                          std::to_string(out.size()) +
                          ",), the values of jac_sparsity with its diagonal");
  }
  std::memcpy(out.data(), values.data(), out.size() * sizeof(double));
}

}  // namespace

dae::Problem make_problem(const std::shared_ptr<Callables>& callables) {
  // The problem holds the callables only weakly through the session; the
  // session holds the problem, and the callables live beside it.
  auto residual = [c = callables](double t, std::span<const double> y,
                                  std::span<const double> yp, std::span<double> delta) {
    const py::gil_scoped_acquire gil;  // the integrator runs without it
    const py::capsule base = keep_alive(*c);
    const py::object returned = c->residual(t, read_only_view(y, base), read_only_view(yp, base));
    store_residual(*c, returned, delta);
  };
  if (callables->jacobian.is_none()) return dae::Problem(std::move(residual));

  if (callables->sparse) {
    auto sparse_jacobian = [c = callables](double t, std::span<const double> y,
                                           std::span<const double> yp, double cj,
                                           dae::SparseMatrixView pd) {
      const py::gil_scoped_acquire gil;  // the integrator runs without it
      const py::capsule base = keep_alive(*c);
      const py::object returned =
          c->jacobian(t, read_only_view(y, base), read_only_view(yp, base), cj);
      store_sparse_jacobian(returned, pd);
    };
    return dae::Problem(std::move(residual), std::move(sparse_jacobian));
  }
  auto jacobian = [c = callables](double t, std::span<const double> y,
                                  std::span<const double> yp, double cj, dae::MatrixView pd) {
    const py::gil_scoped_acquire gil;  // the integrator runs without it
    const py::capsule base = keep_alive(*c);
    const py::object returned =
        c->jacobian(t, read_only_view(y, base), read_only_view(yp, base), cj);
    store_jacobian(*c, returned, pd);
  };
  return dae::Problem(std::move(residual), std::move(jacobian));
}

dae::EventCallable make_event_callable(const std::shared_ptr<Callables>& callables,
                                       std::size_t index) {
  // The function is found through the callables, which the garbage
  // collector sees, rather than held here, where it would not.
  return [c = callables, index](double t, std::span<const double> y,
                                std::span<const double> yp) {
    const py::gil_scoped_acquire gil;  // the integrator runs without it
    const py::capsule base = keep_alive(*c);
    const py::object value =
        c->event_functions.at(index)(t, read_only_view(y, base), read_only_view(yp, base));
    refuse_complex(value, "events[" + std::to_string(index) + "]");
    try {
      return value.cast<double>();
    } catch (const py::cast_error&) {
      throw py::value_error("an event function returned " +
                            std::string(py::str(py::type::of(value).attr("__name__"))) +
                            "; expected a real number");
    }
  };
}

}  // namespace dae_python
