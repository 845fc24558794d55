// Workspace lengths, formed with overflow checks.
#pragma once

#include <cstdint>

namespace dae {

// A length that does not fit in 64 bits; no workspace can be that long.
inline constexpr std::int64_t length_overflow = INT64_MAX;

// The size of the iteration-matrix area: NEQ^2, or (2 ML + MU + 1) NEQ for a
// banded matrix (ML and MU read only then), or length_overflow.
std::int64_t matrix_area(std::int32_t neq, bool banded, std::int32_t ml, std::int32_t mu);

}  // namespace dae
