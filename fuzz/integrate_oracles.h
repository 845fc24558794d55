// What dae_integrate promises about one call, checked from the outside:
// the inputs it must reject, what a rejected call and a call with
// INFO(1) = -1 may change, the documented IDID values and what each says
// about T, and that no success comes with a non-finite T, Y or YPRIME when
// every input was finite.
#pragma once

#include <cstdint>
#include <vector>

#include "integrate_caller.h"

namespace fuzz {

struct Expectation {
  bool only_messages = false;  // INFO(1) = -1: the call changes nothing
  bool must_reject = false;    // the call must end with IDID = -33
  const char* why = "";
  bool inputs_finite = true;   // every input this call reads is finite
};

// Decided before the call from the caller's inputs alone.
Expectation expect(const Caller& caller);

// Everything the caller owns, as it was before the call.
struct CallerCopy {
  explicit CallerCopy(const Caller& c);
  double t;
  std::int32_t idid;
  std::vector<double> y, yprime, rtol, atol, rwork;
  std::vector<std::int32_t> info, iwork;
};

// After the call: stops with a finding when a promise is broken.
void check_call(const CallerCopy& before, const Caller& after, const Expectation& e);

// A digest of everything the caller owns, to compare two runs of the same
// input.
std::uint64_t digest(const Caller& c);

// A later call may carry INFO(2), (3), (4), (7) or (10) with a value other
// than 0 or 1; the integrator must then read each such flag by one rule
// throughout the call, so the call must do exactly what it does with every
// such flag set to 0 or to 1, for one of these choices.  Runs every choice
// on a copy of the caller, then checks the real call `after`.
class FlagRule {
 public:
  explicit FlagRule(const Caller& before);
  void check(const Caller& after) const;

 private:
  static std::uint64_t outcome(const Caller& c);
  std::vector<std::uint64_t> outcomes_;
};

}  // namespace fuzz
