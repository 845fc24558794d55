// Options::initial_condition in dae::Integrator: the check of its options
// when a problem starts.
#pragma once

#include <cstdint>

#include "dae/integrator.hpp"

namespace dae::detail {

// IllegalInput for a mode out of range, a mask that is not one value per
// equation, or a mode together with compute_initial_yprime.
void check_initial_condition(const Options& options, std::int32_t neq);

}  // namespace dae::detail
