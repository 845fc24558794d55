// Fill-reducing orderings of a sparsity pattern for the sparse solver,
// beside the minimum degree ordering that KLU offers itself: a nested
// dissection of the pattern's graph, and the predicted cost of the
// factorisation in a given order, so that the cheaper of two orderings can
// be kept.  Both see the pattern as the graph of A + A^T, as the minimum
// degree ordering does.  These run once per pattern and allocate freely.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace dae::detail {

// The columns in elimination order (order[k] = the column eliminated k-th)
// of the n x n pattern in CSC form (rows of column j at
// rows[starts[j]] .. rows[starts[j + 1] - 1], 0-based).  Each connected
// part is split by a small set of vertices (a level of a breadth-first
// search from a far vertex, trimmed to the vertices that touch the next
// level) into two halves ordered first, the separator last, and so on
// down to parts of a few dozen vertices, which are ordered by minimum
// degree.  On a 2-D grid this gives the factorisation cost of order N^1.5
// that minimum degree alone does not reach.
std::vector<std::int32_t> nested_dissection(std::int32_t n, std::span<const std::int32_t> starts,
                                            std::span<const std::int32_t> rows);

// The symbolic Cholesky factor L of the pattern of A + A^T (with its
// diagonal) in the given elimination order: its entries and the operations
// of its factorisation (the sum of the squared column counts), which is
// proportional to the work of an LU factorisation with the pivots on the
// diagonal.
struct FillEstimate {
  double factor_entries = 0.0;
  double operations = 0.0;
};
FillEstimate cholesky_fill(std::int32_t n, std::span<const std::int32_t> starts,
                           std::span<const std::int32_t> rows,
                           std::span<const std::int32_t> order);

}  // namespace dae::detail
