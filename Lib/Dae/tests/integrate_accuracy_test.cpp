// Global accuracy of dae_integrate against exact solutions, for tolerances
// RTOL = ATOL from 1e-3 to 1e-9.  At every output point every component must
// satisfy |y - exact| <= 10 (RTOL |exact| + ATOL).
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "integrate_fixture.h"

namespace {

using dae_test::Problem;

// ---- The problems ------------------------------------------------------------

// Linear index-1 DAE: y1' = -y1 + y2, 0 = y2 - sin t.  With y1(0) = 1:
// y1 = (sin t - cos t)/2 + 1.5 exp(-t), y2 = sin t.
void index1_residual(const double* t, const double* y, const double* yp, double* delta,
                     int32_t*, double*, int32_t*) {
  delta[0] = yp[0] + y[0] - y[1];
  delta[1] = y[1] - std::sin(*t);
}

// Kaps' problem, stiff and nonlinear, with the closed-form solution
// y1 = exp(-2t), y2 = exp(-t) from y(0) = (1, 1):
//   y1' = -(1/eps + 2) y1 + y2^2 / eps,   y2' = y1 - y2 - y2^2.
constexpr double kaps_eps = 1.0e-6;

void kaps_residual(const double*, const double* y, const double* yp, double* delta,
                   int32_t*, double*, int32_t*) {
  // On the exact solution y1 = y2^2, so the two 1/eps terms cancel and yp1 + 2 y1 = 0 remains; off
  // it, any difference is multiplied by 1e6.
  delta[0] = yp[0] + (1.0 / kaps_eps + 2.0) * y[0] - y[1] * y[1] / kaps_eps;
  delta[1] = yp[1] - y[0] + y[1] + y[1] * y[1];
}

// Shared by neq, the setup and heat_case_exact, which has no other way to learn N; the three must
// agree.
constexpr int32_t heat_points = 30;

// One problem with everything the test needs to run it. The setup and exact members are plain
// function pointers, so a lambda given here cannot capture. A user Jacobian must fill the storage
// that banded selects.
struct AccuracyCase {
  const char* name;
  int32_t neq;
  dae_residual_fn residual;
  dae_jacobian_fn jacobian;
  int32_t user_jacobian;
  int32_t banded;
  void (*setup)(Problem&);
  double (*exact)(int32_t i, double t);
  std::vector<double> outputs;
};

double decay_slow_exact(int32_t, double t) { return std::exp(-t); }
// From t = 0.1 on this underflows to 0 (exp(-1000) is about 5e-435), so the bound there is 10 ATOL
// alone.
double decay_stiff_exact(int32_t, double t) { return std::exp(-1.0e4 * t); }
double index1_exact(int32_t i, double t) {
  return i == 0 ? (std::sin(t) - std::cos(t)) / 2.0 + 1.5 * std::exp(-t) : std::sin(t);
}
double kaps_exact(int32_t i, double t) { return i == 0 ? std::exp(-2.0 * t) : std::exp(-t); }
double heat_case_exact(int32_t i, double t) { return dae_test::heat_exact(heat_points, i, t); }

// With y(0) = 1 the equation y' = lambda y gives y'(0) = lambda, so the start is consistent.
void setup_decay(Problem& p, double lambda) {
  p.user_reals[0] = lambda;
  p.user_ints[0] = p.neq;
  p.y[0] = 1.0;
  p.yprime[0] = lambda;
}

// The heat problem appears four times, band or dense storage with differenced or user matrix, and
// all four must meet the same bound. The test takes its parameter range from the size of this
// array.
const AccuracyCase cases[] = {
    {"decay_lambda_minus_1", 1, dae_test::decay_residual, nullptr, 0, 0,
     [](Problem& p) { setup_decay(p, -1.0); }, decay_slow_exact,
     {0.1, 0.5, 1.0, 2.0, 3.0, 5.0, 7.5, 10.0}},
    {"decay_lambda_minus_1e4", 1, dae_test::decay_residual, nullptr, 0, 0,
     [](Problem& p) { setup_decay(p, -1.0e4); }, decay_stiff_exact,
     {1.0e-5, 5.0e-5, 1.0e-4, 2.0e-4, 5.0e-4, 1.0e-3, 1.0e-2, 0.1, 1.0}},
    {"index1_dae", 2, index1_residual, nullptr, 0, 0,
     [](Problem& p) {
       // Consistent at t = 0: y1' = -1 + 0 = -1, and y2' is the derivative of sin t, 1.
       p.y = {1.0, 0.0};
       p.yprime = {-1.0, 1.0};
     },
     index1_exact, {0.5, 1.0, 2.0, 3.0, 5.0, 7.0, 10.0}},
    {"kaps_stiff_nonlinear", 2, kaps_residual, nullptr, 0, 0,
     [](Problem& p) {
       // Here y1' = -(1/eps + 2) + 1/eps = -2 and y2' = 1 - 1 - 1 = -1.
       p.y = {1.0, 1.0};
       p.yprime = {-2.0, -1.0};
     },
     kaps_exact, {0.01, 0.1, 0.5, 1.0, 2.0, 3.0, 5.0}},
    {"heat_band_differences", heat_points, dae_test::heat_residual, nullptr, 0, 1,
     [](Problem& p) { dae_test::setup_heat(p, heat_points); }, heat_case_exact,
     {0.001, 0.01, 0.02, 0.05, 0.1, 0.2, 0.3}},
    {"heat_band_jacobian", heat_points, dae_test::heat_residual,
     dae_test::heat_band_jacobian, 1, 1,
     [](Problem& p) { dae_test::setup_heat(p, heat_points); }, heat_case_exact,
     {0.001, 0.01, 0.02, 0.05, 0.1, 0.2, 0.3}},
    {"heat_dense_differences", heat_points, dae_test::heat_residual, nullptr, 0, 0,
     [](Problem& p) { dae_test::setup_heat(p, heat_points); }, heat_case_exact,
     {0.001, 0.01, 0.02, 0.05, 0.1, 0.2, 0.3}},
    {"heat_dense_jacobian", heat_points, dae_test::heat_residual,
     dae_test::heat_dense_jacobian, 1, 0,
     [](Problem& p) { dae_test::setup_heat(p, heat_points); }, heat_case_exact,
     {0.001, 0.01, 0.02, 0.05, 0.1, 0.2, 0.3}},
};

const double tolerances[] = {1.0e-3, 1.0e-4, 1.0e-5, 1.0e-6, 1.0e-7, 1.0e-8, 1.0e-9};

class Accuracy : public ::testing::TestWithParam<std::tuple<int, double>> {};

// One Problem is carried through all the output times in order, each call going on from where the
// last one ended, so the errors checked are global and not those of single steps.
TEST_P(Accuracy, GlobalErrorWithinTenTimesTheTolerance) {
  const AccuracyCase& c = cases[std::get<0>(GetParam())];
  const double tol = std::get<1>(GetParam());
  Problem p(c.neq, c.residual, c.jacobian);
  c.setup(p);
  p.set_tolerances(tol, tol);
  p.info_at(DAE_INFO_USER_JACOBIAN) = c.user_jacobian;
  p.info_at(DAE_INFO_BANDED) = c.banded;
  // heat_band_jacobian is written for these bandwidths; they are set, with the options above,
  // before the workspace is sized.
  if (c.banded) p.ml = p.mu = 1;
  p.size_workspace();

  double worst = 0.0;
  double worst_t = 0.0;
  std::vector<double> exact(static_cast<std::size_t>(c.neq));
  for (const double tout : c.outputs) {
    ASSERT_EQ(p.call(tout), DAE_IDID_TOUT_REACHED) << "at TOUT = " << tout;
    // The exact solution is evaluated at tout, so T must equal it bit for bit; a mere closeness
    // would mix a time offset into the error.
    ASSERT_EQ(p.t, tout);
    for (int32_t i = 0; i < c.neq; ++i) exact[static_cast<std::size_t>(i)] = c.exact(i, tout);
    const double e = dae_test::scaled_error(p.y, exact, tol, tol);
    if (e > worst) {
      worst = e;
      worst_t = tout;
    }
  }
  // Recorded before the check, so the figures are reported for a failing case too.
  RecordProperty("worst_scaled_error", std::to_string(worst));
  RecordProperty("steps", p.iwork_at(DAE_IWORK_STEP_COUNT));
  // For example, at tolerance 1e-3 and an exact value of 0.5 the error may reach 10 (0.0005 +
  // 0.001) = 0.015.
  EXPECT_LE(worst, 10.0) << c.name << " at tolerance " << tol << ": worst |err|/(rtol|y|+atol) = "
                         << worst << " at t = " << worst_t;
}

// Runs every problem at every tolerance: 8 x 7 = 56 tests.
INSTANTIATE_TEST_SUITE_P(
    ExactSolutions, Accuracy,
    ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(cases))),
                       ::testing::ValuesIn(tolerances)),
    [](const ::testing::TestParamInfo<Accuracy::ParamType>& info) {
      // Rounded, since a logarithm that comes out just below 3 would be cut to 2 by the cast and
      // could give two tests the same name. The tolerance is spelled as an exponent because test
      // names allow no points or minus signs: kaps_stiff_nonlinear_tol_1e_minus_3.
      const int exponent =
          static_cast<int>(std::lround(-std::log10(std::get<1>(info.param))));
      return std::string(cases[std::get<0>(info.param)].name) + "_tol_1e_minus_" +
             std::to_string(exponent);
    });

}  // namespace
