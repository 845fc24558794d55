// Options::initial_condition: the consistent initial values of a start of
// the problem, computed by the first call before the integrator's first
// step.  They replace y() and yprime(); the integrator then starts from them
// as from values given consistent.
#include <optional>
#include <string>

#include "dae/initial_conditions.hpp"
#include "dae/integrator.hpp"

namespace dae {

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
