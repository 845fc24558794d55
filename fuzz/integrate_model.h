// The residuals and Jacobians that the integrator fuzzer hands to
// dae_integrate: one family of small models
//
//   G(t, y, y') = A y' + B y + c + d t + e .* y.^3 + s .* sqrt(y)
//
// whose coefficients come from the fuzz bytes (ODEs, index-1 DAEs, singular
// systems, stiff and growing solutions, a square root that cannot be taken
// for y < 0), and a schedule of injected failures: IRES = -1, -2 or less,
// or positive at chosen evaluations, NaN or inf in the result, NaN from
// some t on, and Jacobians that are wrong, singular or NaN.
//
// The callbacks also check what the integrator promises them: IRES is 0 on
// entry to the residual, and the matrix area is zero on entry to the
// Jacobian.
#pragma once

#include <cstdint>

#include "byte_reader.h"

namespace fuzz {

inline constexpr int max_model_equations = 8;

struct Injection {
  std::uint32_t evaluation = 0;  // the counted evaluation it strikes, from 1
  std::uint8_t action = 0;
  std::uint8_t component = 0;
};

struct Model {
  // Read first by the callbacks: the callbacks receive the model through
  // user_reals, so the integrator carries it untouched.
  std::int32_t neq = 1;  // equations evaluated (at most max_model_equations)
  bool banded = false;   // the layout the Jacobian callback writes
  std::int32_t ml = 0, mu = 0;
  bool user_jacobian = false;  // INFO(5) = 1: the only case the Jacobian is called

  double a[max_model_equations][max_model_equations] = {};
  double b[max_model_equations][max_model_equations] = {};
  double c[max_model_equations] = {};
  double d[max_model_equations] = {};
  double cubic[max_model_equations] = {};
  double root[max_model_equations] = {};

  // Jacobian: 0 exact, 1 doubled, 2 left zero (singular), 3 NaN at one call.
  int jacobian_mode = 0;
  std::uint32_t jacobian_nan_call = 0;

  Injection injections[4];
  int injection_count = 0;
  std::uint32_t period = 0;  // every period-th evaluation gets period_action
  std::uint8_t period_action = 0;
  bool nan_from_t_on = false;  // NaN in nan_component (8: all) once t >= nan_from_t
  double nan_from_t = 0.0;
  std::uint8_t nan_component = 0;
  double fail_above = 0.0;  // IRES = -1 while |y(1)| > fail_above (0: never)

  // Counters of one run; the run is bounded so that every input is quick.
  std::uint32_t evaluations = 0;
  std::uint32_t jacobian_calls = 0;
  std::uint32_t evaluation_limit = 20000;
};

// Reads a model of neq equations (at most max_model_equations); for a banded
// problem the coefficients outside the band are cleared when the bytes ask
// for an exactly banded model.
void read_model(ByteReader& in, Model& model, std::int32_t neq, bool banded,
                std::int32_t ml, std::int32_t mu);

// y' that makes G = 0 at (t, y) for the rows of A that are the identity's.
void consistent_yprime(const Model& model, double t, const double* y, double* yprime);

// The callbacks, with the Model passed as user_reals.
extern "C" void model_residual(const double* t, const double* y, const double* yprime,
                               double* delta, std::int32_t* ires, double* user_reals,
                               std::int32_t* user_ints);
extern "C" void model_jacobian(const double* t, const double* y, const double* yprime,
                               double* pd, const double* cj, double* user_reals,
                               std::int32_t* user_ints);

}  // namespace fuzz
