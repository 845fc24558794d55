// Each member is what dae.Integrator and dae.solve's C++ loop do for it,
// in the same order: the calls of the residual, the Jacobian and the event
// functions at t0 that check what they give, the integrator built from the
// options, the loop.  A member that anything refuses or throws for is left
// to Python (None), which solves it alone as dae.solve does and reports its
// exception as dae.solve raises it.
#include "ensemble.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include "compiled.h"
#include "core.h"
#include "dae/ensemble.hpp"
#include "drive.h"

namespace py = pybind11;

namespace dae_python {

namespace {

// Set from Python (KeyboardInterrupt, an abandoned ensemble): the members
// not finished stop before their next step, those not begun never begin.
struct EnsembleControl {
  std::atomic<bool> cancelled{false};
};

// Where a member's integrator ended: plain values, made without the lock.
struct MemberEnd {
  dae::Statistics statistics;
  double t = 0.0;  // the point reached
};

// One member's loop, as dae.solve's C++ loop leaves it, for Python.
struct MemberOutcome {
  RunOutcome run;
  dae::Statistics statistics;
  double t = 0.0;
};

// A compiled function of the problem and where its user data comes from:
// the function's own (a CompiledFunction given as such, a
// LowLevelCallable's user_data) or the member's.
struct Function {
  CompiledCall call;
  bool own_reals = false;
  bool own_ints = false;
};

Function function_of(const py::handle& f, bool given_as_such) {
  const auto& c = f.cast<const CompiledFunction&>();
  return Function{CompiledCall{c.address, c.reals, c.ints}, given_as_such || c.reals_address != 0,
                  given_as_such};
}

// The member's data for the function; none when the member would be
// refused (user data given twice).
std::optional<CompiledCall> call_for(const Function& f, double* reals, std::int32_t* ints) {
  CompiledCall call = f.call;
  if (!f.own_reals) {
    call.reals = reals;
  } else if (reals != nullptr && !f.own_ints) {
    return std::nullopt;  // a LowLevelCallable's user_data and args
  }
  if (!f.own_ints) call.ints = ints;
  return call;
}

struct Shared {
  Function residual;
  std::optional<Function> jacobian;
  std::vector<Function> events;
  std::vector<dae::Direction> directions;
  std::vector<bool> terminal;
  dae::EventOptions event_options;
  dae::Options options;
  std::optional<dae::Band> band;
  bool sparse = false;  // jac_sparsity: jac gives the pattern's values
  RunRequest request;
  std::size_t n = 0;
};

// The data of a member's float64 or int32 array (None: a null pointer).
template <class T>
T* user_data(const py::handle& values) {
  if (values.is_none()) return nullptr;
  using Array = py::array_t<T, py::array::c_style>;
  if (!Array::check_(values) || !py::reinterpret_borrow<py::array>(values).writeable()) {
    throw py::type_error("run_compiled_members: user data must be writeable C-contiguous "
                         "arrays of float64 and int32");
  }
  return static_cast<T*>(py::reinterpret_borrow<py::array>(values).mutable_data());
}

// The member, or none when Python is to solve it alone.
std::optional<MemberEnd> run_member(const Shared& s, const double* y0, const double* yp0,
                                        double* reals, std::int32_t* ints,
                                        const std::atomic<bool>& cancelled, LoopRecord& record) {
  const std::optional<CompiledCall> residual = call_for(s.residual, reals, ints);
  std::optional<CompiledCall> jacobian;
  if (!residual) return std::nullopt;
  if (s.jacobian) {
    jacobian = call_for(*s.jacobian, reals, ints);
    if (!jacobian) return std::nullopt;
  }
  std::vector<CompiledCall> events;
  for (const Function& g : s.events) {
    const std::optional<CompiledCall> call = call_for(g, reals, ints);
    if (!call) return std::nullopt;
    events.push_back(*call);
  }

  // dae.Integrator's calls at t0, in its order: residual, jac with cj = 1,
  // each event function (NaN there is refused).
  double t0 = s.request.t0;
  std::vector<double> delta(s.n, 0.0);
  std::int32_t ires = 0;
  reinterpret_cast<dae_residual_fn>(residual->address)(&t0, y0, yp0, delta.data(), &ires,
                                                      residual->reals, residual->ints);
  if (jacobian && !s.sparse) {  // on the sparse route jac is not called at t0
    const std::size_t lda =
        s.band ? static_cast<std::size_t>(2 * s.band->lower + s.band->upper + 1) : s.n;
    std::vector<double> storage(lda * s.n, 0.0);
    double cj = 1.0;
    reinterpret_cast<dae_jacobian_fn>(jacobian->address)(&t0, y0, yp0, storage.data(), &cj,
                                                        jacobian->reals, jacobian->ints);
  }
  for (const CompiledCall& g : events) {
    double value = 0.0;
    reinterpret_cast<EventFn>(g.address)(&t0, y0, yp0, &value, g.reals, g.ints);
    if (std::isnan(value)) return std::nullopt;
  }

  std::optional<dae::Integrator> integ;
  try {
    integ.emplace(compiled_problem(*residual, jacobian, s.band, s.sparse), t0,
                  std::vector<double>(y0, y0 + s.n), std::vector<double>(yp0, yp0 + s.n),
                  s.options);
    integ->set_option_names(python_names());
    if (!events.empty()) {
      std::vector<dae::EventFunction> functions;
      for (std::size_t k = 0; k < events.size(); ++k) {
        functions.push_back(
            dae::EventFunction{compiled_event(events[k]), s.directions[k], s.terminal[k]});
      }
      integ->set_events(std::move(functions), s.event_options);
    }
    LoopWatch watch;
    watch.cancelled = &cancelled;
    run_loop(*integ, s.request, record, watch);
  } catch (...) {
    return std::nullopt;
  }
  return MemberEnd{integ->statistics(), integ->t()};
}

py::list run_compiled_members(const py::object& residual, bool residual_as_such,
                              const py::object& jacobian, bool jacobian_as_such,
                              const std::vector<EventDefinition>& events,
                              const std::vector<bool>& events_as_such, double time_tolerance,
                              double sample_spacing, const CoreOptions& options,
                              const RunRequest& request,
                              const py::array_t<double, py::array::c_style>& y0,
                              const py::array_t<double, py::array::c_style>& yp0,
                              const py::list& reals, const py::list& ints, std::size_t threads,
                              EnsembleControl& control) {
  const auto count = static_cast<std::size_t>(y0.ndim() == 2 ? y0.shape(0) : 0);
  if (y0.ndim() != 2 || yp0.ndim() != 2 || yp0.shape(0) != y0.shape(0) ||
      yp0.shape(1) != y0.shape(1) || reals.size() != count || ints.size() != count ||
      events.size() != events_as_such.size()) {
    throw py::value_error("run_compiled_members: y0 and yp0 (m, n), reals and ints m entries");
  }
  Shared s;
  s.n = static_cast<std::size_t>(y0.shape(1));
  s.residual = function_of(residual, residual_as_such);
  if (!jacobian.is_none()) s.jacobian = function_of(jacobian, jacobian_as_such);
  for (std::size_t k = 0; k < events.size(); ++k) {
    s.events.push_back(function_of(events[k].g, events_as_such[k]));
    s.directions.push_back(events[k].direction > 0   ? dae::Direction::rising
                           : events[k].direction < 0 ? dae::Direction::falling
                                                     : dae::Direction::both);
    s.terminal.push_back(events[k].terminal);
  }
  s.event_options = dae::EventOptions{time_tolerance, sample_spacing};
  s.options = to_options(options);
  if (options.band) s.band = dae::Band{options.band->first, options.band->second};
  s.sparse = !options.sparsity_starts.empty();
  s.request = request;

  std::vector<double*> member_reals(count);
  std::vector<std::int32_t*> member_ints(count);
  for (std::size_t k = 0; k < count; ++k) {
    member_reals[k] = user_data<double>(reals[k]);
    member_ints[k] = user_data<std::int32_t>(ints[k]);
  }
  std::vector<LoopRecord> records(count);
  std::vector<dae::MemberResult<std::optional<MemberEnd>>> results;
  {
    py::gil_scoped_release released;
    results = dae::solve_ensemble(
        count,
        [&](std::size_t k) -> std::optional<MemberEnd> {
          if (control.cancelled.load(std::memory_order_relaxed)) return std::nullopt;
          return run_member(s, y0.data(static_cast<py::ssize_t>(k), 0),
                            yp0.data(static_cast<py::ssize_t>(k), 0), member_reals[k],
                            member_ints[k], control.cancelled, records[k]);
        },
        {.threads = threads});
  }
  py::list outcomes;
  for (std::size_t k = 0; k < count; ++k) {
    if (!results[k].value || !*results[k].value) {
      outcomes.append(py::none());
      continue;
    }
    const MemberEnd& end = **results[k].value;
    outcomes.append(py::cast(MemberOutcome{outcome_of(records[k], s.n), end.statistics, end.t}));
  }
  return outcomes;
}

}  // namespace

void bind_ensemble(py::module_& m) {
  py::class_<EnsembleControl>(m, "EnsembleControl")
      .def(py::init<>())
      .def("cancel", [](EnsembleControl& c) { c.cancelled.store(true); })
      .def_property_readonly("cancelled",
                             [](const EnsembleControl& c) { return c.cancelled.load(); });
  py::class_<MemberOutcome>(m, "MemberOutcome")
      .def_property_readonly("t", [](const MemberOutcome& o) { return o.run.t; })
      .def_property_readonly("y", [](const MemberOutcome& o) { return o.run.y; })
      .def_property_readonly("yp", [](const MemberOutcome& o) { return o.run.yp; })
      .def_property_readonly("events", [](const MemberOutcome& o) { return o.run.events; })
      .def_property_readonly("status", [](const MemberOutcome& o) { return o.run.status; })
      .def_property_readonly("message", [](const MemberOutcome& o) { return o.run.message; })
      .def_property_readonly("messages", [](const MemberOutcome& o) { return o.run.messages; })
      .def_property_readonly("diagnosis",
                             [](const MemberOutcome& o) { return o.run.diagnosis; })
      .def_property_readonly("solution", [](const MemberOutcome& o) { return o.run.solution; })
      .def_readonly("statistics", &MemberOutcome::statistics)
      .def_readonly("t_reached", &MemberOutcome::t);
  m.def("run_compiled_members", &run_compiled_members, py::arg("residual"),
        py::arg("residual_as_such"), py::arg("jac"), py::arg("jac_as_such"), py::arg("events"),
        py::arg("events_as_such"), py::arg("time_tolerance"), py::arg("sample_spacing"),
        py::arg("options"), py::arg("request"), py::arg("y0"), py::arg("yp0"), py::arg("reals"),
        py::arg("ints"), py::arg("threads"), py::arg("control"));
}

}  // namespace dae_python
