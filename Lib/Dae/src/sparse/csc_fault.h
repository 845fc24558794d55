// The validation of CSC arrays, without exceptions: shared by
// SparsityPattern::from_csc, which throws the fault, and the C interface,
// which returns it.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace dae::detail {

// "" when the arrays are a valid pattern of size n (see
// SparsityPattern::from_csc), else a description of the first fault.
std::string csc_fault(std::int32_t n, std::span<const std::int32_t> column_starts,
                      std::span<const std::int32_t> row_indices);

}  // namespace dae::detail
