// The robust preset for the C++ interface: the rules that the C helper
// dae_extensions_robust switches on, so that both interfaces mean the same.

#include "dae/dae.h"
#include "dae/extensions.hpp"

namespace dae {

Extensions Extensions::with_robust_rules() const {
  dae_extensions c = dae_extensions_default();
  dae_extensions_robust(&c);
  Extensions e = *this;
  if (e.hmin_rule == HminRule::specified) e.hmin_rule = static_cast<HminRule>(c.hmin_rule);
  e.increment_floor = e.increment_floor || c.increment_floor == 1;
  e.order_one_hold = e.order_one_hold || c.order_one_hold == 1;
  e.strict_first_correction = e.strict_first_correction || c.strict_first_correction == 1;
  e.roundoff_rate = e.roundoff_rate || c.roundoff_rate == 1;
  e.adaptive_increments = e.adaptive_increments || c.adaptive_increments == 1;
  e.propagated_error = e.propagated_error || c.propagated_error == 1;
  return e;
}

}  // namespace dae
