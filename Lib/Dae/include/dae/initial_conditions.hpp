// Consistent initial values of a DAE G(t, y, y') = 0, computed before the
// integration starts.
//
//   dae::InitialValues v = dae::consistent_initial_values(
//       pendulum, 0.0, y0, yp0, {.mode = dae::InitialCondition::algebraic,
//                                .algebraic = {false, false, false, false, true}});
//   if (v.ok) dae::Integrator integ(pendulum, 0.0, v.y, v.yprime, options);
//   else std::cerr << v.message;
//
// Two computations, each a damped Newton iteration with a line search on
// G(t0, y, y') = 0 at the fixed point t0:
//   - algebraic: the differential components of y are given; the algebraic
//     components of y and the derivatives of the differential components
//     are computed (the derivatives of the algebraic components stay as
//     given: G does not depend on them);
//   - derivative: y' is given; y is computed (with y' = 0, a steady state).
// The one-step repair of y' alone is Options::compute_initial_yprime.
//
// Which components are algebraic is said by InitialConditionOptions::
// algebraic, or derived from the columns of dG/dy' that are exactly zero at
// (t0, y0, y'0).  The Newton matrix is formed from the problem's Jacobian
// (dG/dy and dG/dy' taken from two evaluations, at jac_coef = 0 and at a
// large power of two) or by differences of the residual; dense or banded.
//
// The iteration has converged when the weighted root-mean-square norm of
// the Newton update that G at the new values would give is at most
// `tolerance`, with the error weights of the integrator: rtol_i |y_i| +
// atol_i for an unknown y_i, and rtol_i |y'_i| + atol_i for an unknown y'_i.
//
// Unlike the integrator itself this routine allocates its storage.  The
// callables' exceptions propagate unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dae/integrator.hpp"

namespace dae {

// InitialCondition (given, algebraic, derivative) is in dae/integrator.hpp,
// for Options::initial_condition.

// The name of the mode: "given", "algebraic", "derivative".
const char* to_string(InitialCondition mode);

struct InitialConditionOptions {
  InitialCondition mode = InitialCondition::algebraic;
  // The error weights of the convergence test, as for the integration.
  Tolerance rtol = 1e-6;
  Tolerance atol = 1e-6;
  // Banded Jacobian (the band of dG/dy + c dG/dy'); default dense.
  std::optional<Band> band = std::nullopt;
  // algebraic[i]: y_i is an algebraic component (G does not depend on
  // y'_i).  Empty: derived from the zero columns of dG/dy' at (t0, y0, y'0).
  // Read in the algebraic mode only.
  std::vector<bool> algebraic = {};
  // Newton iterations (each with a new Newton matrix) before giving up.
  std::int32_t max_iterations = 20;
  // Weighted norm of the last update below which the values are accepted.
  double tolerance = 1e-5;
};

// Why the computation failed.
enum class InitialFailure : std::int32_t {
  none = 0,
  // The Newton matrix has an exactly zero pivot: some unknown is not
  // determined by the equations (InitialDiagnosis::undetermined).
  singular_matrix = 1,
  // max_iterations iterations without convergence.
  not_converged = 2,
  // No step along the Newton direction decreased the weighted update.
  line_search_failed = 3,
  // The residual could not be evaluated at the given values or in the
  // differences (ResidualStatus::reduce_step).
  residual_failed = 4,
  // The residual asked to stop (ResidualStatus::stop).
  stopped_by_residual = 5,
};

// What went wrong, for the values the iteration ended with.
struct InitialDiagnosis {
  InitialFailure failure = InitialFailure::none;
  // The equations least satisfied, largest first, at most five: |G_i|
  // divided by the change of G_i when every unknown moves by its weight
  // (infinite for an equation that depends on no unknown).
  std::vector<Blame> equations;
  // Unknowns (0-based component index) that the equations do not
  // determine: a zero pivot of the Newton matrix, a column of it that is
  // zero, or a pivot below 1e-10 once rows and columns are scaled.
  std::vector<std::int32_t> undetermined;
  // Whether undetermined[k] is y'_i (true) or y_i.
  std::vector<bool> undetermined_is_derivative;
  // The mask was derived (no InitialConditionOptions::algebraic given).
  bool mask_derived = false;

  // The diagnosis as lines of text, each ended by '\n'.
  std::string text() const;
};

struct InitialValues {
  bool ok = false;
  // The consistent values when ok; otherwise those the iteration ended with.
  std::vector<double> y;
  std::vector<double> yprime;
  // The mask used in the algebraic mode (given or derived); empty in the
  // derivative mode.
  std::vector<bool> algebraic;
  std::int32_t iterations = 0;  // Newton iterations taken
  std::int64_t residual_evaluations = 0;  // not those of differences
  std::int64_t jacobian_evaluations = 0;  // Newton matrices formed
  // Weighted norm of the Newton update at the values returned: the
  // convergence measure (0 when the values given were consistent exactly).
  double update_norm = 0.0;
  // Largest |G_i(t0, y, y')| at the values returned.
  double max_residual = 0.0;
  // Empty when ok; otherwise the failure in words, diagnosis included.
  std::string message;
  InitialDiagnosis diagnosis;
};

// Throws IllegalInput for inputs that describe no problem (lengths, a mask
// of the wrong length, tolerances that give a weight <= 0, a band out of
// range, max_iterations < 1, mode `given`).
InitialValues consistent_initial_values(const Problem& problem, double t0,
                                        std::span<const double> y0,
                                        std::span<const double> yprime0,
                                        const InitialConditionOptions& options = {});

}  // namespace dae
