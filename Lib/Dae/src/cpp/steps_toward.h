// Integrator::StepsToward: what steps_toward hands the integrator core to
// continue a call after each step, shared by the file that makes the call
// (integrator.cpp) and the one that defines steps_toward (step_toward.cpp).
#pragma once

#include <exception>
#include <functional>
#include <string>

#include "core/failure_record.h"
#include "cpp/call_context.h"
#include "dae/integrator.hpp"

namespace dae {

struct Integrator::StepsToward {
  Integrator* integrator = nullptr;
  double bound = 0.0;
  const std::function<bool(const Integrator&)>* go_on = nullptr;
  double target = 0.0;  // the TOUT of the call under way, as the core has it

  // The call under way: set by call_once before it calls the core.
  FailureRecord* record = nullptr;
  detail::CallContext* context = nullptr;

  // Whether the core handed the step it returned to next(), and go_on's
  // answer there; what go_on threw.
  bool handed = false;
  bool answer = false;
  std::exception_ptr error;
  // The messages of calls that asked again (an answer interpolated short of
  // the bound), as step_toward gathers them for the Result it returns.
  std::string gathered;

  // core::StepContinuation::next.
  static bool next(void* data, double t, double* tout);
};

}  // namespace dae
