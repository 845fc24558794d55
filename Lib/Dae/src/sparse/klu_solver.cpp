// dae::KluSolver over SuiteSparse's KLU (built with DAE_WITH_KLU).
#include <algorithm>
#include <cmath>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <amd.h>
#include <klu.h>

#include "dae/sparse_solver.hpp"
#include "sparse/klu_panels.h"
#include "sparse/nested_dissection.h"

namespace dae {

namespace {

// What KLU's ordering hook needs besides the block: the ordering asked for,
// and a count of the blocks given to nested dissection.
struct OrderingChoice {
  SparseOrdering ordering = SparseOrdering::fewest_operations;
  std::int32_t nested_dissection_blocks = 0;
};

// KLU's ordering hook, called for each diagonal block of the block
// triangular form (n x n, CSC in Ap, Ai): the elimination order into
// Perm.  Returns 0 on failure, else the predicted entries of L, by which
// KLU sizes the factors' first allocation.
int order_block(int n, int* Ap, int* Ai, int* Perm, klu_common* common) {
  auto& choice = *static_cast<OrderingChoice*>(common->user_data);
  const std::span<const std::int32_t> starts(Ap, static_cast<std::size_t>(n) + 1);
  const std::span<const std::int32_t> rows(Ai, static_cast<std::size_t>(Ap[n]));
  try {
    const std::vector<std::int32_t> dissection = detail::nested_dissection(n, starts, rows);
    const detail::FillEstimate dissection_fill =
        detail::cholesky_fill(n, starts, rows, dissection);
    if (choice.ordering == SparseOrdering::fewest_operations) {
      double info[AMD_INFO];
      if (amd_order(n, Ap, Ai, Perm, nullptr, info) >= AMD_OK) {
        // Minimum degree unless the dissection is clearly cheaper: the
        // prediction ignores the unsymmetric part and the pivoting.
        const detail::FillEstimate md_fill = detail::cholesky_fill(
            n, starts, rows, std::span<const std::int32_t>(Perm, static_cast<std::size_t>(n)));
        if (dissection_fill.operations >= 0.9 * md_fill.operations) {
          return static_cast<int>(std::min(md_fill.factor_entries, 1e9));
        }
      }
    }
    std::copy(dissection.begin(), dissection.end(), Perm);
    ++choice.nested_dissection_blocks;
    return static_cast<int>(std::min(dissection_fill.factor_entries, 1e9));
  } catch (...) {  // out of memory: no exception may cross KLU
    return 0;
  }
}

}  // namespace

struct KluSolver::State {
  SparsityPattern pattern;
  KluOptions options;
  // KLU takes its arrays through non-const pointers but writes none of
  // them; these copies are the solver's own.
  std::vector<int> starts;
  std::vector<int> rows;
  klu_common common{};
  OrderingChoice choice;
  detail::KluPanels panels;
  bool use_panels = false;  // the option, where this KLU allows it
  klu_symbolic* symbolic = nullptr;
  klu_numeric* numeric = nullptr;
  bool factors_valid = false;          // a solve may use `numeric`
  double fresh_growth = 0.0;           // reciprocal pivot growth of the last fresh factors
  Statistics statistics;

  ~State() {
    if (numeric != nullptr) klu_free_numeric(&numeric, &common);
    if (symbolic != nullptr) klu_free_symbolic(&symbolic, &common);
  }

  double* values_pointer(std::span<const double> values) {
    // KLU reads the values only.
    return const_cast<double*>(values.data());
  }

  double growth_of(std::span<const double> values) {
    if (klu_rgrowth(starts.data(), rows.data(), values_pointer(values), symbolic, numeric,
                    &common) == 0) {
      return 0.0;
    }
    return common.rgrowth;
  }

  // A factorisation that chooses its pivots: the first, or after the old
  // order has been given up.
  SparseFactorResult factor_fresh(std::span<const double> values) {
    if (numeric != nullptr) klu_free_numeric(&numeric, &common);
    factors_valid = false;
    ++statistics.fresh_factorisations;
    numeric = klu_factor(starts.data(), rows.data(), values_pointer(values), symbolic, &common);
    if (numeric == nullptr || common.status != KLU_OK) {
      if (common.status == KLU_SINGULAR) {
        SparseFactorResult result;
        result.status = SparseFactorResult::Status::singular;
        result.column = common.singular_col;
        result.fresh = true;
        return result;
      }
      throw std::runtime_error("dae::KluSolver: the factorisation failed (KLU status " +
                               std::to_string(common.status) + ")");
    }
    if (use_panels) panels.plan(*symbolic, *numeric);
    factors_valid = true;
    if (klu_flops(symbolic, numeric, &common) != 0) statistics.factor_operations = common.flops;
    fresh_growth = growth_of(values);
    statistics.reciprocal_growth = fresh_growth;
    SparseFactorResult result;
    result.fresh = true;
    return result;
  }
};

bool KluSolver::available() { return true; }

KluSolver::KluSolver(const SparsityPattern& pattern, const KluOptions& options)
    : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.pattern = pattern;
  s.options = options;
  s.use_panels = options.panel_refactorisation && detail::KluPanels::supported;
  s.starts.assign(pattern.column_starts().begin(), pattern.column_starts().end());
  s.rows.assign(pattern.row_indices().begin(), pattern.row_indices().end());
  klu_defaults(&s.common);
  s.common.btf = options.block_triangular ? 1 : 0;
  s.common.tol = options.pivot_tolerance;
  s.common.halt_if_singular = 1;
  const int n = pattern.size();
  switch (options.ordering) {
    case SparseOrdering::colamd:
      s.common.ordering = 1;
      s.symbolic = klu_analyze(n, s.starts.data(), s.rows.data(), &s.common);
      break;
    case SparseOrdering::natural:
      s.symbolic = klu_analyze_given(n, s.starts.data(), s.rows.data(), nullptr, nullptr,
                                     &s.common);
      break;
    case SparseOrdering::nested_dissection:
    case SparseOrdering::fewest_operations:
      s.choice.ordering = options.ordering;
      s.common.ordering = 3;
      s.common.user_order = order_block;
      s.common.user_data = &s.choice;
      s.symbolic = klu_analyze(n, s.starts.data(), s.rows.data(), &s.common);
      break;
    case SparseOrdering::amd:
    default:
      s.common.ordering = 0;
      s.symbolic = klu_analyze(n, s.starts.data(), s.rows.data(), &s.common);
      break;
  }
  if (s.symbolic == nullptr) {
    throw std::runtime_error("dae::KluSolver: the analysis of the pattern failed (KLU status " +
                             std::to_string(s.common.status) + ")");
  }
}

KluSolver::~KluSolver() = default;
KluSolver::KluSolver(KluSolver&&) noexcept = default;
KluSolver& KluSolver::operator=(KluSolver&&) noexcept = default;

SparseFactorResult KluSolver::factor(std::span<const double> values) {
  State& s = *state_;
  if (values.size() != static_cast<std::size_t>(s.pattern.nonzeros())) {
    throw std::invalid_argument("dae::KluSolver: " + std::to_string(values.size()) +
                                " values for a pattern of " +
                                std::to_string(s.pattern.nonzeros()) + " entries");
  }
  if (!s.factors_valid) return s.factor_fresh(values);

  // Reuse the pivot order; give it up when a pivot comes out zero (the new
  // values may still be regular with other pivots) or the growth shows that
  // the old pivots have become small against the rest of their columns.
  s.factors_valid = false;
  bool done = false;
  if (s.use_panels) {
    s.common.status = KLU_OK;
    done = s.panels.refactor(s.starts.data(), s.rows.data(), values.data(), *s.symbolic,
                             *s.numeric, s.common);
    if (!done) s.common.status = KLU_SINGULAR;  // a zero or non-finite pivot
  } else {
    done = klu_refactor(s.starts.data(), s.rows.data(), s.values_pointer(values), s.symbolic,
                        s.numeric, &s.common) != 0;
  }
  if (done && s.common.status == KLU_OK) {
    const double growth =
        s.use_panels ? s.common.rgrowth : s.growth_of(values);
    if (std::isfinite(growth) && growth >= s.options.repivot_growth * s.fresh_growth) {
      s.factors_valid = true;
      ++s.statistics.refactorisations;
      s.statistics.reciprocal_growth = growth;
      return SparseFactorResult{};
    }
  } else if (s.common.status != KLU_SINGULAR) {
    throw std::runtime_error("dae::KluSolver: the refactorisation failed (KLU status " +
                             std::to_string(s.common.status) + ")");
  }
  ++s.statistics.repivots;
  return s.factor_fresh(values);
}

void KluSolver::solve(std::span<double> rhs) {
  State& s = *state_;
  if (!s.factors_valid) {
    throw std::logic_error("dae::KluSolver: solve without a successful factorisation");
  }
  if (rhs.size() != static_cast<std::size_t>(s.pattern.size())) {
    throw std::invalid_argument("dae::KluSolver: a right-hand side of " +
                                std::to_string(rhs.size()) + " elements for " +
                                std::to_string(s.pattern.size()) + " equations");
  }
  klu_solve(s.symbolic, s.numeric, s.pattern.size(), 1, rhs.data(), &s.common);
}

std::int32_t KluSolver::size() const { return state_->pattern.size(); }

const SparsityPattern& KluSolver::pattern() const { return state_->pattern; }

KluSolver::Statistics KluSolver::statistics() const {
  const State& s = *state_;
  Statistics result = s.statistics;
  result.memory_bytes = s.common.memusage + s.panels.bytes();
  result.peak_memory_bytes = s.common.mempeak + s.panels.bytes();
  result.nested_dissection_blocks = s.choice.nested_dissection_blocks;
  if (s.numeric != nullptr) {
    result.factor_nonzeros = std::int64_t{s.numeric->lnz} + s.numeric->unz + s.numeric->nzoff;
  }
  return result;
}

}  // namespace dae
