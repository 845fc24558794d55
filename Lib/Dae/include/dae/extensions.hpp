// Opt-in extensions of the integrator, and the diagnosis of a failed
// integration, for dae::Integrator (dae/integrator.hpp).
//
// Every extension is off by default, and then every result is bit for bit
// the one of the specified algorithm (dae_integrate).  Switched on, results
// differ from it.  docs/extensions.md says when each one helps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dae/option_names.hpp"

namespace dae {

// The minimum step size HMIN below which a failing step gives up.
enum class HminRule : std::int32_t {
  // 4 u max(|t|, |tout|): a distant TOUT makes HMIN large from the start.
  specified = 0,
  // 4 u |t| at the point reached: the first steps of a long call may be as
  // small as the problem needs.
  current_t = 1,
  // Extensions::hmin, as given (> 0).
  given = 2,
};

// A sign constraint on one component of y (Extensions::constraints); the
// values are the C interface's DAE_CONSTRAINT_* codes.
enum class Constraint : std::int32_t {
  none = 0,
  nonnegative = 1,   // y_i >= 0: projected onto 0 when slightly below
  positive = 2,      // y_i > 0: a step that reaches 0 or below is retried smaller
  nonpositive = -1,  // y_i <= 0
  negative = -2,     // y_i < 0
};

struct Extensions {
  // The difference increment of column i is max(sqrt(u) max(|y_i|, |h y'_i|),
  // WT_i) instead of sqrt(u) max(|y_i|, |h y'_i|, WT_i): a component that is
  // 0 is moved by its whole error weight, so that its change is not lost
  // against terms of order 1 in the residual.
  bool increment_floor = false;
  HminRule hmin_rule = HminRule::specified;
  double hmin = 0.0;  // with HminRule::given
  // Steps in one dae_integrate call before it returns with IDID = -1
  // (default 500).  dae::Integrator continues such calls by itself; this
  // matters for the integrator's messages and for Options::max_steps only.
  std::optional<std::int32_t> steps_per_call = std::nullopt;
  // Sign constraints, empty or one per equation, enforced on every step's
  // corrector as Options::nonnegative enforces y >= 0 (docs/extensions.md).
  std::vector<Constraint> constraints = {};
  // Leave the components that Options::algebraic marks (it must then have
  // one value per equation) out of the local error test.
  bool exclude_algebraic_from_error_test = false;

  // After an error-test failure at order 1, the step size is not raised
  // for the next 2 steps, so that the order can rise again.
  bool order_one_hold = false;
  // A first Newton correction larger than 1 (weighted norm) is never taken
  // as converged on the rate estimate of earlier steps.
  bool strict_first_correction = false;
  // A later Newton correction at the roundoff level still measures the
  // convergence rate, which the next steps keep.
  bool roundoff_rate = false;
  // Adaptive difference increments (dense matrices by differences): a
  // factor per column kept between matrices, raised for a column whose
  // differences are lost to rounding and lowered again when a smaller
  // increment loses nothing; a perturbed point the residual refuses is
  // retried with the opposite sign and smaller increments.
  bool adaptive_increments = false;
  // The local error estimate v is also measured as the corrector's response
  // to it, max(||v||, ||PD^-1 c M v||), M = dG/dy' (one residual and one
  // solve per error test).
  bool propagated_error = false;

  bool any() const {
    return increment_floor || hmin_rule != HminRule::specified || steps_per_call.has_value() ||
           !constraints.empty() || exclude_algebraic_from_error_test || order_one_hold ||
           strict_first_correction || roundoff_rate || adaptive_increments || propagated_error;
  }

  // The rules of Method::robust switched on in a copy of *this (an HMIN
  // rule already chosen other than `specified` is kept).
  Extensions with_robust_rules() const;
};

// The method as a whole.  classic: dae_integrate's algorithm, every bit of
// it, plus only the extensions set in Options::extensions.  robust: the
// extensions that the stiff test set shows to help (docs/extensions.md),
// on top of those set.
enum class Method : std::int32_t {
  classic = 0,
  robust = 1,
};

// One unknown or equation to blame, with the weighted size that puts it
// there (|value| / error weight).
struct Blame {
  std::int32_t index = 0;  // 0-based: y[index], or equation / column index
  double weighted = 0.0;
};

// What went wrong in a failed integration, computed only when a call fails
// in the step (error test, corrector, singular matrix, the residual's
// requests) or in the initial-derivative computation.
struct Diagnosis {
  // The failure, as Status's integer (IDID).
  std::int32_t idid = 0;
  // What made the last attempt fail, in words, as the step recorded it
  // ("the error test failed", "the Newton iteration did not converge", ...;
  // prefixed "initial y': " in the initial-derivative computation), and the
  // point and step size that attempt aimed at.  Empty when nothing was
  // recorded.
  std::string failure;
  double attempt_t = 0.0;
  double attempt_h = 0.0;
  // Singular iteration matrix: the column (0-based) at which the
  // factorisation found an exactly zero pivot; -1 otherwise.
  std::int32_t zero_pivot_column = -1;
  // Matrices by differences: columns (0-based) whose difference quotients
  // are exactly zero in some equation although the residual does depend on
  // that unknown there: the increment was lost against the other terms.
  std::vector<std::int32_t> lost_increment_columns;
  // The components that weigh most (|v_i| / WT_i) in the vector the
  // failure concerns, largest first, at most five, and what that vector is
  // ("local error estimates" after an error-test failure, "Newton updates"
  // after a corrector failure, ...).  Empty for failures that concern no
  // vector (a singular matrix, a residual that refused the point).
  std::vector<Blame> components;
  std::string components_meaning;
  // The residual asked for a smaller step (ResidualStatus::reduce_step)
  // during the failed call.
  bool residual_asked_smaller_step = false;

  // The diagnosis as a few lines of text, each ended by '\n'; remedies name
  // the options by `names` (by default the C++ names).
  std::string text() const;
  std::string text(const OptionNames& names) const;
};

}  // namespace dae
