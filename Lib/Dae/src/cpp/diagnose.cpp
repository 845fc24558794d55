// The diagnosis of a failed integration.  It runs only on the failure path
// and reports what the step recorded when its last attempt failed: what
// failed, the vector that failure concerns (the local error estimate, the
// last Newton update, ...) with the components that weigh most in it, and
// the zero pivot of a singular matrix.  For matrices formed by differences it
// also looks for columns whose increments were lost: an equation whose
// difference quotient in column j is exactly zero with the integrator's
// increment, but not with an increment as large as the weight of y_j.
#include "cpp/diagnose.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

#include "core/interface.h"

namespace dae::detail {

namespace {

// Cuts the sorted list, so the line text() prints for the components names at most five of them
// however large the system is.
constexpr std::size_t components_shown = 5;
// Bounds the cost of the column probes: at 1000 equations they already take up to 1 + 2 * 1000 =
// 2001 residual evaluations.
constexpr std::int32_t largest_neq_for_columns = 1000;

// ---- The thread's failure records ----

struct RecordStore {
  // Its vector pointers refer to the three arrays below, so they have to be set again whenever
  // those arrays are resized.
  FailureRecord record;
  std::vector<double> vector, matrix_y, matrix_yprime;
};

// Held by pointer because a nested lease may grow this list while outer leases still point into
// their own stores; growth moves the pointers, not the stores.
thread_local std::vector<std::unique_ptr<RecordStore>> record_stores;
// The number of leases now alive on this thread, and so the index of the store the next one takes.
// Leases must therefore end in the reverse order of their creation, on the thread that created
// them.
thread_local std::size_t record_depth = 0;

// ---- The diagnosis ----

// The largest |v_i| / WT_i, largest first; zeros are not blamed.
std::vector<Blame> largest_weighted(const double* v, const double* wt, std::int32_t neq) {
  std::vector<Blame> all;
  for (std::int32_t i = 0; i < neq; ++i) {
    const double w = std::fabs(v[i]) / wt[i];
    // A NaN fails w > 0.0, so it is tested for by itself; otherwise the component most worth
    // reporting would be dropped.
    if (w > 0.0 || std::isnan(w)) all.push_back({i, w});
  }
  // NaN sorts before every number, and two NaNs count as equal. Comparing with > alone would make
  // NaN equivalent to every number, which is not the consistent ordering the sort requires.
  const auto larger = [](const Blame& a, const Blame& b) {
    if (std::isnan(a.weighted) != std::isnan(b.weighted)) return std::isnan(a.weighted);
    return a.weighted > b.weighted;
  };
  // Stable, so components of equal weight stay in index order. With weights of 1e-3, v = {2e-3,
  // NaN, 0, 5e-3} gives y[1] (NaN), y[3] (5), y[0] (2).
  std::stable_sort(all.begin(), all.end(), larger);
  if (all.size() > components_shown) all.resize(components_shown);
  return all;
}

const char* failure_text(FailureKind kind) {
  switch (kind) {
    case FailureKind::error_test: return "the error test failed";
    case FailureKind::corrector_diverged: return "the Newton iteration did not converge";
    case FailureKind::singular_matrix: return "the iteration matrix is singular";
    case FailureKind::residual_refused:
      return "the residual could not be evaluated (it returned reduce_step)";
    case FailureKind::residual_stopped: return "the residual asked to stop";
    case FailureKind::negative_solution:
      return "the solution could not be kept nonnegative";
    case FailureKind::solution_not_finite: return "the corrector's y or y' is not finite";
    case FailureKind::step_below_resolution:
      return "the step size fell below the resolution of t";
    case FailureKind::constraint_violated:
      return "the solution could not be kept within its sign constraints";
    case FailureKind::linear_not_converged:
      return "the linear solver did not converge (GMRES reached its iteration limit)";
    case FailureKind::preconditioner_failed:
      return "the preconditioner failed (psetup or psolve asked for a smaller step)";
    case FailureKind::preconditioner_stopped:
      return "the preconditioner failed and cannot recover (psetup or psolve returned fail)";
    case FailureKind::none: break;
  }
  return "";
}

// The phrases are plural because text() puts them straight after "largest weighted ".
const char* vector_text(FailureVector meaning) {
  switch (meaning) {
    case FailureVector::local_error: return "local error estimates";
    case FailureVector::newton_update: return "Newton updates";
    case FailureVector::negative_part: return "negative parts of y";
    case FailureVector::change_of_y: return "changes of y over the initial Euler step";
    case FailureVector::constraint_part: return "parts of y beyond their constraints";
    case FailureVector::none: break;
  }
  return "";
}

// Puts the integrator's y and yprime back as they were, however the probes
// end.
class KeepValues {
 public:
  // Takes its copies on construction, so it must be created before the first probe value is
  // written. It holds only spans of the arrays, which have to outlive it.
  KeepValues(std::span<double> y, std::span<double> yprime)
      : y_(y), yprime_(yprime), saved_y_(y.begin(), y.end()),
        saved_yprime_(yprime.begin(), yprime.end()) {}
  ~KeepValues() {
    std::copy(saved_y_.begin(), saved_y_.end(), y_.begin());
    std::copy(saved_yprime_.begin(), saved_yprime_.end(), yprime_.begin());
  }
  KeepValues(const KeepValues&) = delete;
  KeepValues& operator=(const KeepValues&) = delete;

 private:
  std::span<double> y_, yprime_;
  std::vector<double> saved_y_, saved_yprime_;
};

// The probes run on the integrator's own y and yprime, the arrays the
// residual sees during the integration: a residual that keeps them (a
// Python view) never sees storage that has gone.
std::vector<std::int32_t> lost_increment_columns(const Problem& problem,
                                                 const FailureRecord& record,
                                                 std::span<double> y, std::span<double> yp,
                                                 const double* wt, double u,
                                                 bool weight_floor) {
  const std::size_t n = y.size();
  // Must come before the two copies below, which overwrite the integrator's values with the point
  // the matrix was formed at.
  const KeepValues keep(y, yp);
  std::copy(record.matrix_y, record.matrix_y + n, y.begin());
  std::copy(record.matrix_yprime, record.matrix_yprime + n, yp.begin());
  std::vector<double> g0(n), g_small(n), g_large(n);
  // An evaluation the residual refuses tells nothing about a dependence.
  const auto evaluate = [&](std::vector<double>& out) {
    // Cleared first so that a component the residual leaves unwritten is 0 in all evaluations, not
    // a leftover of the previous column. The residual is called directly here, so an exception
    // propagates, with KeepValues restoring the arrays on the way out.
    std::fill(out.begin(), out.end(), 0.0);
    return problem.residual()(record.matrix_t, y, yp, out) == ResidualStatus::ok;
  };
  std::vector<std::int32_t> lost;
  // Without a value at the unperturbed point there is nothing to take differences against, so no
  // column is reported.
  if (!evaluate(g0)) return lost;
  const double h = record.matrix_h;
  const double cj = record.matrix_cj;
  for (std::size_t j = 0; j < n; ++j) {
    const double y0 = record.matrix_y[j];
    const double yp0 = record.matrix_yprime[j];
    const double small = difference_increment(y0, yp0, wt[j], h, std::sqrt(u), weight_floor);
    // The increment that survives rounding, not the weight itself: for y0 = 1e16 and a weight of
    // 1, y0 + 1 rounds back to y0 and this is 0.
    const double large = (y0 + wt[j]) - y0;
    // A larger increment that is no larger than the small one can show nothing new. Written with a
    // negation so that a NaN also skips the column.
    if (!(std::fabs(large) > std::fabs(small))) continue;
    y[j] = y0 + small;
    // y' moves along with y by cj times the increment, so the quotient covers the dependence
    // through both, as in the iteration matrix.
    yp[j] = yp0 + cj * small;
    const bool small_ok = evaluate(g_small);
    y[j] = y0 + large;
    yp[j] = yp0 + cj * large;
    const bool large_ok = evaluate(g_large);
    // Put back before the next column, so that each probe differs from the base point in one
    // component only.
    y[j] = y0;
    yp[j] = yp0;
    if (!small_ok || !large_ok) continue;
    for (std::size_t i = 0; i < n; ++i) {
      // The comparison with zero is meant to be exact. In a residual 1e8 + y_j near y_j = 0, an
      // increment of 1e-9 vanishes in the sum while one of 1e-3 does not, so column j is lost. One
      // such equation is enough, and the break keeps the column from being listed twice.
      if (g_small[i] - g0[i] == 0.0 && g_large[i] - g0[i] != 0.0) {
        lost.push_back(static_cast<std::int32_t>(j));
        break;
      }
    }
  }
  return lost;
}

}  // namespace

// Takes the store at the current depth, creating it the first time this thread nests that deep.
FailureRecordLease::FailureRecordLease(std::int32_t neq) {
  if (record_depth == record_stores.size()) {
    record_stores.push_back(std::make_unique<RecordStore>());
  }
  RecordStore& store = *record_stores[record_depth];
  const auto n = static_cast<std::size_t>(neq > 0 ? neq : 0);
  // The three arrays are resized together, so the size of one stands for all. They never shrink,
  // and may be longer than neq.
  if (store.vector.size() < n) {
    store.vector.resize(n);
    store.matrix_y.resize(n);
    store.matrix_yprime.resize(n);
  }
  // Clears what the previous call left. The pointers are set after the resize, which may have
  // moved the storage.
  store.record = FailureRecord{};
  store.record.vector = store.vector.data();
  store.record.matrix_y = store.matrix_y.data();
  store.record.matrix_yprime = store.matrix_yprime.data();
  record_ = &store.record;
  // Raised last: if an allocation above throws, the destructor does not run, and the depth must
  // still be unchanged.
  ++record_depth;
}

FailureRecordLease::~FailureRecordLease() { --record_depth; }

dae_extensions c_extensions(const Extensions& e) {
  // Starts from the library's defaults, so a field not assigned below keeps its default value.
  dae_extensions c = dae_extensions_default();
  c.increment_floor = e.increment_floor ? 1 : 0;
  c.hmin_rule = static_cast<std::int32_t>(e.hmin_rule);
  c.hmin = e.hmin;
  // An unset limit is passed to the core as 0.
  c.max_steps_per_call = e.steps_per_call.value_or(0);
  c.order_one_hold = e.order_one_hold ? 1 : 0;
  c.strict_first_correction = e.strict_first_correction ? 1 : 0;
  c.roundoff_rate = e.roundoff_rate ? 1 : 0;
  c.adaptive_increments = e.adaptive_increments ? 1 : 0;
  c.propagated_error = e.propagated_error ? 1 : 0;
  return c;
}

bool has_diagnosis(Status status) {
  switch (status) {
    case Status::step_below_resolution:
    case Status::error_test_failed:
    case Status::corrector_failed:
    case Status::singular_matrix:
    case Status::corrector_and_error_test:
    case Status::residual_cannot_evaluate:
    case Status::initial_yprime_failed:
    case Status::preconditioner_failed:
      return true;
    default:
      return false;
  }
}

Diagnosis diagnose(const Problem& problem, const Extensions& extensions,
                   const FailureRecord& record, std::span<double> y, std::span<double> yprime,
                   std::span<const double> rwork, std::span<const std::int32_t> iwork,
                   std::int32_t idid, bool asked_smaller_step) {
  const auto neq = static_cast<std::int32_t>(y.size());
  const WorkspaceView ws(neq, rwork.data(), iwork.data());

  Diagnosis d;
  d.idid = idid;
  d.residual_asked_smaller_step = asked_smaller_step;
  // With no recorded failure, only idid and the smaller-step flag are filled in, and the record's
  // vectors are not read.
  if (record.kind == FailureKind::none) return d;
  d.failure = failure_text(record.kind);
  if (record.in_initial_yprime) d.failure = "initial y': " + d.failure;
  d.attempt_t = record.t;
  d.attempt_h = record.h;
  if (record.meaning != FailureVector::none) {
    d.components = largest_weighted(record.vector, ws.wt(), neq);
    d.components_meaning = vector_text(record.meaning);
  }
  // The record counts columns from 1 and the diagnosis from 0: a recorded pivot of 3 becomes
  // column 2, printed as y[2].
  if (record.kind == FailureKind::singular_matrix) d.zero_pivot_column = record.zero_pivot - 1;

  // Only matrices formed by differences have increments that could be lost; with a Jacobian from
  // the caller the probes would say nothing.
  const bool differences = ws.matrix_type() == DAE_MATRIX_DENSE_DIFFERENCES ||
                           ws.matrix_type() == DAE_MATRIX_BAND_DIFFERENCES;
  const bool matrix_trouble = record.kind == FailureKind::corrector_diverged ||
                              record.kind == FailureKind::singular_matrix;
  // matrix_formed is required because the probes start from the point, step size and coefficient
  // stored when the matrix was formed.
  if (differences && matrix_trouble && record.matrix_formed &&
      neq <= largest_neq_for_columns) {
    d.lost_increment_columns = lost_increment_columns(
        problem, record, y, yprime, ws.wt(), ws.unit_roundoff(), extensions.increment_floor);
  }
  return d;
}

}  // namespace dae::detail

namespace dae {

namespace {

std::string index_list(const std::vector<std::int32_t>& indices) {
  std::string s;
  for (std::size_t k = 0; k < indices.size(); ++k) {
    if (k > 0) s += ", ";
    s += "y[" + std::to_string(indices[k]) + "]";
  }
  return s;
}

std::string short_real(double value) {
  // Ample for "%.3g", whose longest results look like -1.23e-308.
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", value);
  return text;
}

}  // namespace

std::string Diagnosis::text() const { return text(OptionNames{}); }

// Each part is printed only if its field was filled, so an empty diagnosis gives an empty string.
// The option names come from the caller, so the advice can use the spelling its user knows.
std::string Diagnosis::text(const OptionNames& names) const {
  std::string s;
  if (!failure.empty()) {
    s += "the last attempt (to t = " + short_real(attempt_t) + " with h = " +
         short_real(attempt_h) + ") failed: " + failure + "\n";
  }
  if (zero_pivot_column >= 0) {
    s += "the iteration matrix is singular: the factorisation found a zero pivot in column " +
         std::to_string(zero_pivot_column) + " (y[" + std::to_string(zero_pivot_column) +
         "])\n";
  }
  if (!lost_increment_columns.empty()) {
    s += "difference quotients exactly zero although the residual depends on " +
         index_list(lost_increment_columns) +
         ": their increments were lost against larger terms (try " +
         names.increment_floor + ", a larger " + names.atol + " for them, or a Jacobian)\n";
  }
  if (!components.empty()) {
    s += "largest weighted " + components_meaning + ":";
    for (const Blame& b : components) {
      s += " y[" + std::to_string(b.index) + "] " + short_real(b.weighted) + ";";
    }
    // Turns the semicolon after the last component into the line end, as in "largest weighted
    // Newton updates: y[2] 14.2; y[0] 3". The list is not empty here, so that semicolon is there
    // to replace.
    s.back() = '\n';
  }
  if (residual_asked_smaller_step) s += "the residual asked for a smaller step\n";
  return s;
}

}  // namespace dae
