// The extensions as the core takes them, and the diagnosis of a failed call
// of dae::Integrator, read from its workspace.
#pragma once

#include <cstdint>
#include <vector>

#include "dae/dae.h"
#include "dae/integrator.hpp"

namespace dae::detail {

dae_extensions c_extensions(const Extensions& extensions);

// The failures a diagnosis is made for: those of the step and of the
// initial-derivative computation.
bool has_diagnosis(Status status);

// Reads the failed call's workspace; for iteration matrices by differences
// it also evaluates the residual (2 NEQ + 1 times, up to NEQ = 1000) to find
// the columns whose increments were lost.
Diagnosis diagnose(const Problem& problem, const Extensions& extensions, double t,
                   const std::vector<double>& y, const std::vector<double>& yprime,
                   const std::vector<std::int32_t>& info, const std::vector<double>& rwork,
                   const std::vector<std::int32_t>& iwork, std::int32_t idid,
                   bool asked_smaller_step);

}  // namespace dae::detail
