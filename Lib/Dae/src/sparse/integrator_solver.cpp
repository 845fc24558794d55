// dae_sparse_solver: the sparse iteration matrix and its KLU factors for
// one problem, made by the caller and used by the integrator.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "dae/sparse.h"
#include "dae/sparse.hpp"
#include "dae/sparse_solver.hpp"
#include "sparse/csc_fault.h"
#include "sparse/integrator_solver.h"

// Holds one problem's iteration matrix together with its KLU factors, behind an opaque C handle
// and a few internal functions. Creation checks the caller's sparsity arrays, shifts them to base
// 0 and builds the matrix, whose pattern the KLU solver then analyses. Set-up fills the matrix
// values, by a Jacobian callback or by differences, and factors them; a solve then overwrites its
// right-hand side using those factors, so it needs a successful set-up before it.
struct dae_sparse_solver {
  // Declared before klu, because members are initialised in declaration order and klu reads
  // matrix.pattern(), the pattern with its diagonal added.
  dae::SparseIterationMatrix matrix;
  dae::KluSolver klu;

  explicit dae_sparse_solver(const dae::SparsityPattern& pattern)
      : matrix(pattern), klu(matrix.pattern()) {}
};

namespace {

// Cuts the text to fit and always terminates it when there is room for a byte: with capacity 8, a
// text of 10 characters gives 7 and the terminator. A null buffer or a capacity of 0 or less is
// left alone.
void write_message(const std::string& text, char* message, int32_t capacity) {
  if (message == nullptr || capacity <= 0) return;
  const std::size_t length = std::min(text.size(), static_cast<std::size_t>(capacity) - 1);
  std::memcpy(message, text.data(), length);
  message[length] = '\0';
}

}  // namespace

extern "C" dae_sparse_solver* dae_sparse_solver_new(const dae_sparsity* pattern, char* message,
                                                    int32_t message_capacity) {
  if (!dae::KluSolver::available()) {
    write_message("dae_sparse_solver_new: this library was built without KLU", message,
                  message_capacity);
    return nullptr;
  }
  std::unique_ptr<dae_sparse_solver> solver;
  try {
    char fault[200];
    if (dae_sparsity_check(pattern, fault, sizeof fault) != DAE_SPARSITY_OK) {
      write_message(fault, message, message_capacity);
      return nullptr;
    }
    // Checked: the arrays are read as far as the last column start says.
    const int32_t base = pattern->index_base;
    const int32_t n = pattern->size;
    std::vector<int32_t> starts(pattern->column_starts, pattern->column_starts + n + 1);
    // Shift before the rows are read: with base 1, starts 1, 3, 4 become 0, 2, 3, and only then is
    // the last one the number of row indices.
    for (int32_t& s : starts) s -= base;
    std::vector<int32_t> rows(pattern->row_indices, pattern->row_indices + starts.back());
    for (int32_t& r : rows) r -= base;
    solver = std::make_unique<dae_sparse_solver>(dae::SparsityPattern::from_csc(n, starts, rows));
  } catch (...) {  // memory, or KLU's analysis
    // Everything is caught here because no exception may cross the C interface.
    write_message("dae_sparse_solver_new: out of memory", message, message_capacity);
    return nullptr;
  }
  write_message("", message, message_capacity);
  return solver.release();
}

extern "C" void dae_sparse_solver_free(dae_sparse_solver* solver) { delete solver; }

extern "C" int32_t dae_sparse_solver_size(const dae_sparse_solver* solver) {
  return solver == nullptr ? 0 : solver->matrix.size();
}

extern "C" int32_t dae_sparse_solver_colours(const dae_sparse_solver* solver) {
  return solver == nullptr ? 0 : solver->matrix.colouring().count;
}

extern "C" int64_t dae_sparse_solver_peak_bytes(const dae_sparse_solver* solver) {
  if (solver == nullptr) return 0;
  const auto& p = solver->matrix.pattern();
  // Widened to 64 bits before the products below. For n = 3 and 7 entries the matrix side comes to
  // 56 + 88 + 96 + 24 = 264 bytes.
  const auto n = static_cast<int64_t>(p.size());
  const auto nnz = static_cast<int64_t>(p.nonzeros());
  // Values; pattern (twice: the matrix's and the solver's copy); four work
  // vectors of the differences; the colouring's two arrays per column.
  const int64_t own = nnz * 8 + 2 * (nnz + n + 1) * 4 + 4 * n * 8 + 2 * n * 4;
  return own + static_cast<int64_t>(solver->klu.statistics().peak_memory_bytes);
}

namespace dae::detail {

std::int32_t sparse_solver_size(const dae_sparse_solver& solver) { return solver.matrix.size(); }

void sparse_set_up(dae_sparse_solver& solver, dae_residual_fn residual,
                   dae_jacobian_fn jacobian, double* user_reals, std::int32_t* user_ints,
                   double t, double* y, double* yprime, const double* delta, const double* wt,
                   double cj, double h, double u, bool weight_floor,
                   std::int32_t& factor_status, std::int32_t& ires) {
  factor_status = 0;
  const auto n = static_cast<std::size_t>(solver.matrix.size());
  if (jacobian != nullptr) {
    // Zeroed first, so that an entry the Jacobian does not set counts as 0 and not as its value
    // from the last set-up.
    const SparseMatrixView view = solver.matrix.zeroed_view();
    jacobian(&t, y, yprime, view.values().data(), &cj, user_reals, user_ints);
  } else {
    ires = solver.matrix.form_by_differences({residual, user_reals, user_ints}, t,
                                             std::span<double>(y, n),
                                             std::span<double>(yprime, n),
                                             std::span<const double>(delta, n),
                                             std::span<const double>(wt, n), cj, h, u,
                                             weight_floor);
    // Some colours may already have new values, so the matrix is not factored; factor_status stays
    // 0 and ires alone tells the caller.
    if (ires < 0) return;
  }
  const SparseFactorResult r = solver.klu.factor(solver.matrix.values());
  // Shifted by one so that a zero pivot in column 0 gives 1, distinct from the 0 of success.
  if (r.status == SparseFactorResult::Status::singular) factor_status = r.column + 1;
}

// Works in place on size() elements. After a singular set-up there are no valid factors and
// KluSolver::solve throws.
void sparse_solve(dae_sparse_solver& solver, double* delta) {
  solver.klu.solve(std::span<double>(delta, static_cast<std::size_t>(solver.matrix.size())));
}

}  // namespace dae::detail
