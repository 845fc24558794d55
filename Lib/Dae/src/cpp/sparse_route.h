// The sparse route of dae::Integrator (Options::sparsity): the sparse
// solver the integrator factors the iteration matrix with, and the pattern
// that a sparse Jacobian's view shows.  One route serves one start of a
// problem; a restart makes a new one, so that its first factorisation
// chooses its pivots afresh as a new Integrator's does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dae/integrator.hpp"
#include "dae/sparse.h"
#include "dae/sparse.hpp"

namespace dae::detail {

struct SparseRoute {
  // Options::sparsity with its diagonal: the positions of the values that
  // the solver stores and the Jacobian fills, in pattern order.
  SparsityPattern pattern;
  dae_sparse_solver* solver = nullptr;

  SparseRoute() = default;
  SparseRoute(const SparseRoute&) = delete;
  SparseRoute& operator=(const SparseRoute&) = delete;
  ~SparseRoute() { dae_sparse_solver_free(solver); }
};

// The route for these options, or null without Options::sparsity.  The
// options have been checked (Options::problems); IllegalInput when the
// solver cannot be made all the same (memory).
SparseRoutePointer make_sparse_route(const Options& options);

// The lines of IllegalInput when the problem's Jacobian does not suit the
// options' matrix: a sparse Jacobian without Options::sparsity, or a dense
// one with it.  Empty when it suits.
std::vector<std::string> jacobian_route_problems(const Problem& problem, const Options& options,
                                                 const OptionNames& names);

// Options::problems for Options::sparsity, appended to `out`.
void add_sparsity_problems(const Options& options, std::int32_t size, const OptionNames& names,
                           std::vector<std::string>& out);

// The RWORK length of the sparse route: the vectors only.
std::int64_t sparse_rwork_length(std::int32_t neq, std::int32_t max_order);

}  // namespace dae::detail
