// Limits shared by the two modified Newton iterations of the integrator:
// the step's corrector and the initial-derivative computation.
#pragma once

namespace dae {

// An iteration whose corrections shrink more slowly than this rate is
// abandoned.
inline constexpr double max_convergence_rate = 0.9;
// The iteration has converged when its estimated remaining error is at most
// this (in the weighted norm); also the largest nonnegativity correction.
inline constexpr double convergence_threshold = 0.33;
// Failures of one kind, in one call, that end the computation.
inline constexpr int max_singular_failures = 3;
inline constexpr int max_corrector_failures = 10;

}  // namespace dae
