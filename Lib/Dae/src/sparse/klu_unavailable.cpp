// dae::KluSolver in a library built without KLU (DAE_WITH_KLU=OFF): the
// interface is the same, and making a solver says why it cannot be done.
#include <stdexcept>

#include "dae/sparse_solver.hpp"

namespace dae {

struct KluSolver::State {
  SparsityPattern pattern;
};

bool KluSolver::available() { return false; }

KluSolver::KluSolver(const SparsityPattern&, const KluOptions&) {
  throw std::runtime_error(
      "dae::KluSolver: this library was built without the sparse solver KLU "
      "(configure with DAE_WITH_KLU=ON; Debian: libsuitesparse-dev)");
}

KluSolver::~KluSolver() = default;
KluSolver::KluSolver(KluSolver&&) noexcept = default;
KluSolver& KluSolver::operator=(KluSolver&&) noexcept = default;

SparseFactorResult KluSolver::factor(std::span<const double>) { return {}; }
void KluSolver::solve(std::span<double>) {}
std::int32_t KluSolver::size() const { return state_->pattern.size(); }
const SparsityPattern& KluSolver::pattern() const { return state_->pattern; }
KluSolver::Statistics KluSolver::statistics() const { return {}; }

}  // namespace dae
