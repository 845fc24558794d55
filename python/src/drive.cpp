// dae.solve's loop in C++.  Each function here mirrors the Python function
// named in its comment; a change there must be made here too (the tests
// compare the two bit for bit, python/tests/test_compiled.py).
#include "drive.h"

#include "dae/ensemble.hpp"

#include <algorithm>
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

struct Collected {
  std::vector<double> t, y, yp;
  void add(double at, std::span<const double> y_at, std::span<const double> yp_at) {
    t.push_back(at);
    y.insert(y.end(), y_at.begin(), y_at.end());
    yp.insert(yp.end(), yp_at.begin(), yp_at.end());
  }
};

// The state of the loop: the integrator and what Integrator.step leaves.
class Loop {
 public:
  Loop(dae::Integrator& integrator, const RunRequest& request)
      : integ_(integrator), request_(request),
        direction_(request.t_bound > request.t0 ? 1.0 : -1.0) {}

  // Integrator.step: Integrator::step_toward(end), a refusal once steps
  // were taken being a failed result.
  void step() {
    last_events_.clear();
    const std::int64_t steps_before = integ_.statistics().steps;
    dae::Result r;
    try {
      r = integ_.step_toward(request_.end);
    } catch (const dae::IllegalInput& refusal) {
      if (!has_step()) throw;
      status_ = static_cast<std::int32_t>(dae::Status::illegal_input);
      messages_ = refusal.what();
      message_ = "the integrator refused to go on at t = " + point(integ_.t()) +
                 " from the point it had reached";
      diagnosis_.clear();
      return;
    }
    append_events(r.events);
    status_ = static_cast<std::int32_t>(r.status);
    message_ = std::move(r.message);
    messages_ = std::move(r.messages);
    diagnosis_ = r.diagnosis ? r.diagnosis->text(python_names()) : std::string();
    if (r.status == dae::Status::tout_reached && request_.end != request_.t_bound) {
      // tstop came first and was the target: it is what the step reached.
      status_ = static_cast<std::int32_t>(dae::Status::tstop_reached);
      message_ = "the integration reached tstop = " + point(request_.end);
    }
    // _solve._keep_step: the polynomial of the step just taken.
    if (request_.dense && succeeded() && integ_.statistics().steps > steps_before) {
      solution.append(integ_.interpolant());
    }
  }

  bool succeeded() const { return status_ > 0; }

  // _solve._ends.
  bool ends() const {
    if (!succeeded() || status_ != static_cast<std::int32_t>(dae::Status::step_taken)) return true;
    return request_.limit && integ_.statistics().steps >= *request_.limit;
  }

  // _solve._every_step.
  void every_step(Collected& out) {
    out.add(integ_.t(), integ_.y(), integ_.yprime());
    while (true) {
      step();
      if (!succeeded()) break;
      out.add(integ_.t(), integ_.y(), integ_.yprime());
      if (ends()) break;
    }
  }

  // _solve._at_points.
  void at_points(const std::vector<double>& points, Collected& out) {
    std::size_t k = 0;
    while (k < points.size() && points[k] == integ_.t()) {
      out.add(points[k], integ_.y(), integ_.yprime());
      ++k;
    }
    while (true) {
      step();
      if (!succeeded()) break;
      const double reached = integ_.t();
      while (k < points.size() && (points[k] - reached) * direction_ <= 0) {
        value(points[k], out);
        ++k;
      }
      if (ends()) break;
    }
  }

  std::vector<dae::Event> all_events;
  std::vector<dae::Event> last_events_;
  std::int32_t status_ = 0;
  std::string message_;
  std::string messages_;
  std::string diagnosis_;
  dae::Solution solution;

 private:
  bool has_step() const { return integ_.statistics().steps > 0; }

  void append_events(const std::vector<dae::Event>& events) {
    all_events.insert(all_events.end(), events.begin(), events.end());
    last_events_.insert(last_events_.end(), events.begin(), events.end());
  }

  // _solve._value: inside the last step (with a computed initial y', the
  // first step's polynomial also covers the backward Euler step from t0),
  // or t = tstop just beyond it, at the step's end.
  void value(double t, Collected& out) const {
    const dae::StepInterval step = integ_.last_step();
    if ((t - step.end) * direction_ > 0) {
      out.add(t, integ_.y(), integ_.yprime());
      return;
    }
    const dae::State s = integ_.value_at(t);
    out.add(t, s.y, s.yprime);
  }

  dae::Integrator& integ_;
  const RunRequest& request_;
  const double direction_;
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

RunOutcome outcome_of(const Loop& loop, const Collected& out, std::size_t n) {
  RunOutcome outcome;
  outcome.t = copy_of(out.t);
  outcome.y = rows(out.y, out.t.size(), n);
  outcome.yp = rows(out.yp, out.t.size(), n);
  outcome.events = records_of(loop.all_events);
  outcome.last_events = records_of(loop.last_events_);
  outcome.status = loop.status_;
  outcome.message = loop.message_;
  outcome.messages = loop.messages_;
  outcome.solution = loop.solution;
  outcome.diagnosis = loop.diagnosis_;
  return outcome;
}

void run_loop(Loop& loop, const RunRequest& request, Collected& out) {
  if (request.points) {
    loop.at_points(*request.points, out);
  } else {
    loop.every_step(out);
  }
}

}  // namespace

RunOutcome Core::run(const RunRequest& request) {
  dae::Integrator& integ = integrator();
  Collected out;
  Loop loop(integ, request);
  released_.run([&] { run_loop(loop, request, out); });
  return outcome_of(loop, out, static_cast<std::size_t>(integ.size()));
}

py::list Core::run_many(const std::vector<Core*>& cores, const std::vector<RunRequest>& requests,
                        std::size_t threads) {
  if (cores.size() != requests.size()) throw py::value_error("one request per core");
  std::vector<Core*> distinct(cores);
  std::sort(distinct.begin(), distinct.end());
  if (std::adjacent_find(distinct.begin(), distinct.end()) != distinct.end()) {
    throw py::value_error("a core given twice: its loops would run at once");
  }
  for (Core* core : cores) {
    if (core == nullptr) throw py::value_error("a core is None");
  }
  std::vector<dae::Integrator*> integrators;
  for (Core* core : cores) integrators.push_back(&core->integrator());
  std::vector<Collected> collected(cores.size());
  std::vector<Loop> loops;
  loops.reserve(cores.size());
  for (std::size_t k = 0; k < cores.size(); ++k) loops.emplace_back(*integrators[k], requests[k]);
  // The members are independent: each is one Core's own loop.  The cores
  // are marked as running, as for Core::run, for the whole batch.
  std::vector<ReleasedCalls::Mark> marks;
  marks.reserve(cores.size());
  for (Core* core : cores) marks.emplace_back(core->released_);
  std::vector<dae::MemberResult<bool>> results;
  {
    py::gil_scoped_release released;
    results = dae::solve_ensemble(
        cores.size(),
        [&](std::size_t k) {
          run_loop(loops[k], requests[k], collected[k]);
          return true;
        },
        {.threads = threads});
  }
  marks.clear();
  // A member that threw has None here: the caller runs it alone again to
  // raise its exception as a Python one.
  py::list outcomes;
  for (std::size_t k = 0; k < cores.size(); ++k) {
    if (results[k].ok()) {
      outcomes.append(py::cast(outcome_of(loops[k], collected[k],
                                          static_cast<std::size_t>(integrators[k]->size()))));
    } else {
      outcomes.append(py::none());
    }
  }
  return outcomes;
}

void bind_drive(py::module_& m) {
  py::class_<RunRequest>(m, "RunRequest")
      .def(py::init<>())
      .def_readwrite("t0", &RunRequest::t0)
      .def_readwrite("y0", &RunRequest::y0)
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
  m.def("run_many", &Core::run_many, py::arg("cores"), py::arg("requests"), py::arg("threads"));
}

}  // namespace dae_python
