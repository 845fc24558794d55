// The diagnosis of a failed initial-value computation, from the last Newton
// matrix formed and the residual at the values the iteration ended with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cpp/initial_matrix.h"
#include "dae/initial_conditions.hpp"

namespace dae::detail {

// matrix: the last Newton matrix formed, before its factorisation (null when
// none was formed); g: G at the values reached; w: the weights of the
// unknowns; on_y: whether column j's unknown is y_j (else y'_j);
// zero_pivot_step: the factorisation's status (1-based step, or 0).
InitialDiagnosis diagnose_initial(const NewtonMatrix* matrix, const std::vector<double>& g,
                                  const std::vector<double>& w, const std::vector<bool>& on_y,
                                  InitialFailure failure, std::int32_t zero_pivot_step,
                                  bool mask_derived);

// "y[j]" or "y'[j]".
std::string unknown_name(std::int32_t j, bool derivative);

}  // namespace dae::detail
