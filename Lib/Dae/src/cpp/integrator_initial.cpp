// Options::initial_condition: the consistent initial values of a start of
// the problem, computed by the first call before the integrator's first
// step.  They replace y() and yprime(); the integrator then starts from them
// as from values given consistent.
#include <optional>
#include <string>

#include "cpp/integrator_initial.h"
#include "cpp/text.h"
#include "dae/initial_conditions.hpp"
#include "dae/integrator.hpp"

namespace dae {

namespace detail {

void check_initial_condition(const Options& options, std::int32_t neq) {
  const InitialCondition mode = options.initial_condition;
  if (mode != InitialCondition::given && mode != InitialCondition::algebraic &&
      mode != InitialCondition::derivative) {
    throw IllegalInput("dae::Integrator: initial_condition (" +
                       integer_text(static_cast<std::int32_t>(mode)) +
                       ") must be given, algebraic or derivative\n");
  }
  if (mode != InitialCondition::given && options.compute_initial_yprime) {
    throw IllegalInput(
        "dae::Integrator: initial_condition and compute_initial_yprime are alternatives; "
        "the initial condition computes y' itself\n");
  }
  if (!options.algebraic.empty() &&
      options.algebraic.size() != static_cast<std::size_t>(neq)) {
    throw IllegalInput("dae::Integrator: algebraic has " +
                       integer_text(options.algebraic.size()) + " values for " +
                       integer_text(neq) + " equations\n");
  }
}

}  // namespace detail

std::optional<Result> Integrator::compute_initial_values() {
  InitialConditionOptions o;
  o.mode = options_.initial_condition;
  o.rtol = options_.rtol;
  o.atol = options_.atol;
  o.band = options_.band;
  o.algebraic = options_.algebraic;
  const InitialValues v = consistent_initial_values(problem_, t_, y_, yprime_, o);
  if (!v.ok) return Result{Status::initial_yprime_failed, t_, v.message};
  y_ = v.y;
  yprime_ = v.yprime;
  initial_values_pending_ = false;
  return std::nullopt;
}

}  // namespace dae
