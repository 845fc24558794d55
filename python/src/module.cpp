// The extension module dae._core: the C++ integrator for the Python package.
// Its names are private; the package's public objects are in dae/*.py.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <vector>

#include "compiled.h"
#include "core.h"
#include "drive.h"
#include "ensemble.h"
#include "initial_conditions.h"
#include "dae/integrator.hpp"

namespace py = pybind11;
using dae_python::Core;
using dae_python::CoreOptions;

namespace {

// The garbage collector's view of a Core.  It may look at an instance whose
// constructor has not run yet (or has failed): such an instance holds
// nothing.
int traverse_core(PyObject* self, visitproc visit, void* arg) {
  // An instance of a heap type holds a reference to its type, so the type is reported to the
  // collector as well. This comes before the check below because it holds even for an instance
  // that was never constructed. Py_VISIT returns from this function at once when visit gives a
  // nonzero result.
  Py_VISIT(Py_TYPE(self));
  auto vh = reinterpret_cast<py::detail::instance*>(self)->get_value_and_holder();
  // The collector can run between the allocation of the Python object and the end of its
  // constructor. Until both the value and its holder are in place, value_ptr may not point to a
  // live Core, so nothing may be read through it.
  if (!vh.instance_registered() || !vh.holder_constructed()) return 0;
  // The result must be passed on: a nonzero value from visit tells the collector to stop the
  // traversal.
  return vh.value_ptr<Core>()->traverse(visit, arg);
}

// The collector calls this to break a reference cycle it has found unreachable. The Python object
// itself is freed later by the ordinary deallocation, so the destructor of Core runs on an object
// that has already been cleared.
int clear_core(PyObject* self) {
  auto vh = reinterpret_cast<py::detail::instance*>(self)->get_value_and_holder();
  // The same test as in traverse_core: a half-built instance has no Core to clear, and calling
  // into it would read memory that was never initialised.
  if (vh.instance_registered() && vh.holder_constructed()) vh.value_ptr<Core>()->clear();
  return 0;
}

// The derivative of the given order at every t: an (m, n) array, row k for
// ts[k].
template <class Dense>
py::array derivative_at(const Dense& dense, const dae_python::Vector& ts, std::int32_t order) {
  const auto m = static_cast<py::ssize_t>(ts.size());
  const auto n = static_cast<py::ssize_t>(dense.size());
  // The array is allocated without being filled, so derivative has to write each of the m * n
  // entries. With 3 times and a system of size 2 the shape is (3, 2), which is 6 doubles, and row
  // k starts at offset 2 * k.
  dae_python::Vector out({m, n});
  // The spans are views of the NumPy buffers, so the results land in out without a copy. An empty
  // ts gives two empty spans and a result of shape (0, n).
  dense.derivative(std::span<const double>(ts.data(), static_cast<std::size_t>(m)), order,
                   std::span<double>(out.mutable_data(), static_cast<std::size_t>(m * n)));
  return out;
}

}  // namespace

// The body runs when the module is imported, and an exception thrown in it makes the import fail
// with ImportError. The name _core has to match the file name of the built extension, since Python
// derives the name of the init function from it.
PYBIND11_MODULE(_core, m) {
  m.doc() = "The C++ integrator dae::Integrator for the Python package dae (private).";

  // The result codes, by the names the C++ interface gives them.
  py::dict codes;
  // C++ cannot enumerate the values of an enum, so the list is kept by hand: a status left out of
  // it has no entry in STATUS_CODES.
  for (dae::Status s :
       {dae::Status::step_taken, dae::Status::tstop_reached, dae::Status::tout_reached,
        dae::Status::too_many_steps, dae::Status::too_much_accuracy, dae::Status::bad_weight,
        dae::Status::step_below_resolution, dae::Status::output_not_finite,
        dae::Status::error_test_failed, dae::Status::corrector_failed,
        dae::Status::singular_matrix, dae::Status::corrector_and_error_test,
        dae::Status::residual_cannot_evaluate, dae::Status::stopped_by_residual,
        dae::Status::initial_yprime_failed, dae::Status::terminal_event,
        dae::Status::refused_to_continue, dae::Status::preconditioner_failed}) {
    // The cast stores plain integers, so the table works without a Python binding for the enum
    // itself.
    codes[py::str(dae::to_string(s))] = static_cast<int>(s);
  }
  codes[py::str(dae::to_string(dae::Status::illegal_input))] =
      static_cast<int>(dae::Status::illegal_input);
  m.attr("STATUS_CODES") = codes;

  // The integrator's refusal of its input, a ValueError of its own so that
  // the package can tell it from a ValueError raised by the user's residual.
  py::register_exception<dae::IllegalInput>(m, "IllegalInput", PyExc_ValueError);

  // The second constructor copies another CoreOptions, so a caller can change the copy and leave
  // the first one as it was. A field converted by pybind11/stl.h is read as a new Python object:
  // changing that object in place does not reach the C++ side, so the whole value has to be
  // assigned.
  py::class_<CoreOptions>(m, "CoreOptions")
      .def(py::init<>())
      .def(py::init<const CoreOptions&>(), py::arg("other"))
      .def_readwrite("rtol", &CoreOptions::rtol)
      .def_readwrite("atol", &CoreOptions::atol)
      .def_readwrite("band", &CoreOptions::band)
      .def_readwrite("nonnegative", &CoreOptions::nonnegative)
      .def_readwrite("consistent_yp0", &CoreOptions::consistent_yp0)
      .def_readwrite("first_step", &CoreOptions::first_step)
      .def_readwrite("max_step", &CoreOptions::max_step)
      .def_readwrite("max_order", &CoreOptions::max_order)
      .def_readwrite("tstop", &CoreOptions::tstop)
      .def_readwrite("max_steps", &CoreOptions::max_steps)
      .def_readwrite("increment_floor", &CoreOptions::increment_floor)
      .def_readwrite("hmin_rule", &CoreOptions::hmin_rule)
      .def_readwrite("hmin", &CoreOptions::hmin)
      .def_readwrite("constraints", &CoreOptions::constraints)
      .def_readwrite("error_test_excluded", &CoreOptions::error_test_excluded)
      .def_readwrite("order_one_hold", &CoreOptions::order_one_hold)
      .def_readwrite("strict_first_correction", &CoreOptions::strict_first_correction)
      .def_readwrite("roundoff_rate", &CoreOptions::roundoff_rate)
      .def_readwrite("adaptive_increments", &CoreOptions::adaptive_increments)
      .def_readwrite("propagated_error", &CoreOptions::propagated_error)
      .def_readwrite("method", &CoreOptions::method)
      .def_readwrite("sparsity_starts", &CoreOptions::sparsity_starts)
      .def_readwrite("sparsity_rows", &CoreOptions::sparsity_rows)
      .def_readwrite("krylov", &CoreOptions::krylov)
      .def_readwrite("krylov_dim", &CoreOptions::krylov_dim)
      .def_readwrite("krylov_restarts", &CoreOptions::krylov_restarts)
      .def_readwrite("preconditioning", &CoreOptions::preconditioning)
      .def_readwrite("krylov_tolerance_factor", &CoreOptions::krylov_tolerance_factor)
      .def_readwrite("psetup", &CoreOptions::psetup)
      .def_readwrite("psolve", &CoreOptions::psolve)
      .def_readwrite("jtimes", &CoreOptions::jtimes)
      .def_readwrite("block_size", &CoreOptions::block_size)
      .def_readwrite("preconditioner_band", &CoreOptions::preconditioner_band);

  // No constructor is bound, so Python code can only receive these records from C++, and its
  // attributes cannot be reassigned.
  py::class_<dae_python::EventRecord>(m, "EventRecord")
      .def_readonly("t", &dae_python::EventRecord::t)
      .def_readonly("index", &dae_python::EventRecord::index)
      .def_readonly("direction", &dae_python::EventRecord::direction)
      .def_readonly("terminal", &dae_python::EventRecord::terminal)
      .def_readonly("y", &dae_python::EventRecord::y)
      .def_readonly("yp", &dae_python::EventRecord::yp);

  py::class_<dae_python::CallOutcome>(m, "CallOutcome")
      .def_readonly("status", &dae_python::CallOutcome::status)
      .def_readonly("t", &dae_python::CallOutcome::t)
      .def_readonly("messages", &dae_python::CallOutcome::messages)
      .def_readonly("events", &dae_python::CallOutcome::events)
      .def_readonly("diagnosis", &dae_python::CallOutcome::diagnosis)
      .def_readonly("message", &dae_python::CallOutcome::message);

  // A free function, so options can be checked against a system size before any Core exists.
  m.def("check_options", &dae_python::check_options, py::arg("options"), py::arg("size"),
        py::arg("has_jacobian"));

  // The order property belongs to the interpolant, whereas the order argument of derivative
  // selects which derivative is evaluated.
  py::class_<dae::Interpolant>(m, "Interpolant")
      .def_property_readonly("begin", &dae::Interpolant::begin)
      .def_property_readonly("end", &dae::Interpolant::end)
      .def_property_readonly("order", &dae::Interpolant::order)
      .def_property_readonly("has_end_values", &dae::Interpolant::has_end_values)
      .def("derivative", &derivative_at<dae::Interpolant>, py::arg("ts"), py::arg("order"));

  // The copy policy on step gives Python an Interpolant object of its own instead of a reference
  // into the Solution, which could dangle once the Solution grows or is destroyed.
  py::class_<dae::Solution>(m, "Solution")
      .def(py::init<>())
      .def("append", &dae::Solution::append, py::arg("step"))
      .def_property_readonly("steps", &dae::Solution::steps)
      .def_property_readonly("begin", &dae::Solution::begin)
      .def_property_readonly("end", &dae::Solution::end)
      .def("step", &dae::Solution::step, py::arg("k"), py::return_value_policy::copy)
      .def("derivative", &derivative_at<dae::Solution>, py::arg("ts"), py::arg("order"));

  py::class_<dae_python::EventDefinition>(m, "EventDefinition")
      .def(py::init([](py::object g, std::int32_t direction, bool terminal) {
             // The braces fill the struct by position, so these three values must stay in the
             // order of its fields. Moving g hands its reference over to the definition, which
             // keeps the callable alive.
             return dae_python::EventDefinition{std::move(g), direction, terminal};
           }),
           py::arg("g"), py::arg("direction"), py::arg("terminal"));

  // The Krylov counters sit in a nested struct that a member pointer of Statistics cannot reach,
  // so small lambdas present them as attributes on the same level as the others.
  py::class_<dae::Statistics>(m, "Statistics")
      .def_readonly("steps", &dae::Statistics::steps)
      .def_readonly("residual_evaluations", &dae::Statistics::residual_evaluations)
      .def_readonly("jacobian_evaluations", &dae::Statistics::jacobian_evaluations)
      .def_readonly("error_test_failures", &dae::Statistics::error_test_failures)
      .def_readonly("convergence_failures", &dae::Statistics::convergence_failures)
      .def_readonly("last_order", &dae::Statistics::last_order)
      .def_readonly("next_order", &dae::Statistics::next_order)
      .def_readonly("last_step_size", &dae::Statistics::last_step_size)
      .def_readonly("next_step_size", &dae::Statistics::next_step_size)
      .def_property_readonly("linear_iterations",
                             [](const dae::Statistics& s) { return s.krylov.linear_iterations; })
      .def_property_readonly("jv_evaluations",
                             [](const dae::Statistics& s) { return s.krylov.jv_evaluations; })
      .def_property_readonly("preconditioner_setups",
                             [](const dae::Statistics& s) { return s.krylov.preconditioner_setups; })
      .def_property_readonly("preconditioner_solves",
                             [](const dae::Statistics& s) { return s.krylov.preconditioner_solves; })
      .def_property_readonly("linear_convergence_failures", [](const dae::Statistics& s) {
        return s.krylov.linear_convergence_failures;
      });

  // A Core is built from Python callables, and such a callable can refer back to an object that
  // owns the Core. Reference counting alone never frees that cycle, so the type takes part in
  // garbage collection. pybind11 runs this setup before it finalises the type, which is why the
  // flag and the slots set here take effect.
  py::class_<Core>(m, "Core", py::custom_type_setup([](PyHeapTypeObject* heap_type) {
                     auto* type = &heap_type->ht_type;
                     // Added with |= to keep the flags pybind11 has already set. Without this flag
                     // Python would neither track the instances nor call the two slots below.
                     type->tp_flags |= Py_TPFLAGS_HAVE_GC;
                     type->tp_traverse = traverse_core;
                     // Traversal only lets the collector find a cycle; this slot is what lets it
                     // take the cycle apart.
                     type->tp_clear = clear_core;
                   }))
      .def(py::init<py::object, py::object, double, const dae_python::Vector&,
                    const dae_python::Vector&, const CoreOptions&>(),
           py::arg("residual"), py::arg("jac"), py::arg("t0"), py::arg("y0"), py::arg("yp0"),
           py::arg("options"))
      .def("advance_to", &Core::advance_to, py::arg("tout"))
      .def("step", &Core::step, py::arg("tout"))
      .def("step_toward", &Core::step_toward, py::arg("bound"))
      .def("value_at", &Core::value_at, py::arg("t"))
      .def("last_step", &Core::last_step)
      .def("has_step", &Core::has_step)
      .def("statistics", &Core::statistics)
      .def("set_tstop", &Core::set_tstop, py::arg("tstop"))
      .def("restart", py::overload_cast<>(&Core::restart))
      .def("restart",
           py::overload_cast<double, const dae_python::Vector&, const dae_python::Vector&,
                             const CoreOptions&>(&Core::restart),
           py::arg("t0"), py::arg("y0"), py::arg("yp0"), py::arg("options"))
      .def("set_events", &Core::set_events, py::arg("events"), py::arg("time_tolerance"),
           py::arg("sample_spacing"))
      .def("interpolant", &Core::interpolant)
      .def_property_readonly("t", &Core::t)
      .def_property_readonly("y", &Core::y)
      .def_property_readonly("yp", &Core::yp);

  // These calls add further bindings to the same module. They come last so that the classes above
  // are already registered, and signatures generated here can show their Python names.
  dae_python::bind_compiled(m);
  dae_python::bind_drive(m);
  dae_python::bind_ensemble(m);
  dae_python::bind_initial_conditions(m);
}
