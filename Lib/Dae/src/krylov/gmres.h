// Restarted GMRES on a linear operator given as callables, in a diagonally
// scaled 2-norm; the Newton-Krylov solver (krylov_solver.cpp) supplies the
// operator J v and the preconditioner.  Allocates nothing: every vector and
// the small least-squares arrays come from the caller's workspace.
#pragma once

#include <cstdint>

namespace dae::krylov {

// Each callable returns 0 on success, > 0 for a recoverable failure, < 0
// for an unrecoverable one; out and in never overlap.
struct LinearOperator {
  int (*apply)(void* context, const double* in, double* out);        // out = A in
  int (*precondition)(void* context, const double* in, double* out); // out = P^-1 in, or null
  void* context;
};

enum class Side { none, left, right };

struct GmresSettings {
  int32_t max_dimension;       // vectors of one cycle
  int32_t max_restarts;        // cycles after the first
  Side side;
  double reorthogonalise_ratio;
};

enum class GmresStatus {
  converged,
  not_converged,
  apply_failed,          // A failed recoverably
  apply_stopped,         // A failed unrecoverably
  precondition_failed,   // P^-1 failed recoverably
  precondition_stopped   // P^-1 failed unrecoverably
};

struct GmresReport {
  GmresStatus status = GmresStatus::converged;
  int64_t iterations = 0;
  int64_t applications = 0;      // of A
  int64_t preconditionings = 0;  // of P^-1
  int64_t restarts = 0;
  int64_t reorthogonalisations = 0;
  double residual_norm = 0.0;    // the final estimate, scaled 2-norm
};

// Doubles of workspace: (maxl + 3) n for the basis and two work vectors,
// and (maxl + 1) (maxl + 4) for the Hessenberg matrix, the rotations, the
// right-hand side and the coefficients.
int64_t gmres_workspace_size(int32_t n, int32_t maxl);

// Solves A x = b from x = 0, where the residual is measured as
// ||D r||_2 with D = diag(1 / weights) (left: r = P^-1 (b - A x)); stops
// when that is at most `tolerance`.  When b itself passes, x = P^-1 b (0
// without a preconditioner): x = 0 passes the test, and P^-1 b is the
// better estimate of the solution's size.  x and b must not overlap.  On
// not_converged x holds the last iterate; on a failure its contents are
// unspecified.  `workspace` holds gmres_workspace_size(n, maxl) doubles.
GmresReport gmres_solve(int32_t n, const LinearOperator& op, const GmresSettings& settings,
                        const double* weights, const double* b, double* x, double tolerance,
                        double* workspace);

}  // namespace dae::krylov
