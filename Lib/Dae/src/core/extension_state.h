// The caller-owned storage of the extensions that keep state between steps
// (dae_extensions::work): a few scalars, then per-column vectors of NEQ
// reals each.  A new problem sets it up; nothing else of the integrator
// reads it, and it is only touched when one of those extensions is on.
#pragma once

#include <cstdint>

#include "dae/dae.h"

namespace dae {

inline constexpr std::int64_t extension_state_head = 4;

class ExtensionState {
 public:
  ExtensionState(const dae_extensions& e, std::int32_t neq) : work_(e.work), neq_(neq) {}

  bool present() const { return work_ != nullptr; }

  // Steps still to be taken at an unraised step size after an error-test
  // failure at order 1.
  double& hold_steps() const { return work_[0]; }
  // Per column of a matrix by differences: the factor on the increment
  // (0 until the first matrix) and the number of non-zero differences the
  // column showed last.
  double* increment_factors() const { return work_ + extension_state_head; }
  double* nonzero_counts() const { return work_ + extension_state_head + neq_; }
  // Scratch of NEQ reals (the propagated error estimate).
  double* scratch() const { return work_ + extension_state_head + 2 * std::int64_t{neq_}; }

  // The state of a new problem.
  void reset() const {
    const std::int64_t n = extension_state_head + 3 * std::int64_t{neq_};
    for (std::int64_t i = 0; i < n; ++i) work_[i] = 0.0;
  }

 private:
  double* work_;
  std::int32_t neq_;
};

// Whether the extensions switched on need `work`.
inline bool needs_extension_state(const dae_extensions& e) {
  return e.order_one_hold == 1 || e.adaptive_increments == 1 || e.propagated_error == 1;
}

}  // namespace dae
