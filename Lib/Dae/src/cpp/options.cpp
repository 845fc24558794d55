// Options::problems: every option checked in its own name before any of
// them reaches the integrator, whose checks of INFO, RWORK and IWORK stay
// the contract of the C interface.
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "cpp/sparse_route.h"
#include "cpp/integrator_krylov.h"
#include "cpp/text.h"
#include "dae/integrator.hpp"

namespace dae {

namespace {

// A short form of a value for the texts: the value as written, with 6
// significant digits.
std::string value_text(double value) {
  // The longest text "%.6g" makes, such as -1.23457e-308, has 13 characters, so 40 leaves ample
  // room.
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.6g", value);
  return buffer;
}

// Appends the lines for one tolerance to out. A scalar is named plainly ("rtol") and an entry of a
// vector by its index ("atol[2]"). Each bad entry gets a line of its own, also when the number of
// values is wrong too.
void check_tolerance(const Tolerance& tolerance, const std::string& name, std::int32_t size,
                     std::vector<std::string>& out) {
  const std::vector<double>& v = tolerance.values();
  if (v.empty()) {
    out.push_back(name + " has no values: give one, or one per equation");
    return;
  }
  if (!tolerance.scalar() && v.size() != static_cast<std::size_t>(size)) {
    out.push_back(name + " has " + detail::integer_text(v.size()) + " values for " +
                  detail::integer_text(size) + " equations: give one, or one per equation");
  }
  for (std::size_t i = 0; i < v.size(); ++i) {
    const std::string which = tolerance.scalar() ? name : name + "[" + detail::integer_text(i) + "]";
    // Finiteness is tested first because a NaN compares false with everything and would pass the
    // test for negative values. A value gets at most one line: minus infinity is reported as not
    // finite, not as negative.
    if (!std::isfinite(v[i])) {
      out.push_back(which + " = " + value_text(v[i]) + ": must be finite");
    } else if (v[i] < 0.0) {
      out.push_back(which + " = " + value_text(v[i]) + ": must not be negative");
    }
  }
}

// True for an empty tolerance as well, so the caller has to rule that case out itself. A NaN
// counts as nonzero.
bool all_zero(const Tolerance& tolerance) {
  for (const double x : tolerance.values()) {
    if (x != 0.0) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> Options::problems(std::int32_t size, bool has_jacobian) const {
  return problems(size, has_jacobian, OptionNames{});
}

// Gathers the problems instead of stopping at the first, so that a user can correct several
// options at once; an empty vector means that nothing was found. order_ok and band_ok are kept for
// the workspace check at the end, which needs valid numbers.
std::vector<std::string> Options::problems(std::int32_t size, bool has_jacobian,
                                           const OptionNames& names) const {
  std::vector<std::string> out;
  check_tolerance(rtol, names.rtol, size, out);
  check_tolerance(atol, names.atol, size, out);
  // A tolerance without values already has its own line, so it is not called zero as well. Only
  // the vectors as wholes are compared: rtol = 0 with atol = {0, 1e-6} passes, although the first
  // equation has no positive tolerance.
  if (all_zero(rtol) && all_zero(atol) && !rtol.values().empty() && !atol.values().empty()) {
    out.push_back(names.rtol + " and " + names.atol +
                  " are all zero: at least one must be positive");
  }
  if (tstop && !std::isfinite(*tstop)) {
    out.push_back(names.tstop + " = " + value_text(*tstop) + ": must be finite");
  }
  // Written as a negated comparison so that NaN is refused too. Infinity passes.
  if (hmax && !(*hmax > 0.0)) {
    out.push_back(names.hmax + " = " + value_text(*hmax) + ": must be positive");
  }
  // A negative h0 passes; only zero, NaN and the infinities are refused.
  if (h0 && !(std::isfinite(*h0) && *h0 != 0.0)) {
    out.push_back(names.h0 + " = " + value_text(*h0) + ": must be finite and not zero");
  }
  const bool order_ok = max_order >= 1 && max_order <= 5;
  if (!order_ok) {
    out.push_back(names.max_order + " = " + detail::integer_text(max_order) + ": must be 1 to 5");
  }
  bool band_ok = true;
  if (band) {
    const std::pair<const std::string*, std::int32_t> widths[] = {{&names.band_lower, band->lower},
                                                                  {&names.band_upper, band->upper}};
    for (const auto& [name, width] : widths) {
      // With n equations a half-bandwidth runs from 0 to n - 1: for 5 equations 4 passes and 5
      // does not. With size below 1 there is no valid range to name, so the test is skipped.
      if (size >= 1 && (width < 0 || width >= size)) {
        band_ok = false;
        out.push_back(*name + " = " + detail::integer_text(width) + ": must be 0 to " +
                      detail::integer_text(size - 1) + " (the number of equations less 1)");
      }
    }
  }
  if (max_steps && *max_steps < 1) {
    out.push_back(names.max_steps + " = " + detail::integer_text(*max_steps) +
                  ": must be at least 1 (" + names.no_step_limit + " for no limit)");
  }
  // hmin is looked at only under the rule that uses a given value; under the other rules whatever
  // it holds is ignored.
  if (extensions.hmin_rule == HminRule::given &&
      !(std::isfinite(extensions.hmin) && extensions.hmin > 0.0)) {
    out.push_back(names.hmin + " = " + value_text(extensions.hmin) +
                  ": must be positive and finite");
  }
  const auto n = static_cast<std::size_t>(size);
  const std::vector<Constraint>& constraints = extensions.constraints;
  if (!constraints.empty() && constraints.size() != n) {
    out.push_back(names.constraints + " has " + detail::integer_text(constraints.size()) +
                  " values for " + detail::integer_text(size) +
                  " equations: give none, or one per equation");
  }
  for (std::size_t i = 0; i < constraints.size(); ++i) {
    // An enumeration can hold a number without an enumerator after a cast, so the range is tested
    // on the integer. The entries are checked even when their count is wrong.
    const auto c = static_cast<std::int32_t>(constraints[i]);
    if (c < -2 || c > 2) {
      out.push_back(names.constraints + "[" + detail::integer_text(i) + "] = " +
                    detail::integer_text(c) + ": must be -2 to 2");
    }
  }
  // A list of the wrong length is reported here only. The second branch is therefore left with the
  // empty list, which is allowed unless algebraic components are to be excluded from the error
  // test.
  if (!algebraic.empty() && algebraic.size() != n) {
    out.push_back(names.algebraic + " has " + detail::integer_text(algebraic.size()) +
                  " values for " + detail::integer_text(size) +
                  " equations: give none, or one per equation");
  } else if (extensions.exclude_algebraic_from_error_test && algebraic.size() != n) {
    out.push_back(names.exclude_algebraic_from_error_test + " needs " + names.algebraic +
                  " with one value per equation; it has " +
                  detail::integer_text(algebraic.size()));
  }
  // A value outside the enumeration is reported by its number. The clash with
  // compute_initial_yprime is looked for only once the value is known to be a valid one.
  if (initial_condition != InitialCondition::given &&
      initial_condition != InitialCondition::algebraic &&
      initial_condition != InitialCondition::derivative) {
    out.push_back(names.initial_condition + " = " +
                  detail::integer_text(static_cast<std::int32_t>(initial_condition)) +
                  ": must be given, algebraic or derivative");
  } else if (initial_condition != InitialCondition::given && compute_initial_yprime) {
    out.push_back(names.initial_condition + " and " + names.compute_initial_yprime +
                  " are alternatives: the initial condition computes y' itself");
  }
  detail::add_sparsity_problems(*this, size, names, out);
  detail::check_krylov(*this, size, names, out);
  // The sparse and Krylov routes keep no matrix in RWORK.
  if (size >= 1 && order_ok && band_ok && !sparsity && !krylov) {
    // Without a band the widths are passed as 0, together with a band flag of 0.
    const std::int32_t ml = band ? band->lower : 0;
    const std::int32_t mu = band ? band->upper : 0;
    const std::int64_t lrw =
        dae_required_lrw(size, max_order, band ? 1 : 0, has_jacobian ? 1 : 0, ml, mu);
    // The length is held in 64 bits so that it can be compared before it is narrowed. A dense
    // matrix of 46341 equations alone takes 46341 * 46341 = 2147488281 reals, just above the limit
    // of 2147483647.
    if (lrw > std::numeric_limits<std::int32_t>::max()) {
      out.push_back("the workspace for " + detail::integer_text(size) + " equations (" +
                    detail::integer_text(lrw) +
                    " reals) does not fit the integrator's 32-bit positions");
    }
  }
  return out;
}

}  // namespace dae
