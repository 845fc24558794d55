/*
 * Builds the named variants of the integrator's options that the runs compare. A row pairs a name
 * with a captureless lambda, which converts to the plain function pointer in Configuration and
 * edits in place the options it is handed.
 */
#include "configurations.hpp"

namespace testset {

const std::vector<Configuration>& configurations() {
  // Built on the first call and kept until the program ends, so callers may hold pointers to its
  // entries.
  static const std::vector<Configuration> table = {
      {"classic", [](dae::Options&) {}},
      {"hmin_current_t",
       [](dae::Options& o) { o.extensions.hmin_rule = dae::HminRule::current_t; }},
      {"increment_floor", [](dae::Options& o) { o.extensions.increment_floor = true; }},
      {"floor+hmin",
       [](dae::Options& o) {
         o.extensions.increment_floor = true;
         o.extensions.hmin_rule = dae::HminRule::current_t;
       }},
      // Not a rule: classic with rtol 0.1 % smaller, to show how far a
      // change that should not matter moves the digits and the steps.
      {"classic_rtol*0.999",
       [](dae::Options& o) {
         // Scales a copy, then puts a single value back as a scalar and several as a vector; a
         // scalar 1e-6 becomes 9.99e-7.
         std::vector<double> r = o.rtol.values();
         for (double& v : r) v *= 0.999;
         o.rtol = r.size() == 1 ? dae::Tolerance(r[0]) : dae::Tolerance(r);
       }},
      {"order_one_hold", [](dae::Options& o) { o.extensions.order_one_hold = true; }},
      {"strict_first",
       [](dae::Options& o) { o.extensions.strict_first_correction = true; }},
      {"roundoff_rate", [](dae::Options& o) { o.extensions.roundoff_rate = true; }},
      {"adaptive_incr", [](dae::Options& o) { o.extensions.adaptive_increments = true; }},
      {"propagated_err", [](dae::Options& o) { o.extensions.propagated_error = true; }},
      {"robust", [](dae::Options& o) { o.method = dae::Method::robust; }},
      {"robust+propagated",
       [](dae::Options& o) {
         o.method = dae::Method::robust;
         o.extensions.propagated_error = true;
       }},
  };
  return table;
}

}  // namespace testset
