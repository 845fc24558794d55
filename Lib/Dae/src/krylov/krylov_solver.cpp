// The Newton-Krylov linear solve: restarted GMRES (gmres.cpp) on the
// iteration matrix J = dG/dY + CJ dG/dYPRIME at the current iterate, with
// J v by residual differences or the user's jtimes, and the user's
// preconditioner.  The C entry points of dae/krylov.h.

#include <cmath>
#include <cstring>

#include "dae/krylov.h"
#include "krylov/gmres.h"
#include "krylov/weighted_norm.h"

namespace {

using dae::krylov::GmresStatus;
using dae::krylov::residual_code;

// The point J is taken at, and what the operator callables need.
struct Point {
  const dae_krylov_problem* problem;
  int32_t n;
  const double* t;
  const double* y;
  const double* yprime;
  // Must be G at exactly this t, y and yprime: the difference quotient subtracts it from the
  // perturbed residual.
  const double* residual_value;
  const double* cj;
  const double* wt;
  double increment_factor;
  // Lies behind the GMRES part of the workspace, so a product never disturbs the basis vectors.
  double* jv_work;  // 3 n
  dae_krylov_counters* counters;
};

// The operator A of GMRES. A user jtimes takes precedence, and only without one is the residual
// called. The return value follows the LinearOperator convention: 0, positive for recoverable,
// negative for unrecoverable.
int apply_jacobian(void* context, const double* v, double* jv) {
  Point& p = *static_cast<Point*>(context);
  ++p.counters->jv_evaluations;
  const dae_krylov_problem& pr = *p.problem;
  // Starts at 0, so a callback that never touches it reports success.
  int32_t ier = 0;
  if (pr.jtimes != nullptr) {
    pr.jtimes(p.t, p.y, p.yprime, p.residual_value, v, jv, p.cj, p.wt, &ier,
              pr.preconditioner_data, pr.user_reals, pr.user_ints);
    return ier == 0 ? 0 : (ier > 0 ? 1 : -1);
  }
  ++p.counters->jv_residuals;
  dae_krylov_jv_difference(pr.residual, &p.n, p.t, p.y, p.yprime, p.residual_value, v, jv,
                           p.cj, p.wt, &p.increment_factor, p.jv_work, &ier, pr.user_reals,
                           pr.user_ints);
  // This code comes from a residual call, so it goes through residual_code, not through the sign
  // test used for jtimes.
  return residual_code(ier);
}

// Reached only when psolve is set, because dae_krylov_solve otherwise gives GMRES a null
// precondition callable. Whatever psetup prepared reaches psolve through preconditioner_data.
int apply_preconditioner(void* context, const double* r, double* z) {
  Point& p = *static_cast<Point*>(context);
  ++p.counters->preconditioner_solves;
  const dae_krylov_problem& pr = *p.problem;
  int32_t ier = 0;
  pr.psolve(p.t, p.y, p.yprime, p.residual_value, r, z, p.cj, p.wt, &ier,
            pr.preconditioner_data, pr.user_reals, pr.user_ints);
  return ier == 0 ? 0 : (ier > 0 ? 1 : -1);
}

int32_t result_of(GmresStatus status) {
  switch (status) {
    case GmresStatus::converged: return DAE_KRYLOV_SUCCESS;
    case GmresStatus::not_converged: return DAE_KRYLOV_NOT_CONVERGED;
    case GmresStatus::apply_failed: return DAE_KRYLOV_RESIDUAL_RECOVERABLE;
    case GmresStatus::apply_stopped: return DAE_KRYLOV_RESIDUAL_FAILED;
    case GmresStatus::precondition_failed: return DAE_KRYLOV_PRECONDITIONER_RECOVERABLE;
    case GmresStatus::precondition_stopped: return DAE_KRYLOV_PRECONDITIONER_FAILED;
  }
  // Only a value outside the enumeration gets here; each named status returns above.
  return DAE_KRYLOV_ILLEGAL_INPUT;
}

// The caller's options over the defaults, as far as its struct reaches.
bool read_options(const dae_krylov_options* given, dae_krylov_options& out) {
  out = dae_krylov_options_default();
  if (given == nullptr) return true;
  if (given->size <= 0) return false;
  const size_t known = sizeof(dae_krylov_options);
  // The smaller of the two sizes is copied: a shorter struct keeps the defaults for its absent
  // fields, and a longer one loses the fields unknown here.
  const size_t size = static_cast<size_t>(given->size) < known
                          ? static_cast<size_t>(given->size) : known;
  std::memcpy(&out, given, size);
  out.size = static_cast<int32_t>(known);
  // The checks run on the merged options, so defaults and given values are held to the same
  // ranges. A NaN fails the comparisons, and isfinite turns away infinity.
  return out.max_dimension >= 1 && out.max_restarts >= 0 &&
         (out.preconditioning == DAE_PRECONDITION_NONE ||
          out.preconditioning == DAE_PRECONDITION_LEFT ||
          out.preconditioning == DAE_PRECONDITION_RIGHT) &&
         out.tolerance_factor > 0.0 && std::isfinite(out.tolerance_factor) &&
         out.reorthogonalise_ratio >= 0.0 && out.reorthogonalise_ratio <= 1.0 &&
         out.increment_factor > 0.0 && std::isfinite(out.increment_factor);
}

}  // namespace

extern "C" {

dae_krylov_options dae_krylov_options_default(void) {
  dae_krylov_options o{};
  o.size = sizeof(dae_krylov_options);
  o.max_dimension = 5;
  // Counts the cycles after the first, so these defaults allow at most 6 cycles of 5 steps, 30
  // iterations in one solve.
  o.max_restarts = 5;
  o.preconditioning = DAE_PRECONDITION_LEFT;
  o.tolerance_factor = 0.05;
  // A second Gram-Schmidt pass runs when the first leaves at most a thousandth of the vector's
  // norm.
  o.reorthogonalise_ratio = 1e-3;
  o.increment_factor = 1.0;
  return o;
}

int64_t dae_krylov_workspace_size(int32_t neq, int32_t maxl) {
  const int64_t g = dae::krylov::gmres_workspace_size(neq, maxl);
  // The 3 neq are the perturbed y, the perturbed yprime and the residual of one difference
  // quotient. For neq = 100 and maxl = 5: 854 + 300 = 1154. The -1 for bad arguments is passed on
  // before anything is added to it.
  return g < 0 ? -1 : g + 3 * static_cast<int64_t>(neq);
}

int32_t dae_krylov_setup(const dae_krylov_problem* problem, const int32_t* neq,
                         const double* t, const double* y, const double* yprime,
                         const double* residual_value, const double* cj, const double* wt,
                         dae_krylov_counters* counters) {
  if (problem == nullptr || neq == nullptr || *neq < 1 || counters == nullptr) {
    return DAE_KRYLOV_ILLEGAL_INPUT;
  }
  // Without psetup there is nothing to prepare: this counts as success, and the setup counter
  // stays put.
  if (problem->psetup == nullptr) return DAE_KRYLOV_SUCCESS;
  ++counters->preconditioner_setups;
  int32_t ier = 0;
  problem->psetup(t, y, yprime, residual_value, cj, wt, &ier, problem->preconditioner_data,
                  problem->user_reals, problem->user_ints);
  if (ier == 0) return DAE_KRYLOV_SUCCESS;
  return ier > 0 ? DAE_KRYLOV_PRECONDITIONER_RECOVERABLE : DAE_KRYLOV_PRECONDITIONER_FAILED;
}

int32_t dae_krylov_solve(const dae_krylov_problem* problem, const dae_krylov_options* options,
                         const int32_t* neq, const double* t, const double* y,
                         const double* yprime, const double* residual_value, const double* cj,
                         const double* wt, const double* b, double* x,
                         const double* newton_tolerance, double* workspace,
                         const int64_t* workspace_length, dae_krylov_counters* counters,
                         double* residual_norm) {
  dae_krylov_options o;
  // The order matters: read_options fills o before o.max_dimension sizes the workspace, and each
  // pointer is tested before it is read. The negated comparison also rejects a NaN tolerance. A
  // problem needs jtimes or a residual, or J v could not be formed.
  if (problem == nullptr || neq == nullptr || *neq < 1 || counters == nullptr ||
      !read_options(options, o) || newton_tolerance == nullptr ||
      !(*newton_tolerance > 0.0) || workspace_length == nullptr ||
      *workspace_length < dae_krylov_workspace_size(*neq, o.max_dimension) ||
      (problem->jtimes == nullptr && problem->residual == nullptr)) {
    return DAE_KRYLOV_ILLEGAL_INPUT;
  }
  const int32_t n = *neq;
  const int64_t gmres_length = dae::krylov::gmres_workspace_size(n, o.max_dimension);
  // The point lives on this stack frame and op holds its address, which is enough because GMRES
  // finishes before the function returns. The tail of the workspace, from gmres_length on, becomes
  // jv_work.
  Point point{problem, n, t, y, yprime, residual_value, cj, wt, o.increment_factor,
              workspace + gmres_length, counters};
  dae::krylov::LinearOperator op{apply_jacobian,
                                 problem->psolve != nullptr ? apply_preconditioner : nullptr,
                                 &point};
  // The side counts only if psolve is set; with a null precondition callable GMRES runs
  // unpreconditioned whatever side is chosen here.
  dae::krylov::GmresSettings settings{
      o.max_dimension, o.max_restarts,
      o.preconditioning == DAE_PRECONDITION_LEFT    ? dae::krylov::Side::left
      : o.preconditioning == DAE_PRECONDITION_RIGHT ? dae::krylov::Side::right
                                                    : dae::krylov::Side::none,
      o.reorthogonalise_ratio};
  // The scaled 2-norm is sqrt(n) times the weighted norm.
  const double root_n = std::sqrt(static_cast<double>(n));
  // With n = 100, a factor of 0.05 and a Newton tolerance of 0.2 this is 10 * 0.05 * 0.2 = 0.1.
  // Unless a right preconditioner is in use, GMRES may tighten it further by its estimate of the
  // smallest singular value.
  const double tolerance = root_n * o.tolerance_factor * *newton_tolerance;
  const dae::krylov::GmresReport report =
      dae::krylov::gmres_solve(n, op, settings, wt, b, x, tolerance, workspace);
  // Added whatever the status, so failed solves count their work too. Products and preconditioner
  // solves are left out here because the callables have already counted them.
  counters->linear_iterations += report.iterations;
  counters->restarts += report.restarts;
  counters->reorthogonalisations += report.reorthogonalisations;
  if (report.status == GmresStatus::not_converged) ++counters->convergence_failures;
  // Divided by sqrt(n) to return to the weighted norm. An illegal-input return leaves it
  // unwritten.
  if (residual_norm != nullptr) *residual_norm = report.residual_norm / root_n;
  return result_of(report.status);
}

// A one-sided difference along v that moves y and yprime together, so a single residual call gives
// (dG/dY + CJ dG/dYPRIME) v.
void dae_krylov_jv_difference(dae_residual_fn residual, const int32_t* neq, const double* t,
                              const double* y, const double* yprime,
                              const double* residual_value, const double* v, double* jv,
                              const double* cj, const double* wt,
                              const double* increment_factor, double* work, int32_t* ires,
                              double* user_reals, int32_t* user_ints) {
  const int32_t n = *neq;
  *ires = 0;
  const double size = dae::krylov::weighted_rms(n, v, wt);
  // A zero direction has product zero, and leaving here keeps the step from being divided by zero.
  if (size == 0.0) {
    for (int32_t i = 0; i < n; ++i) jv[i] = 0.0;
    return;
  }
  // A change of weighted size increment_factor: of the order of the local
  // error tolerance, large against rounding, small against the curvature.
  const double sigma = *increment_factor / size;
  double* yp = work;
  double* ypp = work + n;
  double* g = work + 2 * static_cast<int64_t>(n);
  // Dividing by the size of v makes the step independent of its length: with a factor of 1 and a
  // size of 4, sigma is 0.25 and the change in y has weighted size 1.
  for (int32_t i = 0; i < n; ++i) {
    yp[i] = y[i] + sigma * v[i];
    // yprime has to move by cj times the change in y, or the CJ dG/dYPRIME part of J would be
    // lost.
    ypp[i] = yprime[i] + *cj * (sigma * v[i]);
  }
  residual(t, yp, ypp, g, ires, user_reals, user_ints);
  // jv is left unwritten on a failure; the nonzero code is what tells the caller not to use it.
  if (*ires != 0) return;
  // Dividing by the same sigma undoes the scaling of the step, so jv belongs to v itself and not
  // to the scaled direction.
  for (int32_t i = 0; i < n; ++i) jv[i] = (g[i] - residual_value[i]) / sigma;
}

}  // extern "C"
