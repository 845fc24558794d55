// Integrator calls run with the interpreter lock released, so that other
// Python threads (other integrations among them) go on meanwhile.  Python
// callables take the lock back for each call (callables.cpp); compiled ones
// never need it.
//
// While a call runs without the lock, the integrator's values are being
// written: another thread that asks for them (t, y, a statistic, a change of
// tstop or events, another call) is refused with RuntimeError.  The
// integrating thread itself may still read them from inside a callable, as
// before, where the integrator is waiting for the callable.
#pragma once

#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include <pybind11/pybind11.h>

namespace dae_python {

class ReleasedCalls {
 public:
  // f() with the lock released, marked as running on this thread.  Called
  // and returning with the lock held.
  template <class F>
  auto run(F&& f) {
    check_access();
    struct Restore {
      std::optional<std::thread::id>& runner;
      std::optional<std::thread::id> previous;
      ~Restore() { runner = previous; }  // after the lock is taken back
    } restore{runner_, runner_};
    runner_ = std::this_thread::get_id();
    pybind11::gil_scoped_release released;
    return std::forward<F>(f)();
  }

  // Throws RuntimeError when a call runs on another thread.  Called with the
  // lock held, as every access to runner_ is.
  void check_access() const {
    if (runner_ && *runner_ != std::this_thread::get_id()) {
      throw std::runtime_error(
          "dae.Integrator used from another thread while this integrator is integrating; "
          "use one Integrator per thread");
    }
  }

 private:
  std::optional<std::thread::id> runner_;
};

}  // namespace dae_python
