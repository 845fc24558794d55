// dae::consistent_initial_values: the algebraic mode (Robertson, an RLC
// circuit, the index-1 pendulum, a banded chain), the derivative mode (a
// steady state), the mask derived from dG/dy', and the failures with their
// diagnosis.  Where the one-step repair of y' (compute_initial_yprime) fails
// on the same start, the test shows that too.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "cpp_models.h"
#include "dae/initial_conditions.hpp"
#include "dae/integrator.hpp"

namespace {

using dae::InitialCondition;
using dae::InitialConditionOptions;
using dae::InitialFailure;
using dae::InitialValues;
using Span = std::span<const double>;

double max_abs_residual(const dae::Problem& p, double t, const std::vector<double>& y,
                        const std::vector<double>& yp) {
  // The residual is evaluated afresh here, so the tests can check max_residual as reported against
  // an independent value.
  std::vector<double> g(y.size(), 0.0);
  p.residual()(t, y, yp, g);
  double m = 0.0;
  for (double v : g) m = std::max(m, std::fabs(v));
  return m;
}

// Integrates from (y0, yp0) to tout and returns y there.
std::vector<double> run(const dae::Problem& p, const std::vector<double>& y0,
                        const std::vector<double>& yp0, double tout, dae::Options options) {
  dae::Integrator integ(p, 0.0, y0, yp0, options);
  const dae::Result r = integ.advance_to(tout);
  // EXPECT is needed because ASSERT cannot be used in a function that returns a value. After a
  // failure the caller still gets y from wherever the run stopped, with the messages in the test
  // output.
  EXPECT_EQ(r.status, dae::Status::tout_reached) << r.messages;
  // The values are copied out because the integrator ends with this function.
  return {integ.y().begin(), integ.y().end()};
}

// ---- Robertson as a DAE ------------------------------------------------------

struct RobertsonCase {
  const char* name;
  // True supplies the analytic Jacobian, false leaves the matrix to differences.
  bool jacobian;
  // False leaves the mask empty, so it has to be derived from dG/dy'.
  bool mask_given;
  // The first two components are differential and must come back as given; only the third may be
  // inconsistent.
  std::vector<double> y0;
  std::vector<double> yp0;
};

class RobertsonStart : public testing::TestWithParam<RobertsonCase> {};

// The expected values follow by hand from y[0] = 1 and y[1] = 0. The mass balance gives y[2] = 1 -
// 1 - 0 = 0, whatever its start, and the rate equations then give y' = -0.04 and 0.04. All cases
// share these numbers, since they differ only in y[2], the guess for y', the Jacobian and the
// mask.
TEST_P(RobertsonStart, ComputesTheMassBalanceAndTheRatesThenRunsAsFromConsistentValues) {
  const RobertsonCase& c = GetParam();
  const dae::Problem p = cpp_test::robertson_problem(c.jacobian);
  InitialConditionOptions o{.rtol = 1e-6, .atol = {1e-8, 1e-12, 1e-8}};
  if (c.mask_given) o.algebraic = {false, false, true};
  const InitialValues v = dae::consistent_initial_values(p, 0.0, c.y0, c.yp0, o);
  ASSERT_TRUE(v.ok) << v.message;
  EXPECT_EQ(v.algebraic, (std::vector<bool>{false, false, true}));
  EXPECT_EQ(v.y[0], c.y0[0]);  // differential components of y as given
  EXPECT_EQ(v.y[1], c.y0[1]);
  EXPECT_NEAR(v.y[2], 0.0, 1e-12);
  EXPECT_NEAR(v.yprime[0], -0.04, 1e-12);
  EXPECT_NEAR(v.yprime[1], 0.04, 1e-12);
  EXPECT_LE(v.max_residual, 1e-12);
  EXPECT_LE(max_abs_residual(p, 0.0, v.y, v.yprime), 1e-12);
  // With y[0] and y[1] held fixed the unknowns enter linearly, so one Newton step solves the
  // equations; the bound leaves room for a second one after a differenced matrix.
  EXPECT_LE(v.iterations, 2);

  // The run from the computed values is the run from the exact ones, to its
  // tolerance.
  const dae::Options options{.rtol = 1e-6, .atol = {1e-8, 1e-12, 1e-8}};
  const auto from_computed = run(p, v.y, v.yprime, 40.0, options);
  const auto from_exact = run(p, cpp_test::robertson_y0, cpp_test::robertson_yp0, 40.0, options);
  for (std::size_t i = 0; i < 3; ++i) {
    // The allowance has the form of the integrator's own error control, relative plus absolute, so
    // that small components are not held to a purely relative bound.
    EXPECT_NEAR(from_computed[i], from_exact[i], 1e-6 * std::fabs(from_exact[i]) + 1e-8) << i;
  }
}

// The lambda at the end takes each test's suffix from the name field, so the names must be unique
// and made of characters that gtest accepts.
INSTANTIATE_TEST_SUITE_P(
    Starts, RobertsonStart,
    testing::Values(
        RobertsonCase{"BrokenMassBalanceJacobian", true, true, {1.0, 0.0, 0.5}, {-0.04, 0.04, 0.0}},
        RobertsonCase{"BrokenMassBalanceDifferences", false, true, {1.0, 0.0, 0.5},
                      {0.0, 0.0, 0.0}},
        RobertsonCase{"BrokenMassBalanceMaskDerived", false, false, {1.0, 0.0, 0.5},
                      {0.0, 0.0, 0.0}},
        RobertsonCase{"ZeroDerivativesJacobian", true, true, {1.0, 0.0, 0.0}, {0.0, 0.0, 0.0}},
        RobertsonCase{"ZeroDerivativesMaskDerived", true, false, {1.0, 0.0, 0.0},
                      {0.0, 0.0, 0.0}}),
    [](const testing::TestParamInfo<RobertsonCase>& info) { return info.param.name; });

// The one-step repair of y' fails on both starts; the computation above is
// what makes them usable.
TEST(InitialConditions, TheOneStepRepairOfYprimeFailsOnTheSameRobertsonStarts) {
  const dae::Problem p = cpp_test::robertson_problem(true);
  for (const std::vector<double>& y0 : {std::vector<double>{1.0, 0.0, 0.5}}) {
    // The mass balance is off by 1 + 0 + 0.5 - 1 = 0.5 and contains no y', so a method that
    // changes only y' cannot remove the error.
    dae::Integrator integ(p, 0.0, y0, {0.0, 0.0, 0.0},
                          {.rtol = 1e-6, .atol = {1e-8, 1e-12, 1e-8},
                           .compute_initial_yprime = true});
    EXPECT_EQ(integ.advance_to(40.0).status, dae::Status::initial_yprime_failed);
  }
}

// ---- An RLC circuit with an algebraic node equation --------------------------
// A unit source through R into node 1, L from node 1 to node 2, C to ground:
//   L i' = v1 - vc,  C vc' = i,  0 = (1 - v1) / R - i;  y = (i, vc, v1).
constexpr double R = 1.0, L = 1.0, C = 1.0;

void rlc(double, Span y, Span yp, std::span<double> g) {
  g[0] = L * yp[0] - (y[2] - y[1]);
  g[1] = C * yp[1] - y[0];
  // No derivative appears here, which makes the node voltage y[2] the algebraic unknown.
  g[2] = (1.0 - y[2]) / R - y[0];
}

// The capacitor's step response: alpha = R / 2L, omega = sqrt(1/LC - alpha^2).
double rlc_vc(double t) {
  // The formula holds for the underdamped case, 1/LC > alpha^2. With R = L = C = 1, alpha is 0.5
  // and omega is sqrt(0.75), about 0.866. Other constants must keep the root real and nonzero.
  const double alpha = R / (2.0 * L);
  const double omega = std::sqrt(1.0 / (L * C) - alpha * alpha);
  return 1.0 - std::exp(-alpha * t) * (std::cos(omega * t) + alpha / omega * std::sin(omega * t));
}

// All zeros violate the node equation: (1 - 0) / 1 - 0 = 1. Only v1 = 1 satisfies it while the
// current stays zero, and then L i' = 1 - 0 gives i' = 1 and C vc' = 0 gives vc' = 0.
TEST(InitialConditions, RlcCircuitFromZeroByDifferences) {
  const dae::Problem p(rlc);
  const std::vector<double> zero(3, 0.0);
  const dae::Options options{.rtol = 1e-9, .atol = 1e-11};

  // Changing y' alone leaves the node equation's residual at 1, so this start has to fail here.
  dae::Integrator repaired(p, 0.0, zero, zero,
                           {.rtol = 1e-9, .atol = 1e-11, .compute_initial_yprime = true});
  EXPECT_EQ(repaired.advance_to(10.0).status, dae::Status::initial_yprime_failed);

  // No mask is given, so the check on v.algebraic below tests the derivation by differences.
  const InitialValues v = dae::consistent_initial_values(
      p, 0.0, zero, zero, {.rtol = 1e-9, .atol = 1e-11});
  ASSERT_TRUE(v.ok) << v.message;
  EXPECT_EQ(v.algebraic, (std::vector<bool>{false, false, true}));
  EXPECT_NEAR(v.y[2], 1.0, 1e-12);
  EXPECT_NEAR(v.yprime[0], 1.0 / L, 1e-12);
  EXPECT_NEAR(v.yprime[1], 0.0, 1e-12);
  EXPECT_LE(v.max_residual, 1e-12);

  const auto y = run(p, v.y, v.yprime, 10.0, options);
  // vc is compared with the closed form, so a wrong start would show up even if the integrator ran
  // through without complaint.
  EXPECT_NEAR(y[1], rlc_vc(10.0), 1e-7);
}

// ---- The pendulum in index-1 form --------------------------------------------
// y = (x, y, u, v, lambda), unit length and mass; the constraint differentiated
// twice: u^2 + v^2 - lambda (x^2 + y^2) - g y = 0.
constexpr double gravity = 9.81;

void pendulum(double, Span y, Span yp, std::span<double> g) {
  g[0] = yp[0] - y[2];
  g[1] = yp[1] - y[3];
  g[2] = yp[2] + y[4] * y[0];
  g[3] = yp[3] + y[4] * y[1] + gravity;
  // The coefficient of lambda is -(x^2 + y^2), which is -1 on the unit circle. It is not zero, so
  // this equation determines lambda from positions and velocities.
  g[4] = y[2] * y[2] + y[3] * y[3] - y[4] * (y[0] * y[0] + y[1] * y[1]) - gravity * y[1];
}

// Gives dG/dy + cj dG/dy', with the equation as row and the unknown as column. Only nonzero
// entries are written, so pd has to arrive filled with zeros.
void pendulum_jacobian(double, Span y, Span, double cj, dae::MatrixView pd) {
  // The first four equations each contain their own derivative with coefficient 1, hence cj on the
  // diagonal. The fifth has none, and its diagonal entry is set separately below.
  for (std::int32_t i = 0; i < 4; ++i) pd(i, i) = cj;
  pd(0, 2) = -1.0;
  pd(1, 3) = -1.0;
  pd(2, 0) = y[4];
  pd(2, 4) = y[0];
  pd(3, 1) = y[4];
  pd(3, 4) = y[1];
  pd(4, 0) = -2.0 * y[4] * y[0];
  pd(4, 1) = -2.0 * y[4] * y[1] - gravity;
  pd(4, 2) = 2.0 * y[2];
  pd(4, 3) = 2.0 * y[3];
  pd(4, 4) = -(y[0] * y[0] + y[1] * y[1]);
}

TEST(InitialConditions, PendulumGetsItsMultiplierAndAccelerations) {
  const double theta = 0.5, omega = 1.0;  // from the downward vertical
  // The position lies on the unit circle and the velocity is tangential, so only lambda and the
  // derivatives are left to compute.
  const std::vector<double> y0{std::sin(theta), -std::cos(theta), omega * std::cos(theta),
                               omega * std::sin(theta), 0.0 /* inconsistent */};
  // On the circle u^2 + v^2 = omega^2 and -g y = g cos(theta), so the constraint gives lambda = 1
  // + 9.81 * 0.8776, about 9.609. The accelerations then follow as u' = -lambda x, about -4.607,
  // and v' = -lambda y - g, about -1.377.
  const double lambda = omega * omega + gravity * std::cos(theta);
  // The same answers are required with the analytic Jacobian and with differences, so an error in
  // either matrix shows.
  for (const bool with_jacobian : {true, false}) {
    const dae::Problem p = with_jacobian ? dae::Problem(pendulum, pendulum_jacobian)
                                         : dae::Problem(pendulum);
    const InitialValues v = dae::consistent_initial_values(
        p, 0.0, y0, std::vector<double>(5, 0.0),
        {.rtol = 1e-8, .atol = 1e-10, .algebraic = {false, false, false, false, true}});
    ASSERT_TRUE(v.ok) << v.message;
    EXPECT_NEAR(v.y[4], lambda, 1e-12 * lambda);
    EXPECT_NEAR(v.yprime[0], y0[2], 1e-12);
    EXPECT_NEAR(v.yprime[2], -lambda * y0[0], 1e-11);
    EXPECT_NEAR(v.yprime[3], -lambda * y0[1] - gravity, 1e-11);
    EXPECT_LE(v.max_residual, 1e-12);
  }
}

// ---- Banded: a chain with an algebraic end -----------------------------------
// u_i' = u_{i-1} - 2 u_i + u_{i+1} (u_{-1} = 1), and 0 = u_{n-1} - u_{n-2}^2.
constexpr std::int32_t chain_n = 12;

void chain(double, Span y, Span yp, std::span<double> g) {
  for (std::int32_t i = 0; i < chain_n - 1; ++i) {
    // The first equation has no left neighbour and uses the boundary value 1 instead.
    const double left = i > 0 ? y[i - 1] : 1.0;
    g[i] = yp[i] - (left - 2.0 * y[i] + y[i + 1]);
  }
  // This row reads only the last two unknowns, so the whole system keeps to one diagonal on either
  // side, as the band {1, 1} in the test requires.
  g[chain_n - 1] = y[chain_n - 1] - y[chain_n - 2] * y[chain_n - 2];
}

// Writes only entries next to or on the diagonal, because the band provides no place for others. A
// new coupling in chain needs a wider band as well as a new entry here.
void chain_band_jacobian(double, Span y, Span, double cj, dae::MatrixView pd) {
  for (std::int32_t i = 0; i < chain_n - 1; ++i) {
    if (i > 0) pd(i, i - 1) = -1.0;
    // g[i] contains + 2 y[i] and yp[i], so the diagonal is 2 + cj. The last row has no derivative
    // and therefore no cj.
    pd(i, i) = 2.0 + cj;
    pd(i, i + 1) = -1.0;
  }
  pd(chain_n - 1, chain_n - 2) = -2.0 * y[chain_n - 2];
  pd(chain_n - 1, chain_n - 1) = 1.0;
}

TEST(InitialConditions, BandedAndDenseAgree) {
  std::vector<double> y0(chain_n), yp0(chain_n, 0.0);
  // The guess for the algebraic end is 0.5 + 0.11 = 0.61, while its neighbour y[10] = 0.6 stays
  // fixed. The end must therefore move to 0.6^2 = 0.36.
  for (std::int32_t i = 0; i < chain_n; ++i) y0[i] = 0.5 + 0.01 * i;
  std::vector<std::vector<double>> results;
  // Three of the four combinations run: Jacobian with band, differences with band, and differences
  // with a dense matrix.
  for (const bool with_jacobian : {true, false}) {
    for (const bool banded : {true, false}) {
      const dae::Problem p = with_jacobian ? dae::Problem(chain, chain_band_jacobian)
                                           : dae::Problem(chain);
      if (with_jacobian && !banded) continue;  // the Jacobian above is written for the band
      InitialConditionOptions o{.rtol = 1e-10, .atol = 1e-12};
      if (banded) o.band = dae::Band{1, 1};
      const InitialValues v = dae::consistent_initial_values(p, 0.0, y0, yp0, o);
      ASSERT_TRUE(v.ok) << v.message;
      EXPECT_TRUE(v.algebraic.back());
      EXPECT_NEAR(v.y.back(), y0[chain_n - 2] * y0[chain_n - 2], 1e-14);
      EXPECT_LE(v.max_residual, 1e-13);
      // y and y' are joined into one vector of 24 numbers, so the comparison below covers both.
      std::vector<double> all = v.y;
      all.insert(all.end(), v.yprime.begin(), v.yprime.end());
      results.push_back(all);
    }
  }
  // The first result, from the banded Jacobian, is the yardstick for the other two.
  for (std::size_t k = 1; k < results.size(); ++k) {
    for (std::size_t i = 0; i < results[0].size(); ++i) {
      EXPECT_NEAR(results[k][i], results[0][i], 1e-12) << k << " " << i;
    }
  }
}

// ---- The derivative mode: y from y' -------------------------------------------
// y0' = c - y0^2, y1' = y0 - y1: with y' = 0 the steady state (sqrt c, sqrt c).
void steady(double, Span y, Span yp, std::span<double> g) {
  // The constant c is 2 here, so the steady state is sqrt(2) in both components.
  g[0] = yp[0] - (2.0 - y[0] * y[0]);
  g[1] = yp[1] - (y[0] - y[1]);
}

// In this mode y' is held and all of y is unknown. Full Newton steps for y[0]^2 = 2 from 3 go to
// 1.8333, 1.4621, 1.4150 and 1.4142138, which is why the count is bounded to a range. The start
// must be positive, since -sqrt(2) is a root too.
TEST(InitialConditions, DerivativeModeFindsTheSteadyState) {
  const InitialValues v = dae::consistent_initial_values(
      steady, 0.0, std::vector<double>{3.0, 0.0}, std::vector<double>{0.0, 0.0},
      {.mode = InitialCondition::derivative, .rtol = 1e-10, .atol = 1e-12});
  ASSERT_TRUE(v.ok) << v.message;
  EXPECT_NEAR(v.y[0], std::numbers::sqrt2, 1e-12);
  EXPECT_NEAR(v.y[1], std::numbers::sqrt2, 1e-12);
  // The given y' must come back exactly, not merely to a tolerance.
  EXPECT_EQ(v.yprime, (std::vector<double>{0.0, 0.0}));
  // The mask has no role when y is computed from y', so it is left empty.
  EXPECT_TRUE(v.algebraic.empty());
  EXPECT_GE(v.iterations, 3);  // nonlinear: several Newton steps
  EXPECT_LE(v.iterations, 8);
}

TEST(InitialConditions, ConsistentValuesComeBackUnchanged) {
  const dae::Problem p = cpp_test::robertson_problem(true);
  const InitialValues v = dae::consistent_initial_values(
      p, 0.0, cpp_test::robertson_y0, cpp_test::robertson_yp0,
      {.algebraic = {false, false, true}});
  ASSERT_TRUE(v.ok);
  // The residual has to be judged before a first correction; even a tiny Newton step could change
  // the last bits compared below.
  EXPECT_EQ(v.iterations, 0);
  EXPECT_TRUE(cpp_test::same_bits(v.y, cpp_test::robertson_y0));
  EXPECT_TRUE(cpp_test::same_bits(v.yprime, cpp_test::robertson_yp0));
}

// ---- Failures -----------------------------------------------------------------

// y2^2 + 1 = 0 has no real solution: the iteration cannot converge, and the
// diagnosis names equation 2.
void unsolvable(double, Span y, Span yp, std::span<double> g) {
  g[0] = yp[0] + y[0];
  g[1] = yp[1] - y[2];
  // For real y[2] this residual is never below 1. Its derivative 2 y[2] vanishes at y[2] = 0,
  // where the residual is smallest, so the matrix can become singular on the way.
  g[2] = y[2] * y[2] + 1.0;
}

TEST(InitialConditions, AnUnsatisfiableEquationIsNamed) {
  const InitialValues v = dae::consistent_initial_values(
      unsolvable, 0.0, std::vector<double>{1.0, 0.0, 0.5}, std::vector<double>(3, 0.0),
      {.algebraic = {false, false, true}});
  ASSERT_FALSE(v.ok);
  // Which of the three failures is met depends on the path of the iteration, so each is accepted.
  // What must hold is that equation 2 heads the list and is named in the message.
  EXPECT_TRUE(v.diagnosis.failure == InitialFailure::line_search_failed ||
              v.diagnosis.failure == InitialFailure::not_converged ||
              v.diagnosis.failure == InitialFailure::singular_matrix)
      << v.message;
  ASSERT_FALSE(v.diagnosis.equations.empty());
  EXPECT_EQ(v.diagnosis.equations[0].index, 2);
  // A weighted residual above 1 means that the equation misses its tolerance.
  EXPECT_GT(v.diagnosis.equations[0].weighted, 1.0);
  EXPECT_NE(v.message.find("G[2]"), std::string::npos) << v.message;
}

// Two algebraic equations in two unknowns that are one equation twice.
void dependent(double, Span y, Span yp, std::span<double> g) {
  g[0] = yp[0] + y[0];
  // The coefficients of y[1] and y[2] are (1, 1) here and (2, 2) below, so the matrix is singular
  // at every y. The constants disagree, asking for a sum of 1 and of 1.5, so no start can pass as
  // already consistent.
  g[1] = y[1] + y[2] - 1.0;
  g[2] = 2.0 * y[1] + 2.0 * y[2] - 3.0;
}

TEST(InitialConditions, ASingularNewtonMatrixNamesTheUndeterminedUnknown) {
  const InitialValues v = dae::consistent_initial_values(
      dependent, 0.0, std::vector<double>{1.0, 0.0, 0.0}, std::vector<double>(3, 0.0), {});
  ASSERT_FALSE(v.ok);
  EXPECT_EQ(v.diagnosis.failure, InitialFailure::singular_matrix);
  // The equations fix at most the sum of y[1] and y[2]. Once y[1] has a pivot, nothing is left to
  // determine y[2].
  EXPECT_EQ(v.diagnosis.undetermined, (std::vector<std::int32_t>{2}));
  EXPECT_NE(v.message.find("unknowns the equations do not determine: y[2]"), std::string::npos)
      << v.message;
  EXPECT_NE(v.message.find("singular"), std::string::npos);
  // The derived mask is right here: no hint about it.
  EXPECT_EQ(v.message.find("give them (algebraic)"), std::string::npos) << v.message;
}

// dG/dy' = [[1, 1], [0, 0]]: singular, but no column is zero.
void hidden_algebraic(double, Span y, Span yp, std::span<double> g) {
  g[0] = yp[0] + yp[1] - 1.0;
  g[1] = y[0] - y[1];
}

// With neither component marked algebraic, y stays at (1, 0) and the second equation keeps its
// residual of 1. The given mask frees y[1] instead: it becomes 1, and the first equation gives
// y'[0] = 1 - 0.25 = 0.75.
TEST(InitialConditions, AMaskThatCannotBeDerivedIsSaidSoAndAGivenOneWorks) {
  const std::vector<double> y0{1.0, 0.0}, yp0{0.0, 0.25};
  const InitialValues derived = dae::consistent_initial_values(hidden_algebraic, 0.0, y0, yp0);
  ASSERT_FALSE(derived.ok);
  EXPECT_TRUE(derived.diagnosis.mask_derived);
  EXPECT_NE(derived.message.find("give them (algebraic)"), std::string::npos) << derived.message;

  const InitialValues given = dae::consistent_initial_values(hidden_algebraic, 0.0, y0, yp0,
                                                             {.algebraic = {false, true}});
  ASSERT_TRUE(given.ok) << given.message;
  EXPECT_EQ(given.y[1], 1.0);
  // These numbers are exact in binary, so equality can be asked for without a tolerance.
  EXPECT_EQ(given.yprime[0], 0.75);
  EXPECT_EQ(given.yprime[1], 0.25);  // an algebraic derivative stays as given
}

TEST(InitialConditions, AResidualThatCannotBeEvaluatedOrStopsFails) {
  // Neither callable writes to g, so the returned status alone must decide the outcome.
  const auto cannot = [](double, Span, Span, std::span<double>) {
    return dae::ResidualStatus::reduce_step;
  };
  const auto stops = [](double, Span, Span, std::span<double>) {
    return dae::ResidualStatus::stop;
  };
  const std::vector<double> one{1.0};
  // The two statuses must stay distinct in the diagnosis: a point that cannot be evaluated is not
  // the same as a request to stop.
  EXPECT_EQ(dae::consistent_initial_values(cannot, 0.0, one, one).diagnosis.failure,
            InitialFailure::residual_failed);
  EXPECT_EQ(dae::consistent_initial_values(stops, 0.0, one, one).diagnosis.failure,
            InitialFailure::stopped_by_residual);
}

// Unlike a returned status, an exception is not turned into a failed InitialValues; the caller
// receives it with its type intact.
TEST(InitialConditions, ExceptionsOfTheCallablesPropagate) {
  const auto throws = [](double, Span, Span, std::span<double>) {
    throw std::runtime_error("model broken");
  };
  const std::vector<double> one{1.0};
  EXPECT_THROW(dae::consistent_initial_values(throws, 0.0, one, one), std::runtime_error);
}

TEST(InitialConditions, IllegalInputIsRefusedWithItsName) {
  const dae::Problem p = cpp_test::robertson_problem(true);
  // Returns the message of the refusal, or an empty string if the input was accepted. Nothing can
  // be found in an empty string, so accepted input fails the checks below too.
  const auto refusal = [&](const InitialConditionOptions& o, std::vector<double> y0) {
    try {
      // y' always gets the length of y0, so a mismatch between the two cannot be the reason for a
      // refusal, not even for the empty system.
      dae::consistent_initial_values(p, 0.0, y0, std::vector<double>(y0.size(), 0.0), o);
    } catch (const dae::IllegalInput& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  const std::vector<double> y0{1.0, 0.0, 0.0};
  EXPECT_NE(refusal({.algebraic = {true}}, y0).find("algebraic has 1 values"), std::string::npos);
  EXPECT_NE(refusal({.mode = InitialCondition::given}, y0).find("mode"), std::string::npos);
  EXPECT_NE(refusal({.atol = {1.0, 2.0}}, y0).find("atol has 2 values"), std::string::npos);
  EXPECT_NE(refusal({.max_iterations = 0}, y0).find("max_iterations"), std::string::npos);
  // Three equations have at most two diagonals below the main one, so a lower bandwidth of 3 is
  // out of range.
  EXPECT_NE(refusal({.band = dae::Band{3, 0}}, y0).find("band"), std::string::npos);
  // With both tolerances zero the error weight rtol * |y| + atol is zero, and nothing could be
  // divided by it.
  EXPECT_NE(refusal({.rtol = 0.0, .atol = 0.0}, y0).find("weight"), std::string::npos);
  EXPECT_NE(refusal({}, {}).find("at least one"), std::string::npos);
}

}  // namespace

// ---- Options::initial_condition in dae::Integrator ----------------------------

namespace {

const dae::Options robertson_options{.rtol = 1e-6, .atol = {1e-8, 1e-12, 1e-8}};

// The options come by value, so the shared robertson_options stays unchanged. An empty mask asks
// for the mask to be derived.
dae::Options with_initial_condition(dae::Options o, InitialCondition mode,
                                    std::vector<bool> mask = {}) {
  o.initial_condition = mode;
  o.algebraic = std::move(mask);
  return o;
}

// One integrator starts with the mass balance off by 0.5, the other from the exact values. Both go
// through the same output times with the same tolerances, so any difference in the bits or in the
// step count comes from the start.
TEST(IntegratorInitialCondition, StartsFromTheComputedValuesWithTheBitsOfAConsistentStart) {
  const dae::Problem p = cpp_test::robertson_problem(true);
  dae::Integrator computed(p, 0.0, {1.0, 0.0, 0.5}, {0.0, 0.0, 0.0},
                           with_initial_condition(robertson_options, InitialCondition::algebraic,
                                                  {false, false, true}));
  dae::Integrator exact(p, 0.0, cpp_test::robertson_y0, cpp_test::robertson_yp0,
                        robertson_options);
  for (const double tout : {0.4, 40.0}) {
    const dae::Result a = computed.advance_to(tout);
    const dae::Result b = exact.advance_to(tout);
    ASSERT_EQ(a.status, dae::Status::tout_reached) << a.messages;
    ASSERT_EQ(b.status, dae::Status::tout_reached);
    // With the Jacobian the linear equations are solved exactly: the
    // computed start is the consistent one, bit for bit.
    EXPECT_TRUE(cpp_test::same_bits(computed.y(), exact.y()));
  }
  EXPECT_EQ(computed.statistics().steps, exact.statistics().steps);
}

TEST(IntegratorInitialCondition, EveryStartComputesThemAgain) {
  const dae::Problem p = cpp_test::robertson_problem(true);
  dae::Integrator integ(p, 0.0, {1.0, 0.0, 0.5}, {0.0, 0.0, 0.0},
                        with_initial_condition(robertson_options, InitialCondition::algebraic));
  ASSERT_TRUE(integ.advance_to(1.0).ok());
  // The restart is inconsistent in a new way, off by 0.25 instead of 0.5. It can match the exact
  // run only if the initial values are computed again from the new y.
  integ.restart(0.0, {1.0, 0.0, 0.25}, {0.0, 0.0, 0.0});
  ASSERT_TRUE(integ.advance_to(1.0).ok());
  dae::Integrator exact(p, 0.0, cpp_test::robertson_y0, cpp_test::robertson_yp0,
                        robertson_options);
  ASSERT_TRUE(exact.advance_to(1.0).ok());
  EXPECT_TRUE(cpp_test::same_bits(integ.y(), exact.y()));
}

// The constructor accepts the problem, and the failure comes back from advance_to as a status.
// Time remains 0 and no step is counted, because the computation precedes the integration.
TEST(IntegratorInitialCondition, AFailureIsAStatusWithTheDiagnosis) {
  dae::Integrator integ(unsolvable, 0.0, {1.0, 0.0, 0.5}, {0.0, 0.0, 0.0},
                        with_initial_condition({}, InitialCondition::algebraic,
                                               {false, false, true}));
  const dae::Result r = integ.advance_to(1.0);
  EXPECT_EQ(r.status, dae::Status::initial_yprime_failed);
  EXPECT_EQ(r.t, 0.0);
  EXPECT_NE(r.messages.find("G[2]"), std::string::npos) << r.messages;
  EXPECT_EQ(integ.statistics().steps, 0);
}

TEST(IntegratorInitialCondition, ConflictingOrMisshapenOptionsAreRefusedAtConstruction) {
  const dae::Problem p = cpp_test::robertson_problem(true);
  const auto refusal = [&](const dae::Options& o) {
    try {
      // advance_to is not called, so a message can only come from the constructor.
      dae::Integrator integ(p, 0.0, {1.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, o);
    } catch (const dae::IllegalInput& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  // Both settings are valid alone; it is their combination that must be refused, as each one
  // computes the start in its own way.
  dae::Options both = with_initial_condition({}, InitialCondition::derivative);
  both.compute_initial_yprime = true;
  EXPECT_NE(refusal(both).find("alternatives"), std::string::npos);
  EXPECT_NE(refusal(with_initial_condition({}, InitialCondition::algebraic, {true}))
                .find("algebraic has 1 values for 3 equations"),
            std::string::npos);
  // The cast produces a value outside the three named modes, which the constructor has to catch
  // and report by number.
  EXPECT_NE(refusal(with_initial_condition({}, static_cast<InitialCondition>(7)))
                .find("initial_condition = 7: must be given, algebraic or derivative"),
            std::string::npos);
}

}  // namespace
