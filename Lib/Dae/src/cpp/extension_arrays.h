// The arrays of the extensions that the C interface takes by pointer (sign
// constraints, the algebraic components left out of the error test), owned
// for the duration of one dae_integrate call of dae::Integrator.
#pragma once

#include <cstdint>
#include <vector>

#include "dae/dae.h"
#include "dae/integrator.hpp"

namespace dae::detail {

// Their lengths are checked by Options::problems before any call.
class ExtensionArrays {
 public:
  explicit ExtensionArrays(const Options& options) {
    for (Constraint c : options.extensions.constraints) {
      constraints_.push_back(static_cast<std::int32_t>(c));
    }
    if (options.extensions.exclude_algebraic_from_error_test) {
      for (bool a : options.algebraic) algebraic_.push_back(a ? 1 : 0);
    }
  }

  // Points the C struct at the arrays, which must outlive its use.
  void attach(dae_extensions& c) const {
    if (!constraints_.empty()) c.constraints = constraints_.data();
    if (!algebraic_.empty()) {
      c.exclude_algebraic_from_error_test = 1;
      c.algebraic = algebraic_.data();
    }
  }

 private:
  std::vector<std::int32_t> constraints_;
  std::vector<std::int32_t> algebraic_;
};

}  // namespace dae::detail
