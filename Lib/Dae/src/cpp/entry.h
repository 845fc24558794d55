// Integrator::Entry, shared by the files that define Integrator's calls.
#pragma once

#include <stdexcept>
#include <string>

#include "dae/integrator.hpp"

namespace dae {

// A public call that may change the integrator: refused on an object that
// has been moved from, and while another such call is running (a callable
// calling its own integrator, or a second thread), before anything changes.
class Integrator::Entry {
 public:
  Entry(Integrator& integrator, const char* what) : use_(integrator.use_) {
    integrator.check_live();
    if (!use_.enter()) {
      throw std::logic_error(std::string("dae::Integrator::") + what +
                             ": called while this integrator is integrating (from one of its "
                             "own callables, or from another thread)");
    }
  }
  ~Entry() { use_.leave(); }
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;

 private:
  detail::UseState& use_;
};

}  // namespace dae
