// dae::Integrator on the sparse route: the solver made from
// Options::sparsity, and the checks of a problem's Jacobian against it.
#include <string>
#include <vector>

#include "cpp/sparse_route.h"
#include "dae/sparse_solver.hpp"

namespace dae::detail {

// delete needs the complete type, which cpp/sparse_route.h supplies here; code that merely holds
// the pointer can do without it.
void SparseRouteDeleter::operator()(SparseRoute* route) const noexcept { delete route; }

SparseRoutePointer make_sparse_route(const Options& options) {
  if (!options.sparsity) return nullptr;
  SparseRoutePointer route(new SparseRoute);
  // The route keeps its own pattern, the result of with_diagonal(), and not the caller's. The C
  // struct below borrows pointers into this copy, so they stay valid as long as the route does,
  // even if the options change.
  route->pattern = options.sparsity->with_diagonal();
  const SparsityPattern& p = route->pattern;
  const dae_sparsity c{p.size(), p.column_starts().data(), p.row_indices().data(), 0};
  char message[200];
  // On failure the solver is null and the reason is in message. The throw then destroys route
  // through its deleter, so the partly built route is not leaked.
  route->solver = dae_sparse_solver_new(&c, message, sizeof message);
  if (route->solver == nullptr) {
    throw IllegalInput(std::string("dae::Integrator: the sparse solver could not be made: ") +
                       message + "\n");
  }
  return route;
}

// An empty result means that the Jacobian and the options fit. The two tests need opposite states
// of options.sparsity, so at most one message is returned.
std::vector<std::string> jacobian_route_problems(const Problem& problem, const Options& options,
                                                 const OptionNames& names) {
  std::vector<std::string> out;
  if (options.sparsity && problem.has_jacobian()) {
    out.push_back(names.sparsity +
                  " is given, but the Jacobian fills a dense or banded dae::MatrixView: "
                  "give one that fills a dae::SparseMatrixView, or none (differences over "
                  "the pattern's colouring)");
  }
  if (!options.sparsity && problem.has_sparse_jacobian()) {
    out.push_back("the Jacobian fills a dae::SparseMatrixView, which needs " + names.sparsity +
                  " (the pattern it fills)");
  }
  return out;
}

void add_sparsity_problems(const Options& options, std::int32_t size, const OptionNames& names,
                           std::vector<std::string>& out) {
  if (!options.sparsity) return;
  const SparsityPattern& p = *options.sparsity;
  // The size is compared exactly: a 4 x 4 pattern for 5 equations is reported, and so is a 6 x 6
  // one.
  if (p.size() != size) {
    out.push_back(names.sparsity + " is a pattern of " + std::to_string(p.size()) + " x " +
                  std::to_string(p.size()) + " entries for " + std::to_string(size) +
                  " equations: it must be " + std::to_string(size) + " x " +
                  std::to_string(size));
  }
  if (options.band) {
    out.push_back(names.sparsity + " and " + names.band_lower + "/" + names.band_upper +
                  " are alternatives: give one of them");
  }
  // Every mode other than given is refused here, because consistent initial values are computed
  // without the pattern.
  if (options.initial_condition != InitialCondition::given) {
    out.push_back(names.initial_condition + " computes with a dense or banded matrix: not with " +
                  names.sparsity + " (" + names.compute_initial_yprime +
                  " computes y' on the sparse route)");
  }
  // KLU is an optional part of the build, so its absence is reported as a problem of the options,
  // next to the others, instead of appearing first as a failure to make the solver.
  if (!KluSolver::available()) {
    out.push_back(names.sparsity +
                  " needs the sparse solver KLU, and this library was built without it");
  }
}

std::int64_t sparse_rwork_length(std::int32_t neq, std::int32_t max_order) {
  return dae_required_lrw_sparse(neq, max_order);
}

}  // namespace dae::detail
