// dae::consistent_initial_values: a damped Newton iteration with a line
// search on G(t0, y, y') = 0 in the unknowns of the mode (y_a and y'_d, or
// y), the other values held as given.
//
// Each iteration forms and factors a new Newton matrix M at the current
// values and takes the update d = M^-1 G.  The line search accepts the
// fraction lambda of it when the update at the new values, with the same
// factors, has a weighted norm at most (1 - 1e-4 lambda) ||d||; otherwise
// lambda shrinks to the minimum of the quadratic through the two norms (kept
// within 0.1 and 0.5 of the last lambda).  The values are accepted when that
// next update is within the tolerance, or when it is at the level of
// rounding (100 u times the weighted norm of the unknowns).
#include "dae/initial_conditions.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/routines.h"
#include "cpp/initial_diagnosis.h"
#include "cpp/initial_matrix.h"
#include "cpp/text.h"

namespace dae {

namespace {

using detail::Evaluation;
using detail::NewtonMatrix;

constexpr double armijo_fraction = 1e-4;
// The search gives up before trying a lambda below this. When lambda is only ever halved from 1,
// the last trial is at 2^-16, about 1.5e-5, since 2^-17 is about 7.6e-6.
constexpr double smallest_lambda = 1e-5;
constexpr double unit_roundoff = 0x1p-52;

std::string fail_prefix(const std::string& what) {
  return "dae::consistent_initial_values: " + what + "\n";
}

// One tolerance per component.
std::vector<double> per_component(const Tolerance& tolerance, std::size_t n, const char* name) {
  // A scalar tolerance is repeated n times, so that later code indexes rtol_ and atol_ by
  // component without asking which form was given.
  if (tolerance.scalar()) return std::vector<double>(n, tolerance.values()[0]);
  if (tolerance.values().size() != n) {
    throw IllegalInput(fail_prefix(std::string(name) + " has " +
                                   detail::integer_text(tolerance.values().size()) +
                                   " values for " + detail::integer_text(n) + " equations"));
  }
  return tolerance.values();
}

std::string short_real(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.3g", value);
  return buffer;
}

// Holds the state of one computation, and run() is meant to be called once, because the counters
// in out_ only grow. The start values are copied, but the problem and the options are held by
// reference and must outlive the object. Between iterations g_ is G at exactly (y_, yp_), and
// fail() and succeed() report these three together.
class Computation {
 public:
  Computation(const Problem& problem, double t0, std::span<const double> y0,
              std::span<const double> yprime0, const InitialConditionOptions& options);
  InitialValues run();

 private:
  // Needs on_y_ filled, which run() does only after the first residual evaluation. The reference
  // points into y_ or yp_, so the weights, increments and scale follow whichever unknown column j
  // has.
  double& unknown(std::size_t j) { return on_y_[j] ? y_[j] : yp_[j]; }
  void unknown_weights();
  double norm(const std::vector<double>& v) const;
  Evaluation residual_at(const std::vector<double>& y, const std::vector<double>& yp,
                         std::vector<double>& g);
  bool derive_mask();
  InitialValues fail(InitialFailure failure, const std::string& why,
                     std::int32_t zero_pivot_step = 0);
  InitialValues succeed(double update_norm);

  const Problem& problem_;
  double t_;
  const InitialConditionOptions& options_;
  std::size_t n_;
  std::int32_t neq_;
  std::vector<double> rtol_, atol_;
  std::vector<double> y_, yp_, g_;
  std::vector<bool> on_y_;  // the unknown of column j is y_j, else y'_j
  std::vector<double> w_;   // weights of the unknowns at the current values
  NewtonMatrix m_;
  // Kept apart because factor() overwrites m_ with its factors, while the diagnosis reads the
  // entries of M itself. Empty until a matrix has been formed.
  std::optional<NewtonMatrix> unfactored_;  // the last M formed, for the diagnosis
  bool mask_derived_ = false;
  InitialValues out_;
};

Computation::Computation(const Problem& problem, double t0, std::span<const double> y0,
                         std::span<const double> yprime0,
                         const InitialConditionOptions& options)
    : problem_(problem), t_(t0), options_(options), n_(y0.size()),
      neq_(static_cast<std::int32_t>(y0.size())), y_(y0.begin(), y0.end()),
      yp_(yprime0.begin(), yprime0.end()), g_(y0.size()), w_(y0.size()),
      m_(static_cast<std::int32_t>(y0.size()), options.band) {}

// For example, rtol 1e-3, atol 1e-6 and an unknown of -2 give the weight 2e-3 + 1e-6 = 0.002001.
void Computation::unknown_weights() {
  for (std::size_t j = 0; j < n_; ++j) w_[j] = rtol_[j] * std::fabs(unknown(j)) + atol_[j];
}

double Computation::norm(const std::vector<double>& v) const {
  return dae_norm(&neq_, v.data(), w_.data(), nullptr, nullptr);
}

// Counts the evaluations at the start and trial values only; those behind the difference quotients
// call detail::evaluate directly and are not in this count.
Evaluation Computation::residual_at(const std::vector<double>& y, const std::vector<double>& yp,
                                    std::vector<double>& g) {
  out_.residual_evaluations += 1;
  return detail::evaluate(problem_, t_, y, yp, g);
}

// The algebraic components: the columns of dG/dy' that are zero.
bool Computation::derive_mask() {
  // Each increment is taken from y'_j and its own weight, because the probe moves y' in every
  // column, whatever the unknowns turn out to be.
  std::vector<double> increments(n_);
  for (std::size_t j = 0; j < n_; ++j) {
    increments[j] = detail::increment_for(yp_[j], rtol_[j] * std::fabs(yp_[j]) + atol_[j]);
  }
  std::vector<bool> zero;
  const Evaluation e =
      detail::zero_yprime_columns(problem_, t_, y_, yp_, g_, increments, options_.band, zero);
  if (e != Evaluation::ok) return false;
  // Where no equation depends on y'_j, solving for it would give a zero column in M, so y_j
  // becomes the unknown and y'_j keeps its given value.
  on_y_ = zero;
  return true;
}

// May be called before a matrix exists: the diagnosis then gets a null pointer and reads neither
// the weights nor the mask. The values returned are the last accepted ones, not those of a
// rejected trial.
InitialValues Computation::fail(InitialFailure failure, const std::string& why,
                                std::int32_t zero_pivot_step) {
  out_.ok = false;
  out_.y = y_;
  out_.yprime = yp_;
  out_.max_residual = 0.0;
  for (double gi : g_) out_.max_residual = std::max(out_.max_residual, std::fabs(gi));
  if (options_.mode == InitialCondition::algebraic) out_.algebraic = on_y_;
  out_.diagnosis = detail::diagnose_initial(unfactored_ ? &*unfactored_ : nullptr, g_, w_, on_y_,
                                            failure, zero_pivot_step, mask_derived_);
  out_.message = "the consistent initial values (" + std::string(to_string(options_.mode)) +
                 " mode) could not be computed: " + why + " (after " +
                 detail::integer_text(out_.iterations) + " Newton iterations)\n" +
                 out_.diagnosis.text();
  return out_;
}

InitialValues Computation::succeed(double update_norm) {
  out_.ok = true;
  out_.y = y_;
  out_.yprime = yp_;
  out_.update_norm = update_norm;
  out_.max_residual = 0.0;
  for (double gi : g_) out_.max_residual = std::max(out_.max_residual, std::fabs(gi));
  if (options_.mode == InitialCondition::algebraic) out_.algebraic = on_y_;
  return out_;
}

InitialValues Computation::run() {
  // Done before the first residual call, so that a tolerance of the wrong length throws without
  // running the user's code.
  rtol_ = per_component(options_.rtol, n_, "rtol");
  atol_ = per_component(options_.atol, n_, "atol");

  const Evaluation first = residual_at(y_, yp_, g_);
  if (first == Evaluation::stop) {
    return fail(InitialFailure::stopped_by_residual,
                "the residual asked to stop at the values given");
  }
  if (first == Evaluation::cannot_evaluate) {
    return fail(InitialFailure::residual_failed,
                "the residual cannot be evaluated at the values given");
  }

  if (options_.mode == InitialCondition::derivative) {
    on_y_.assign(n_, true);
  } else if (!options_.algebraic.empty()) {
    on_y_ = options_.algebraic;
  } else {
    mask_derived_ = true;
    // Gives the mask its n entries before the probe, because fail() copies it into the result when
    // the probe cannot be evaluated.
    on_y_.assign(n_, false);
    if (!derive_mask()) {
      return fail(InitialFailure::residual_failed,
                  "the residual cannot be evaluated where dG/dy' is probed for its zero "
                  "columns (give the algebraic components)");
    }
  }

  std::vector<double> increments(n_), d(n_), trial_y, trial_yp, trial_g(n_), trial_d(n_);
  for (;;) {
    // Renewed once per iteration and then fixed through the line search, so that the norms of the
    // update and of the trial updates are measured in the same weights.
    unknown_weights();
    for (double wj : w_) {
      // Written as a negation so that NaN is caught too. With atol 0 an unknown of 0 has weight 0,
      // and its increment would also be 0, a zero divisor in the difference quotients.
      if (!(wj > 0.0)) {
        throw IllegalInput(fail_prefix("an error weight rtol_i |v_i| + atol_i is not positive"));
      }
    }
    for (std::size_t j = 0; j < n_; ++j) increments[j] = detail::increment_for(unknown(j), w_[j]);

    out_.jacobian_evaluations += 1;
    const Evaluation formed =
        detail::form_newton_matrix(problem_, t_, y_, yp_, g_, on_y_, increments, m_);
    if (formed == Evaluation::stop) {
      return fail(InitialFailure::stopped_by_residual,
                  "the residual asked to stop while the Newton matrix was formed");
    }
    if (formed == Evaluation::cannot_evaluate) {
      return fail(InitialFailure::residual_failed,
                  "the residual cannot be evaluated at the points of the difference quotients");
    }
    // The copy must precede factor(), which works in place.
    unfactored_ = m_;
    // A nonzero status is the 1-based elimination step with the zero pivot; the diagnosis turns it
    // into column status - 1.
    const std::int32_t zero_pivot = m_.factor();
    if (zero_pivot != 0) {
      return fail(InitialFailure::singular_matrix, "the Newton matrix is singular", zero_pivot);
    }

    // The solve overwrites its right-hand side, so it works on a copy and leaves g_ as the
    // residual at the current values.
    d = g_;
    m_.solve(d.data());
    const double update = norm(d);
    double scale = 0.0;
    {
      std::vector<double> values(n_);
      for (std::size_t j = 0; j < n_; ++j) values[j] = unknown(j);
      scale = norm(values);
    }
    // For a scale of 1e10 the rounding level is 100 * 2.2e-16 * 1e10, about 2.2e-4, and replaces
    // any smaller requested tolerance.
    const double tolerance = std::max(options_.tolerance, 100.0 * unit_roundoff * scale);
    // Tested before the iteration limit, so values that already satisfy the equations return
    // unchanged with 0 iterations, and the last permitted step is still judged with a fresh
    // matrix. A NaN update fails this comparison and reaches the next test.
    if (update <= tolerance) return succeed(update);
    if (!std::isfinite(update)) {
      return fail(InitialFailure::line_search_failed,
                  "the Newton update is not finite (a matrix close to singular)");
    }
    if (out_.iterations >= options_.max_iterations) {
      return fail(InitialFailure::not_converged,
                  "no convergence within max_iterations = " +
                      detail::integer_text(options_.max_iterations) +
                      " (last weighted update " + short_real(update) + ")");
    }

    double lambda = 1.0;
    double trial_update = 0.0;
    for (;;) {
      // Every trial starts again from the accepted values, because lambda is a fraction of the
      // whole update d and not of the previous trial.
      trial_y = y_;
      trial_yp = yp_;
      for (std::size_t j = 0; j < n_; ++j) {
        (on_y_[j] ? trial_y[j] : trial_yp[j]) -= lambda * d[j];
      }
      const Evaluation e = residual_at(trial_y, trial_yp, trial_g);
      if (e == Evaluation::stop) {
        return fail(InitialFailure::stopped_by_residual, "the residual asked to stop");
      }
      // Half is the cut used when the trial cannot be evaluated or the quadratic gives no finite
      // value.
      double next = 0.5 * lambda;
      if (e == Evaluation::ok) {
        trial_d = trial_g;
        m_.solve(trial_d.data());
        trial_update = norm(trial_d);
        // With update 2 and lambda 1 the trial passes at 1.9998 or less. A NaN norm does not pass.
        if (trial_update <= (1.0 - armijo_fraction * lambda) * update) break;
        // The minimum of the quadratic through ||d(0)||^2, its slope
        // -2 ||d||^2 and ||d(lambda)||^2.
        const double f0 = update * update;
        // With update 1, lambda 1 and a trial norm of 2 this is 1 / (4 - 1 + 2) = 0.2, which is
        // used as it is; a trial norm of 10 gives 1 / 101, which the clamp raises to 0.1.
        const double quadratic =
            lambda * lambda * f0 / (trial_update * trial_update - f0 + 2.0 * lambda * f0);
        if (std::isfinite(quadratic)) next = std::clamp(quadratic, 0.1 * lambda, 0.5 * lambda);
      }
      if (next < smallest_lambda) {
        // The last trial decides which failure is reported: one that could not be evaluated blames
        // the residual, one that was evaluated but did not decrease the norm blames the search.
        if (e != Evaluation::ok) {
          return fail(InitialFailure::residual_failed,
                      "the residual cannot be evaluated along the Newton update");
        }
        return fail(InitialFailure::line_search_failed,
                    "no step along the Newton update decreases its weighted norm " +
                        short_real(update));
      }
      lambda = next;
    }
    // All three are swapped together: trial_g is already G at the new values, so the next matrix
    // and update need no further evaluation there.
    y_.swap(trial_y);
    yp_.swap(trial_yp);
    g_.swap(trial_g);
    out_.iterations += 1;
    // This norm comes from the factors of the previous values, so success here saves forming
    // another matrix.
    if (trial_update <= tolerance) return succeed(trial_update);
  }
}

}  // namespace

const char* to_string(InitialCondition mode) {
  switch (mode) {
    case InitialCondition::given:
      return "given";
    case InitialCondition::algebraic:
      return "algebraic";
    case InitialCondition::derivative:
      return "derivative";
  }
  return "unknown";
}

// Malformed arguments throw IllegalInput, whereas a computation that fails numerically returns
// normally with ok false, a message and a diagnosis.
InitialValues consistent_initial_values(const Problem& problem, double t0,
                                        std::span<const double> y0,
                                        std::span<const double> yprime0,
                                        const InitialConditionOptions& options) {
  const std::size_t n = y0.size();
  if (n == 0 || yprime0.size() != n) {
    throw IllegalInput(fail_prefix("y0 has " + detail::integer_text(n) + " values and yprime0 " +
                                   detail::integer_text(yprime0.size()) +
                                   "; they need one each, at least one"));
  }
  if (options.mode != InitialCondition::algebraic && options.mode != InitialCondition::derivative) {
    throw IllegalInput(fail_prefix("mode must be algebraic or derivative"));
  }
  // An empty mask is allowed and means that run() derives it; in derivative mode the mask is not
  // read, so its length is not checked.
  if (options.mode == InitialCondition::algebraic && !options.algebraic.empty() &&
      options.algebraic.size() != n) {
    throw IllegalInput(fail_prefix("algebraic has " +
                                   detail::integer_text(options.algebraic.size()) +
                                   " values for " + detail::integer_text(n) + " equations"));
  }
  if (options.max_iterations < 1) {
    throw IllegalInput(fail_prefix("max_iterations = " +
                                   detail::integer_text(options.max_iterations) +
                                   ": must be at least 1"));
  }
  // The negated comparison also rejects NaN.
  if (!(options.tolerance > 0.0)) {
    throw IllegalInput(fail_prefix("tolerance = " + detail::real_text(options.tolerance) +
                                   ": must be positive"));
  }
  if (options.band) {
    // Compared in 64 bits with a signed type, so that a negative bandwidth is not converted to a
    // large unsigned one. For 4 equations each bandwidth may be 0 to 3.
    const auto neq = static_cast<std::int64_t>(n);
    if (options.band->lower < 0 || options.band->lower >= neq || options.band->upper < 0 ||
        options.band->upper >= neq) {
      throw IllegalInput(fail_prefix("band (" + detail::integer_text(options.band->lower) + ", " +
                                     detail::integer_text(options.band->upper) +
                                     "): each bandwidth must be 0 to NEQ - 1"));
    }
  }
  Computation computation(problem, t0, y0, yprime0, options);
  return computation.run();
}

}  // namespace dae
