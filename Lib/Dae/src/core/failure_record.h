// What made the last attempt of a step, or of the initial-derivative
// computation, fail: written by the step itself, at the moment it fails,
// into storage its caller owns.  dae_integrate writes no record; the C++
// class passes one through core/interface.h to diagnose a failed call.
#pragma once

#include <cstdint>

namespace dae {

enum class FailureKind : std::int32_t {
  none,                   // no attempt of this call has failed
  error_test,             // the local error estimate exceeded the tolerance
  corrector_diverged,     // the Newton iteration did not converge
  singular_matrix,        // the factorisation found an exactly zero pivot
  residual_refused,       // the residual returned IRES = -1
  residual_stopped,       // the residual returned IRES <= -2
  negative_solution,      // the projection onto Y >= 0 moved Y too far
  solution_not_finite,    // the corrector's Y or YPRIME is not finite
  step_below_resolution,  // T + H == T
  constraint_violated,    // a sign constraint (an extension) failed the attempt
  // The Krylov route (dae_extensions.krylov_solver):
  linear_not_converged,   // GMRES did not reach its tolerance
  preconditioner_failed,  // psetup or psolve failed recoverably
  preconditioner_stopped, // psetup or psolve failed unrecoverably
};

// What the record's vector holds.
enum class FailureVector : std::int32_t {
  none,            // nothing: the failure concerns no vector
  local_error,     // the accumulated correction, the local error estimate
  newton_update,   // the last update of the Newton iteration
  negative_part,   // min(Y, 0), the part the projection would remove
  change_of_y,     // initial derivative: the change of Y over the Euler step
  constraint_part, // the part of Y beyond its sign constraint
};

struct FailureRecord {
  // The caller's storage, NEQ elements each; the step writes nothing when
  // a pointer is null.
  double* vector = nullptr;
  double* matrix_y = nullptr;
  double* matrix_yprime = nullptr;

  // The last failed attempt.
  FailureKind kind = FailureKind::none;
  FailureVector meaning = FailureVector::none;
  bool in_initial_yprime = false;  // the initial-derivative computation failed
  double t = 0.0;                  // the point the attempt aimed at
  double h = 0.0;                  // its step size
  std::int32_t zero_pivot = 0;     // singular_matrix: the column, from 1

  // The latest formation of the iteration matrix in this call: where and
  // with which step size and coefficient it was formed.  Y and YPRIME there
  // are in matrix_y and matrix_yprime.
  bool matrix_formed = false;
  double matrix_t = 0.0;
  double matrix_h = 0.0;
  double matrix_cj = 0.0;

  // Where the last step this call took began (steps_taken > 0).  Its end
  // less its size may round to another point, or, for a step of half a
  // unit of T's last place, to the end itself.
  std::int64_t steps_taken = 0;
  double last_step_begin = 0.0;
};

// The parts of the record a new call starts from: nothing failed, no matrix
// formed, no step taken.
inline void clear_attempts(FailureRecord& record) {
  record.kind = FailureKind::none;
  record.meaning = FailureVector::none;
  record.in_initial_yprime = false;
  record.t = 0.0;
  record.h = 0.0;
  record.zero_pivot = 0;
  record.matrix_formed = false;
  record.steps_taken = 0;
  record.last_step_begin = 0.0;
}

// Writes one failed attempt; `v` is copied when the record has a vector.
inline void note_failure(FailureRecord* record, std::int32_t neq, FailureKind kind,
                         FailureVector meaning, const double* v, double t, double h,
                         bool in_initial_yprime) {
  if (record == nullptr) return;
  record->kind = kind;
  record->meaning = record->vector != nullptr ? meaning : FailureVector::none;
  record->in_initial_yprime = in_initial_yprime;
  record->t = t;
  record->h = h;
  record->zero_pivot = 0;
  if (record->meaning != FailureVector::none) {
    for (std::int32_t i = 0; i < neq; ++i) record->vector[i] = v[i];
  }
}

// Notes where the iteration matrix is about to be formed.
inline void note_matrix(FailureRecord* record, std::int32_t neq, double t, const double* y,
                        const double* yprime, double h, double cj) {
  if (record == nullptr) return;
  record->matrix_formed = record->matrix_y != nullptr && record->matrix_yprime != nullptr;
  if (!record->matrix_formed) return;
  record->matrix_t = t;
  record->matrix_h = h;
  record->matrix_cj = cj;
  for (std::int32_t i = 0; i < neq; ++i) {
    record->matrix_y[i] = y[i];
    record->matrix_yprime[i] = yprime[i];
  }
}

}  // namespace dae
