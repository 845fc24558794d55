// The arrays of the extensions that the C interface takes by pointer (sign
// constraints, the algebraic components left out of the error test), owned
// for the duration of one dae_integrate call of dae::Integrator.
#pragma once

#include <cstdint>
#include <vector>

#include "cpp/text.h"
#include "dae/dae.h"
#include "dae/integrator.hpp"

namespace dae::detail {

// IllegalInput unless the constraints are empty or one per equation, and
// unless Options::algebraic has one value per equation when the algebraic
// components are left out of the error test.
inline void check_extension_arrays(const Options& options, std::int32_t neq) {
  const auto n = static_cast<std::size_t>(neq);
  const Extensions& e = options.extensions;
  if (!e.constraints.empty() && e.constraints.size() != n) {
    throw IllegalInput("dae::Integrator: extensions.constraints has " +
                       integer_text(e.constraints.size()) + " values for " + integer_text(neq) +
                       " equations\n");
  }
  if (e.exclude_algebraic_from_error_test && options.algebraic.size() != n) {
    throw IllegalInput(
        "dae::Integrator: extensions.exclude_algebraic_from_error_test needs algebraic with "
        "one value per equation; it has " +
        integer_text(options.algebraic.size()) + "\n");
  }
}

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
