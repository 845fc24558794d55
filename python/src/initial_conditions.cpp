// dae._core.consistent_initial_values: the Python callables as a
// dae::Problem, the C++ computation, and its outcome as plain values.
//
// The callables see read-only views as during an integration.  The values
// they show are copied first into buffers that the views keep alive, so
// that a view kept by the residual never outlives its storage.
#include "initial_conditions.h"

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include "callables.h"
#include "compiled.h"
#include "core.h"
#include "dae/initial_conditions.hpp"

namespace py = pybind11;

namespace dae_python {

namespace {

using Vector = py::array_t<double, py::array::c_style | py::array::forcecast>;

// A session without an integrator: it owns the values the views show.
struct InitialSession : Session {
  // Both buffers are overwritten at each residual or Jacobian call, so they hold the point of the
  // latest call only.
  std::vector<double> y;
  std::vector<double> yp;
};

// What compute hands to Python. A computation that fails still yields one of these, with ok false,
// failure naming the reason and the values it gave back in y and yp; refused input raises instead.
struct InitialOutcome {
  bool ok = false;
  py::array y;
  py::array yp;
  std::vector<bool> algebraic;
  std::int32_t iterations = 0;
  std::int64_t nres = 0;
  std::int64_t njac = 0;
  double update_norm = 0.0;
  double max_residual = 0.0;
  std::string message;
  std::string failure;  // "" when ok
  std::vector<std::pair<std::int32_t, double>> equations;
  std::vector<std::pair<std::int32_t, bool>> undetermined;  // (index, is y')
};

// The array owns its data, so the result outlives the vector it was made from.
py::array copy_of(const std::vector<double>& values) {
  Vector out(static_cast<py::ssize_t>(values.size()));
  std::copy(values.begin(), values.end(), out.mutable_data());
  return out;
}

// Reading size() values in a row from data() relies on Vector being C-contiguous, which its
// c_style flag ensures.
std::vector<double> to_vector(const Vector& v) {
  return std::vector<double>(v.data(), v.data() + v.size());
}

// One value becomes the scalar tolerance whatever the number of unknowns: [1e-6] for three of them
// is the same as 1e-6. Other lengths go on as a vector, so a wrong length is left to the options
// check.
dae::Tolerance to_tolerance(const Vector& v) {
  if (v.size() == 1) return dae::Tolerance(v.data()[0]);
  return dae::Tolerance(to_vector(v));
}

// These strings are what Python code sees in InitialOutcome.failure, so renaming one changes the
// interface. A value outside the cases falls through to "unknown".
const char* failure_name(dae::InitialFailure f) {
  switch (f) {
    case dae::InitialFailure::none:
      return "";
    case dae::InitialFailure::singular_matrix:
      return "singular_matrix";
    case dae::InitialFailure::not_converged:
      return "not_converged";
    case dae::InitialFailure::line_search_failed:
      return "line_search_failed";
    case dae::InitialFailure::residual_failed:
      return "residual_failed";
    case dae::InitialFailure::stopped_by_residual:
      return "stopped_by_residual";
  }
  return "unknown";
}

// The problem of the callables, reading its values from the session's
// buffers.
dae::Problem buffered_problem(const std::shared_ptr<Callables>& callables,
                              const std::shared_ptr<InitialSession>& session) {
  // Captured by copy in both lambdas below, since they outlive this function's locals.
  const dae::Problem inner =
      is_compiled(callables->residual)
          ? compiled_problem(callables->residual, callables->jacobian, callables->band)
          : make_problem(callables);
  // Holding the session by shared_ptr keeps the buffers alive as long as the returned problem.
  auto fill = [session](std::span<const double> y, std::span<const double> yp) {
    session->y.assign(y.begin(), y.end());
    session->yp.assign(yp.begin(), yp.end());
  };
  // The inner problem gets the session's vectors, not the caller's spans, so fill has to come
  // first. delta is passed through and written in place.
  auto residual = [inner, session, fill](double t, std::span<const double> y,
                                         std::span<const double> yp, std::span<double> delta) {
    fill(y, yp);
    return inner.residual()(t, session->y, session->yp, delta);
  };
  // Without a Jacobian the problem is built from the residual alone; a wrapper would announce one
  // and then call what inner does not have.
  if (!inner.has_jacobian()) return dae::Problem(std::move(residual));
  // Fills the buffers again rather than count on the last residual call having been at this same
  // point.
  auto jacobian = [inner, session, fill](double t, std::span<const double> y,
                                         std::span<const double> yp, double cj,
                                         dae::MatrixView pd) {
    fill(y, yp);
    inner.jacobian()(t, session->y, session->yp, cj, pd);
  };
  return dae::Problem(std::move(residual), std::move(jacobian));
}

// The options checked as the integrator's are (Options::problems), in
// Python's names: ValueError listing every problem before the residual is
// called.
void check_initial_options(const dae::InitialConditionOptions& initial, std::int32_t size,
                           bool has_jacobian) {
  // Only the options that this computation shares with the integrator are carried over; the others
  // keep their defaults.
  dae::Options options;
  options.rtol = initial.rtol;
  options.atol = initial.atol;
  options.band = initial.band;
  options.initial_condition = initial.mode;
  options.algebraic = initial.algebraic;
  const std::vector<std::string> problems =
      options.problems(size, has_jacobian, python_names());
  if (problems.empty()) return;
  std::string text;
  // Problems "a" and "b" give "a; b": the separator is added only once text holds something.
  for (const std::string& p : problems) text += (text.empty() ? "" : "; ") + p;
  throw dae::IllegalInput(text);
}

// Turns the arguments into callables and options, checks them, runs the computation and copies its
// result. Shape, mode and option errors are raised before the residual is called.
InitialOutcome compute(py::object residual, py::object jacobian, double t0, const Vector& y0,
                       const Vector& yp0, const std::string& mode,
                       std::optional<std::vector<bool>> algebraic, const Vector& rtol,
                       const Vector& atol,
                       std::optional<std::pair<std::int32_t, std::int32_t>> band) {
  // Dimensions are checked as well as sizes, since a (2, 3) array would otherwise pass as six
  // unknowns. Nothing is broadcast: lengths 3 and 1 are refused.
  if (y0.ndim() != 1 || yp0.ndim() != 1 || y0.size() != yp0.size()) {
    throw py::value_error("y0 and yp0 must be one-dimensional arrays of one length");
  }
  auto session = std::make_shared<InitialSession>();
  auto callables = std::make_shared<Callables>();
  callables->residual = std::move(residual);
  callables->jacobian = std::move(jacobian);
  callables->size = static_cast<std::int32_t>(y0.size());
  if (band) callables->band = dae::Band{band->first, band->second};
  // The same session must go to buffered_problem below, which fills its buffers.
  callables->session = session;

  dae::InitialConditionOptions options;
  if (mode == "algebraic") {
    options.mode = dae::InitialCondition::algebraic;
  } else if (mode == "derivative") {
    options.mode = dae::InitialCondition::derivative;
  } else {
    throw py::value_error("init must be 'algebraic' or 'derivative', got '" + mode + "'");
  }
  // None leaves the default in place, while an empty list is set and goes through the check.
  if (algebraic) options.algebraic = *algebraic;
  options.rtol = to_tolerance(rtol);
  options.atol = to_tolerance(atol);
  // The band is needed twice: the callables' copy serves to build the problem, this one the check
  // and the computation.
  if (band) options.band = dae::Band{band->first, band->second};

  // Asks callables->jacobian, not the argument: that was moved from, and an emptied py::object is
  // not None, so it would count as a Jacobian.
  check_initial_options(options, static_cast<std::int32_t>(y0.size()),
                        !callables->jacobian.is_none());
  const dae::InitialValues v = dae::consistent_initial_values(
      buffered_problem(callables, session), t0, to_vector(y0), to_vector(yp0), options);
  InitialOutcome out;
  out.ok = v.ok;
  out.y = copy_of(v.y);
  out.yp = copy_of(v.yprime);
  out.algebraic = v.algebraic;
  out.iterations = v.iterations;
  out.nres = v.residual_evaluations;
  out.njac = v.jacobian_evaluations;
  out.update_norm = v.update_norm;
  out.max_residual = v.max_residual;
  out.message = v.message;
  out.failure = failure_name(v.diagnosis.failure);
  for (const dae::Blame& b : v.diagnosis.equations) out.equations.emplace_back(b.index, b.weighted);
  // The two vectors run in parallel: indices {2, 0} with flags {true, false} become [(2, True),
  // (0, False)].
  for (std::size_t k = 0; k < v.diagnosis.undetermined.size(); ++k) {
    out.undetermined.emplace_back(v.diagnosis.undetermined[k],
                                  v.diagnosis.undetermined_is_derivative[k]);
  }
  return out;
}

}  // namespace

void bind_initial_conditions(py::module_& m) {
  // The vector members are converted at each access, so Python gets a new list every time and
  // changing it leaves the outcome as it was.
  py::class_<InitialOutcome>(m, "InitialOutcome")
      .def_readonly("ok", &InitialOutcome::ok)
      .def_readonly("y", &InitialOutcome::y)
      .def_readonly("yp", &InitialOutcome::yp)
      .def_readonly("algebraic", &InitialOutcome::algebraic)
      .def_readonly("iterations", &InitialOutcome::iterations)
      .def_readonly("nres", &InitialOutcome::nres)
      .def_readonly("njac", &InitialOutcome::njac)
      .def_readonly("update_norm", &InitialOutcome::update_norm)
      .def_readonly("max_residual", &InitialOutcome::max_residual)
      .def_readonly("message", &InitialOutcome::message)
      .def_readonly("failure", &InitialOutcome::failure)
      .def_readonly("equations", &InitialOutcome::equations)
      .def_readonly("undetermined", &InitialOutcome::undetermined);
  // No argument has a default, so the caller passes all ten; algebraic and band take None for "not
  // given".
  m.def("consistent_initial_values", &compute, py::arg("residual"), py::arg("jac"),
        py::arg("t0"), py::arg("y0"), py::arg("yp0"), py::arg("mode"), py::arg("algebraic"),
        py::arg("rtol"), py::arg("atol"), py::arg("band"));
}

}  // namespace dae_python
