// dae.solve's loop in C++.  Each function here mirrors the Python function
// named in its comment; a change there must be made here too (the tests
// compare the two bit for bit, python/tests/test_compiled.py).
#include "drive.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <span>
#include <utility>

#include <pybind11/stl.h>

namespace py = pybind11;

namespace dae_python {

namespace {

// A point in the texts of Integrator.step: Python's f"{t:.10g}".
std::string point(double t) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.10g", t);
  return buffer;
}

void add(LoopRecord& out, double at, std::span<const double> y_at,
         std::span<const double> yp_at) {
  out.t.push_back(at);
  out.y.insert(out.y.end(), y_at.begin(), y_at.end());
  out.yp.insert(out.yp.end(), yp_at.begin(), yp_at.end());
}

// How often a loop on the main thread looks for a signal: the clock is read
// every `steps_between_clock_reads` steps, and the lock taken back once
// `signal_check_interval` has passed.  Taking the lock back may wait for
// another Python thread's turn (a few milliseconds); ten times a second
// costs at most a few per cent, and Ctrl-C is seen within a tenth of a
// second.
constexpr std::int64_t steps_between_clock_reads = 100;
constexpr std::chrono::milliseconds signal_check_interval{100};

// The state of the loop: the integrator, and what Integrator.step leaves in
// the record.
class Loop {
 public:
  Loop(dae::Integrator& integrator, const RunRequest& request, LoopRecord& record,
       LoopWatch& watch)
      : integ_(integrator), request_(request), record_(record), watch_(watch),
        direction_(request.t_bound > request.t0 ? 1.0 : -1.0) {}

  // Integrator.step: Integrator::step_toward(end), a refusal once steps
  // were taken being a failed result.
  void step() {
    look_out();
    record_.last_events.clear();
    steps_kept_ = integ_.statistics().steps;
    dae::Result r;
    try {
      r = integ_.step_toward(request_.end);
    } catch (const dae::IllegalInput& refusal) {
      if (!has_step()) throw;
      refused(refusal);
      return;
    }
    append_events(r.events);
    keep_result(r);
    if (succeeded()) keep_step(integ_.statistics().steps);
  }

  bool succeeded() const { return record_.status > 0; }

  // _solve._ends.
  bool ends() const {
    if (!succeeded() || record_.status != static_cast<std::int32_t>(dae::Status::step_taken)) {
      return true;
    }
    return limit_reached();
  }

  // _solve._every_step and _solve._at_points: the initial points, then
  // after each step its own point or the points it covers.
  void run(const std::optional<std::vector<double>>& points) {
    points_ = points ? &*points : nullptr;
    if (points_ == nullptr) {
      add(record_, integ_.t(), integ_.y(), integ_.yprime());
    } else {
      while (k_ < points_->size() && (*points_)[k_] == integ_.t()) {
        add(record_, (*points_)[k_], integ_.y(), integ_.yprime());
        ++k_;
      }
    }
    if (!integ_.has_events()) {
      run_steps();
      return;
    }
    while (true) {
      step();
      if (!succeeded()) break;
      after_step();
      if (ends()) break;
    }
  }

 private:
  // The same steps, points and bits as the loop of step() calls in run(),
  // without returning from the integrator between steps (there are no
  // events to report): Integrator::steps_toward.
  void run_steps() {
    look_out();
    steps_kept_ = integ_.statistics().steps;
    dae::Result r;
    try {
      r = integ_.steps_toward(request_.end, [this](const dae::Integrator&) {
        const std::int64_t steps = integ_.statistics().steps;
        keep_step(steps);
        after_step();
        if (request_.limit && steps >= *request_.limit) return false;
        look_out();
        return true;
      });
    } catch (const dae::IllegalInput& refusal) {
      if (!has_step()) throw;
      refused(refusal);
      return;
    }
    keep_result(r);
    // A step_taken result is a step go_on has seen; any other ends the
    // integration, after its own point if it succeeded.
    if (r.status == dae::Status::step_taken || !succeeded()) return;
    keep_step(integ_.statistics().steps);
    after_step();
  }

  // After a successful step: its point, or the points up to its end.
  void after_step() {
    if (points_ == nullptr) {
      add(record_, integ_.t(), integ_.y(), integ_.yprime());
      return;
    }
    const double reached = integ_.t();
    while (k_ < points_->size() && ((*points_)[k_] - reached) * direction_ <= 0) {
      value((*points_)[k_]);
      ++k_;
    }
  }

  // _solve._keep_step: the polynomial of the step just taken, when
  // `steps`, the steps taken so far, are more than when it last looked.
  void keep_step(std::int64_t steps) {
    if (request_.dense && steps > steps_kept_) record_.solution.append(integ_.interpolant());
    steps_kept_ = steps;
  }

  bool limit_reached() const {
    return request_.limit && integ_.statistics().steps >= *request_.limit;
  }

  void refused(const dae::IllegalInput& refusal) {
    record_.status = static_cast<std::int32_t>(dae::Status::illegal_input);
    record_.messages = refusal.what();
    record_.message = "the integrator refused to go on at t = " + point(integ_.t()) +
                      " from the point it had reached";
    record_.diagnosis.clear();
  }

  void keep_result(dae::Result& r) {
    record_.status = static_cast<std::int32_t>(r.status);
    record_.message = std::move(r.message);
    record_.messages = std::move(r.messages);
    record_.diagnosis = r.diagnosis ? r.diagnosis->text(python_names()) : std::string();
    if (r.status == dae::Status::tout_reached && request_.end != request_.t_bound) {
      // tstop came first and was the target: it is what the step reached.
      record_.status = static_cast<std::int32_t>(dae::Status::tstop_reached);
      record_.message = "the integration reached tstop = " + point(request_.end);
    }
  }

  bool has_step() const { return integ_.statistics().steps > 0; }

  void append_events(const std::vector<dae::Event>& events) {
    record_.events.insert(record_.events.end(), events.begin(), events.end());
    record_.last_events.insert(record_.last_events.end(), events.begin(), events.end());
  }

  // Before each step: a cancelled ensemble, and now and then a signal.
  void look_out() {
    if (watch_.cancelled != nullptr && watch_.cancelled->load(std::memory_order_relaxed)) {
      throw LoopInterrupted{};
    }
    if (!watch_.check_signals || ++steps_since_clock_read_ < steps_between_clock_reads) return;
    steps_since_clock_read_ = 0;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_check_ < signal_check_interval) return;
    last_check_ = now;
    py::gil_scoped_acquire held;
    if (PyErr_CheckSignals() != 0) {
      PyErr_Fetch(&watch_.error_type, &watch_.error_value, &watch_.error_traceback);
      throw LoopInterrupted{};
    }
  }

  // _solve._value: inside the last step (with a computed initial y', the
  // first step's polynomial also covers the backward Euler step from t0),
  // or t = tstop just beyond it, at the step's end.
  void value(double t) const {
    const dae::StepInterval step = integ_.last_step();
    if ((t - step.end) * direction_ > 0) {
      add(record_, t, integ_.y(), integ_.yprime());
      return;
    }
    const dae::State s = integ_.value_at(t);
    add(record_, t, s.y, s.yprime);
  }

  dae::Integrator& integ_;
  const RunRequest& request_;
  LoopRecord& record_;
  LoopWatch& watch_;
  const double direction_;
  const std::vector<double>* points_ = nullptr;
  std::size_t k_ = 0;                // the next point of points_
  std::int64_t steps_kept_ = 0;      // steps when keep_step last looked
  std::int64_t steps_since_clock_read_ = 0;
  std::chrono::steady_clock::time_point last_check_ = std::chrono::steady_clock::now();
};

py::array rows(const std::vector<double>& values, std::size_t m, std::size_t n) {
  py::array_t<double> a({static_cast<py::ssize_t>(m), static_cast<py::ssize_t>(n)});
  std::copy(values.begin(), values.end(), a.mutable_data());
  return a;
}

py::array copy_of(std::span<const double> values) {
  py::array_t<double> a(static_cast<py::ssize_t>(values.size()));
  std::copy(values.begin(), values.end(), a.mutable_data());
  return a;
}

std::vector<EventRecord> records_of(const std::vector<dae::Event>& events) {
  std::vector<EventRecord> records;
  for (const dae::Event& e : events) {
    records.push_back(EventRecord{e.t, e.index, static_cast<std::int32_t>(e.direction),
                                  e.terminal, copy_of(e.y), copy_of(e.yprime)});
  }
  return records;
}

// The main thread's identity, as threading.main_thread() gives it.
unsigned long main_thread_ident = 0;

// An interrupted loop's exception raised again, with the lock held.
[[noreturn]] void raise_interruption(LoopWatch& watch) {
  if (watch.error_type == nullptr) {
    PyErr_SetString(PyExc_KeyboardInterrupt, "the integration was interrupted");
  } else {
    PyErr_Restore(watch.error_type, watch.error_value, watch.error_traceback);
    watch.error_type = watch.error_value = watch.error_traceback = nullptr;
  }
  throw py::error_already_set();
}

}  // namespace

bool on_main_thread() { return PyThread_get_thread_ident() == main_thread_ident; }

void run_loop(dae::Integrator& integrator, const RunRequest& request, LoopRecord& record,
              LoopWatch& watch) {
  Loop loop(integrator, request, record, watch);
  loop.run(request.points);
}

RunOutcome outcome_of(const LoopRecord& record, std::size_t n) {
  RunOutcome outcome;
  outcome.t = copy_of(record.t);
  outcome.y = rows(record.y, record.t.size(), n);
  outcome.yp = rows(record.yp, record.t.size(), n);
  outcome.events = records_of(record.events);
  outcome.last_events = records_of(record.last_events);
  outcome.status = record.status;
  outcome.message = record.message;
  outcome.messages = record.messages;
  outcome.solution = record.solution;
  outcome.diagnosis = record.diagnosis;
  return outcome;
}

RunOutcome Core::run(const RunRequest& request) {
  dae::Integrator& integ = integrator();
  LoopRecord record;
  // Python callables see a signal themselves (the handler raises inside
  // them); compiled ones would not before the loop's end.
  LoopWatch watch;
  watch.check_signals = on_main_thread();
  try {
    released_.run([&] { run_loop(integ, request, record, watch); });
  } catch (const LoopInterrupted&) {
    raise_interruption(watch);
  }
  return outcome_of(record, static_cast<std::size_t>(integ.size()));
}

void bind_drive(py::module_& m) {
  py::class_<RunRequest>(m, "RunRequest")
      .def(py::init<>())
      .def_readwrite("t0", &RunRequest::t0)
      .def_readwrite("t_bound", &RunRequest::t_bound)
      .def_readwrite("end", &RunRequest::end)
      .def_readwrite("points", &RunRequest::points)
      .def_readwrite("limit", &RunRequest::limit)
      .def_readwrite("dense", &RunRequest::dense);
  py::class_<RunOutcome>(m, "RunOutcome")
      .def_readonly("t", &RunOutcome::t)
      .def_readonly("y", &RunOutcome::y)
      .def_readonly("yp", &RunOutcome::yp)
      .def_readonly("events", &RunOutcome::events)
      .def_readonly("last_events", &RunOutcome::last_events)
      .def_readonly("status", &RunOutcome::status)
      .def_readonly("message", &RunOutcome::message)
      .def_readonly("solution", &RunOutcome::solution)
      .def_readonly("messages", &RunOutcome::messages)
      .def_readonly("diagnosis", &RunOutcome::diagnosis);
  m.def("run", [](Core& core, const RunRequest& request) { return core.run(request); },
        py::arg("core"), py::arg("request"));
  main_thread_ident = py::module_::import("threading")
                          .attr("main_thread")()
                          .attr("ident")
                          .cast<unsigned long>();
}

}  // namespace dae_python
