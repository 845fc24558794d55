// Two extensions of the step, both off unless dae_extensions asks for them:
// per-component sign constraints on the corrector's solution, and the
// local error test without the algebraic components.  Neither allocates.
#pragma once

#include <cstdint>

namespace dae {

// The constraint codes of dae_extensions::constraints.
enum : std::int32_t {
  constraint_none = 0,
  constraint_nonnegative = 1,   // Y(i) >= 0
  constraint_positive = 2,      // Y(i) > 0
  constraint_nonpositive = -1,  // Y(i) <= 0
  constraint_negative = -2,     // Y(i) < 0
};

// The part of Y that the projection onto the constraints removes, into
// part: min(Y(i), 0) under >= 0, max(Y(i), 0) under <= 0, 0 elsewhere.  A
// strict constraint is never projected (its bound itself is outside): a
// Y(i) on the bound or beyond it puts Y(i) into part and makes the result
// true.  With skip_nonnegative (INFO(10) = 1, which has projected every
// component onto Y >= 0 already) the >= 0 constraints are left out.
bool constraint_parts(const std::int32_t* constraints, std::int32_t neq, const double* y,
                      bool skip_nonnegative, double* part);

// Whether any component has a constraint that constraint_parts checks: when
// none has, the check is skipped and touches nothing, scratch included.
bool any_constraint(const std::int32_t* constraints, std::int32_t neq, bool skip_nonnegative);

// The weighted root-mean-square norm of v over NEQ components, the
// components with algebraic(i) != 0 counted as zero: the norm of the
// integrator with those components left out of the sum (and the divisor
// still NEQ).
double norm_without_algebraic(std::int32_t neq, const double* v, const double* wt,
                              const std::int32_t* algebraic);

}  // namespace dae
