// Quantities derived from a temperature profile of the tube model.
#pragma once

#include <cstdint>

namespace pipeheat {

// From the N node values y (node i at r = (i - 1) * dx, the wall at r = 1
// held at 1):
//   bulk_value          the cup-mixing temperature 4 * int_0^1 (1 - r^2) theta r dr,
//                       with theta taken as the mean of its end values on
//                       each interval;
//   wall_gradient_ratio the wall gradient (1 - Y(N)) / (1 - r_N) over the
//                       wall-to-bulk difference 1 - S, times the diameter 2
//                       (a local Nusselt number).
void derive_results(const int32_t& n, const double& dx, const double* y,
                    double& bulk_value, double& wall_gradient_ratio);

}  // namespace pipeheat
