// dae._core.Core: options into dae::Options, results into plain values.
#include "core.h"

#include "compiled.h"

#include <stdexcept>
#include <vector>

namespace py = pybind11;

namespace dae_python {

namespace {

// The c_style flag of Vector makes the elements contiguous, so one pointer range covers them all.
// The result is a copy that no longer depends on the numpy array.
std::vector<double> to_vector(const Vector& v) {
  return std::vector<double>(v.data(), v.data() + v.size());
}

// The length picks the form: one element becomes a scalar tolerance, whatever the number of
// equations, and any other length is passed on as a vector, whose length is not compared with the
// problem's here.
dae::Tolerance to_tolerance(const Vector& v) {
  if (v.size() == 1) return dae::Tolerance(v.data()[0]);
  return dae::Tolerance(to_vector(v));
}

// Allocates a numpy array, so the interpreter lock must be held. The array owns its data and stays
// valid whatever happens later to the memory behind the span.
py::array copy_of(std::span<const double> values) {
  Vector out(static_cast<py::ssize_t>(values.size()));
  std::copy(values.begin(), values.end(), out.mutable_data());
  return out;
}

}  // namespace

// The initialisation of a function-local static is thread-safe and the reference stays valid
// between calls, so a loop running without the interpreter lock can read the names too, as the
// diagnosis text in drive.cpp does.
const dae::OptionNames& python_names() {
  // Made once: every check of options and every diagnosis reads them.
  static const dae::OptionNames names = [] {
    dae::OptionNames names;
    names.hmax = "max_step";
    names.h0 = "first_step";
    names.band_lower = "band ml";
    names.band_upper = "band mu";
    names.hmin = "hmin";
    names.increment_floor = "increment_floor=True";
    names.no_step_limit = "None";
    names.constraints = "constraints";
    names.exclude_algebraic_from_error_test = "exclude_algebraic_from_error_test";
    names.compute_initial_yprime = "consistent_yp0";
    names.initial_condition = "init";
    names.sparsity = "jac_sparsity";
    names.krylov_max_dimension = "krylov_dim";
    names.krylov_max_restarts = "krylov_restarts";
    names.krylov_tolerance_factor = "krylov_tolerance_factor";
    names.krylov_preconditioning = "preconditioning";
    names.psetup = "psetup";
    names.psolve = "psolve";
    names.block_diagonal = "preconditioner=('block', size)";
    names.block_size = "the preconditioner's block size";
    names.banded_preconditioner = "preconditioner=('band', ml, mu)";
    names.banded_lower = "the preconditioner's ml";
    names.banded_upper = "the preconditioner's mu";
    return names;
  }();
  return names;
}

void check_options(const CoreOptions& options, std::int32_t size, bool has_jacobian) {
  // Converted without callables: this Options object is only inspected and dropped, and the
  // callers convert again for the integrator.
  const std::vector<std::string> problems =
      to_options(options).problems(size, has_jacobian, python_names());
  if (problems.empty()) return;
  std::string text;
  // The separator goes before each problem but the first: "a" and "b" give "a; b".
  for (const std::string& p : problems) text += (text.empty() ? "" : "; ") + p;
  throw dae::IllegalInput(text);
}

dae::Options to_options(const CoreOptions& o, const std::shared_ptr<Callables>& callables) {
  dae::Options options;
  options.rtol = to_tolerance(o.rtol);
  options.atol = to_tolerance(o.atol);
  options.tstop = o.tstop;
  // Always set, so that the C++ default does not decide Python's limit.
  options.max_steps = o.max_steps;
  options.hmax = o.max_step;
  options.h0 = o.first_step;
  options.max_order = o.max_order;
  if (o.band) options.band = dae::Band{o.band->first, o.band->second};
  options.nonnegative = o.nonnegative;
  options.compute_initial_yprime = o.consistent_yp0;
  options.extensions.increment_floor = o.increment_floor;
  // Cast by number, as are the constraints and the method below: Python's codes and the
  // enumerators' values must stay equal.
  options.extensions.hmin_rule = static_cast<dae::HminRule>(o.hmin_rule);
  options.extensions.hmin = o.hmin;
  for (std::int32_t c : o.constraints) {
    options.extensions.constraints.push_back(static_cast<dae::Constraint>(c));
  }
  // A non-empty mask does two things: it says which components are algebraic and turns their
  // exclusion on. An empty one leaves both settings at their defaults.
  if (!o.error_test_excluded.empty()) {
    options.algebraic = o.error_test_excluded;
    options.extensions.exclude_algebraic_from_error_test = true;
  }
  options.extensions.order_one_hold = o.order_one_hold;
  options.extensions.strict_first_correction = o.strict_first_correction;
  options.extensions.roundoff_rate = o.roundoff_rate;
  options.extensions.adaptive_increments = o.adaptive_increments;
  options.extensions.propagated_error = o.propagated_error;
  options.method = static_cast<dae::Method>(o.method);
  // The starts hold one entry per column plus a final end, hence the minus one: {0, 2, 4, 5}
  // describes 3 columns, the last with the single row index at position 4.
  if (!o.sparsity_starts.empty()) {
    options.sparsity = dae::SparsityPattern::from_csc(
        static_cast<std::int32_t>(o.sparsity_starts.size() - 1), o.sparsity_starts,
        o.sparsity_rows);
  }
  // callables is null here when the call comes from check_options.
  if (o.krylov) options.krylov = krylov_of(o, callables);
  return options;
}

namespace {

// Builds Python arrays through copy_of, so callers run it after the released call has returned,
// with the lock held again.
CallOutcome outcome_of(const dae::Result& r) {
  // Filled by position: the order must follow the members of CallOutcome. The diagnosis and the
  // message are both strings, so swapping them would still compile.
  CallOutcome outcome{static_cast<std::int32_t>(r.status), r.t, r.messages, {},
                      r.diagnosis ? r.diagnosis->text(python_names()) : std::string(),
                      r.message};
  for (const dae::Event& e : r.events) {
    outcome.events.push_back(EventRecord{e.t, e.index, static_cast<std::int32_t>(e.direction),
                                         e.terminal, copy_of(e.y), copy_of(e.yprime)});
  }
  return outcome;
}

}  // namespace

Core::Core(py::object residual, py::object jacobian, double t0, const Vector& y0,
           const Vector& yp0, const CoreOptions& options)
    : session_(std::make_shared<Session>()) {
  if (y0.ndim() != 1 || yp0.ndim() != 1 || y0.size() != yp0.size()) {
    throw py::value_error("y0 and yp0 must be one-dimensional arrays of one length");
  }
  // Read before the move below: a moved-from py::object holds a null pointer, not None, so asking
  // later would report a Jacobian that was never given.
  const bool jacobian_is_none = jacobian.is_none();
  callables_ = std::make_shared<Callables>();
  auto& callables = callables_;
  callables->residual = std::move(residual);
  callables->jacobian = std::move(jacobian);
  callables->size = static_cast<std::int32_t>(y0.size());
  if (options.band) callables->band = dae::Band{options.band->first, options.band->second};
  callables->sparse = !options.sparsity_starts.empty();
  callables->session = session_;
  callables->psetup = options.psetup;
  callables->psolve = options.psolve;
  callables->jtimes = options.jtimes;
  // Comes before the integrator is built, so refused options throw out of the constructor with the
  // session still empty.
  check_options(options, static_cast<std::int32_t>(y0.size()), !jacobian_is_none);
  // The residual alone decides the route; the Jacobian, given or None, follows it into the same
  // kind of problem.
  session_->integrator.emplace(is_compiled(callables->residual)
                                   ? compiled_problem(callables->residual, callables->jacobian,
                                                      callables->band, callables->sparse)
                                   : make_problem(callables),
                               t0, to_vector(y0), to_vector(yp0),
                               to_options(options, callables));
  integrator().set_option_names(python_names());
}

void Core::set_events(const std::vector<EventDefinition>& events, double time_tolerance,
                      double sample_spacing) {
  std::vector<dae::EventFunction> functions;
  // Emptied first, so that the indexes handed out below count from 0 again, in the order of the
  // new events.
  callables_->event_functions.clear();
  for (const EventDefinition& e : events) {
    // Stored before the callable is made, so size() - 1 is its own index: 1 for the second event.
    // Compiled functions are stored too, which keeps the indexes in step and their owners alive,
    // since their callables hold only plain pointers.
    callables_->event_functions.push_back(e.g);
    // Only the sign counts: 1 gives rising, -1 falling and 0 both.
    const auto direction = e.direction > 0   ? dae::Direction::rising
                           : e.direction < 0 ? dae::Direction::falling
                                             : dae::Direction::both;
    functions.push_back(dae::EventFunction{
        is_compiled(e.g) ? compiled_event(e.g)
                         : make_event_callable(callables_, callables_->event_functions.size() - 1),
        direction, e.terminal});
  }
  integrator().set_events(std::move(functions), dae::EventOptions{time_tolerance, sample_spacing});
}

// Py_VISIT relies on the parameter names visit and arg and returns early on a non-zero result.
// Python objects added to Callables must be reported here and dropped in clear.
int Core::traverse(visitproc visit, void* arg) const {
  Py_VISIT(callables_->residual.ptr());
  Py_VISIT(callables_->jacobian.ptr());
  for (const py::object& g : callables_->event_functions) Py_VISIT(g.ptr());
  Py_VISIT(callables_->psetup.ptr());
  Py_VISIT(callables_->psolve.ptr());
  Py_VISIT(callables_->jtimes.ptr());
  return 0;
}

void Core::clear() {
  // Only for an unreachable integrator: no call can follow.
  callables_->residual = py::none();
  // None rather than a null handle, so the member remains a valid Python object.
  callables_->jacobian = py::none();
  callables_->event_functions.clear();
  callables_->psetup = py::none();
  callables_->psolve = py::none();
  callables_->jtimes = py::none();
}

// The reference is fetched first, so the access check is done before the lock may be given up, and
// the lambda itself uses only the C++ integrator.
CallOutcome Core::advance_to(double tout) {
  dae::Integrator& integ = integrator();
  return outcome_of(released_.run([&] { return integ.advance_to(tout); }));
}

CallOutcome Core::step(double tout) {
  dae::Integrator& integ = integrator();
  return outcome_of(released_.run([&] { return integ.step(tout); }));
}

// Does not go through released_, so this method does not give up the lock itself.
CallOutcome Core::step_toward(double bound) {
  return outcome_of(integrator().step_toward(bound));
}

// The interpolated state is a local value, so both parts are copied into arrays before it goes
// away.
std::pair<py::array, py::array> Core::value_at(double t) const {
  const dae::State state = integrator().value_at(t);
  return {copy_of(state.y), copy_of(state.yprime)};
}

void Core::restart(double t0, const Vector& y0, const Vector& yp0, const CoreOptions& options) {
  const auto n = static_cast<py::ssize_t>(callables_->size);
  // Compared with the size fixed at construction, as the problem's callables were made for that
  // length.
  if (y0.ndim() != 1 || yp0.ndim() != 1 || y0.size() != n || yp0.size() != n) {
    throw py::value_error("y0 and yp0 must be one-dimensional arrays of the problem's length");
  }
  const std::optional<dae::Band> band =
      options.band ? std::optional<dae::Band>(dae::Band{options.band->first, options.band->second})
                   : std::nullopt;
  // Presence is compared first, so the stored band is dereferenced only when both exist. Two
  // absent bands pass, as do (1, 2) and (1, 2); (1, 2) against none or (2, 1) is refused.
  if (band.has_value() != callables_->band.has_value() ||
      (band && (band->lower != callables_->band->lower ||
                band->upper != callables_->band->upper))) {
    throw py::value_error("band is the problem's own: a restart keeps it");
  }
  // Whether there is a Jacobian is read from the stored callables, because a restart takes new
  // options but no new functions.
  check_options(options, callables_->size, !callables_->jacobian.is_none());
  integrator().restart(t0, to_vector(y0), to_vector(yp0), to_options(options, callables_));
}

bool Core::has_step() const { return integrator().statistics().steps > 0; }

std::pair<double, double> Core::last_step() const {
  const dae::StepInterval s = integrator().last_step();
  return {s.begin, s.end};
}

// A new array on each call, so writing to it from Python does not alter the integrator's state.
py::array Core::y() const { return copy_of(integrator().y()); }

py::array Core::yp() const { return copy_of(integrator().yprime()); }

}  // namespace dae_python
