// Options are checked once, by the class, in their own names: every problem
// is listed at construction, at restart and by set_tstop, before anything
// changes; and the outcome of a call is said in words with its values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "cpp_models.h"
#include "dae/integrator.hpp"

namespace {

using dae::Integrator;
using dae::Status;

void decay(double, std::span<const double> y, std::span<const double> yp, std::span<double> d) {
  for (std::size_t i = 0; i < y.size(); ++i) d[i] = yp[i] + y[i];
}

struct OptionCase {
  const char* name;
  dae::Options options;
  std::size_t size;
  std::string what;  // the whole exception text
};

const double nan = std::numeric_limits<double>::quiet_NaN();

dae::Options given_hmin(double hmin) {
  dae::Options options;
  options.extensions.hmin_rule = dae::HminRule::given;
  options.extensions.hmin = hmin;
  return options;
}

dae::Options constrained(std::vector<dae::Constraint> constraints) {
  dae::Options options;
  options.extensions.constraints = std::move(constraints);
  return options;
}

const OptionCase option_cases[] = {
    {"MaxOrderSeven", {.max_order = 7}, 1, "dae::Integrator: max_order = 7: must be 1 to 5\n"},
    {"MaxOrderZero", {.max_order = 0}, 1, "dae::Integrator: max_order = 0: must be 1 to 5\n"},
    {"AtolOfTwoForThree", {.atol = {1e-6, 1e-6}}, 3,
     "dae::Integrator: atol has 2 values for 3 equations: give one, or one per equation\n"},
    {"NegativeRtol", {.rtol = -1e-6}, 1, "dae::Integrator: rtol = -1e-06: must not be negative\n"},
    {"NegativeAtolElement", {.atol = {1e-6, -1e-6}}, 2,
     "dae::Integrator: atol[1] = -1e-06: must not be negative\n"},
    {"NanRtol", {.rtol = nan}, 1, "dae::Integrator: rtol = nan: must be finite\n"},
    {"AllTolerancesZero", {.rtol = 0.0, .atol = 0.0}, 1,
     "dae::Integrator: rtol and atol are all zero: at least one must be positive\n"},
    {"LowerBandwidthEqualToSize", {.band = dae::Band{2, 0}}, 2,
     "dae::Integrator: band.lower = 2: must be 0 to 1 (the number of equations less 1)\n"},
    {"NegativeUpperBandwidth", {.band = dae::Band{0, -1}}, 2,
     "dae::Integrator: band.upper = -1: must be 0 to 1 (the number of equations less 1)\n"},
    {"ZeroHmax", {.hmax = 0.0}, 1, "dae::Integrator: hmax = 0: must be positive\n"},
    {"ZeroH0", {.h0 = 0.0}, 1, "dae::Integrator: h0 = 0: must be finite and not zero\n"},
    {"InfiniteTstop", {.tstop = INFINITY}, 1, "dae::Integrator: tstop = inf: must be finite\n"},
    {"ZeroMaxSteps", {.max_steps = 0}, 1,
     "dae::Integrator: max_steps = 0: must be at least 1 (std::nullopt for no limit)\n"},
    {"GivenHminNegative", given_hmin(-1.0), 1,
     "dae::Integrator: extensions.hmin = -1: must be positive and finite\n"},
    {"ConstraintsOfTheWrongLength", constrained({dae::Constraint::positive}), 2,
     "dae::Integrator: extensions.constraints has 1 values for 2 equations: give none, or one "
     "per equation\n"},
    {"AnInitialConditionWithAComputedDerivative",
     {.compute_initial_yprime = true, .initial_condition = dae::InitialCondition::derivative}, 1,
     "dae::Integrator: initial_condition and compute_initial_yprime are alternatives: the "
     "initial condition computes y' itself\n"},
    // Every problem is listed, in the order of the fields.
    {"ThreeAtOnce", {.atol = {1e-6, 1e-6}, .max_order = 9, .max_steps = -4}, 3,
     "dae::Integrator: atol has 2 values for 3 equations: give one, or one per equation\n"
     "dae::Integrator: max_order = 9: must be 1 to 5\n"
     "dae::Integrator: max_steps = -4: must be at least 1 (std::nullopt for no limit)\n"},
};

class CppOptionProblems : public ::testing::TestWithParam<OptionCase> {};

TEST_P(CppOptionProblems, RefusedAtConstructionInTheirNames) {
  const OptionCase& c = GetParam();
  const std::vector<double> y0(c.size, 1.0);
  const std::vector<double> yp0(c.size, -1.0);
  try {
    Integrator integrator(decay, 0.0, y0, yp0, c.options);
    FAIL() << "no exception";
  } catch (const dae::IllegalInput& e) {
    EXPECT_EQ(std::string(e.what()), c.what);
  }
  EXPECT_FALSE(c.options.problems(static_cast<std::int32_t>(c.size), false).empty());
}

// A running integration refuses the same options at restart and goes on as
// if the restart had not been called: the same steps and bits as a twin.
TEST_P(CppOptionProblems, RefusedAtRestartWithTheStateUnchanged) {
  const OptionCase& c = GetParam();
  const std::vector<double> y0(c.size, 1.0);
  const std::vector<double> yp0(c.size, -1.0);
  const dae::Options good{.rtol = 1e-8, .atol = 1e-10};
  Integrator refused(decay, 0.0, y0, yp0, good);
  Integrator twin(decay, 0.0, y0, yp0, good);
  ASSERT_EQ(refused.advance_to(0.5).status, Status::tout_reached);
  ASSERT_EQ(twin.advance_to(0.5).status, Status::tout_reached);
  try {
    refused.restart(0.25, std::vector<double>(c.size, 3.0), std::vector<double>(c.size, -3.0),
                    c.options);
    FAIL() << "no exception";
  } catch (const dae::IllegalInput& e) {
    EXPECT_EQ(std::string(e.what()), c.what);
  }
  EXPECT_EQ(refused.t(), 0.5);
  EXPECT_EQ(refused.statistics().steps, twin.statistics().steps);
  EXPECT_EQ(refused.options().max_order, 5);
  EXPECT_TRUE(cpp_test::same_bits(refused.y(), twin.y()));
  ASSERT_EQ(refused.advance_to(2.0).status, Status::tout_reached);
  ASSERT_EQ(twin.advance_to(2.0).status, Status::tout_reached);
  EXPECT_TRUE(cpp_test::same_bits(refused.y(), twin.y()));
  EXPECT_EQ(refused.statistics().steps, twin.statistics().steps);
}

INSTANTIATE_TEST_SUITE_P(Cases, CppOptionProblems, ::testing::ValuesIn(option_cases),
                         [](const ::testing::TestParamInfo<OptionCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(CppOptionProblems, DefaultsAndSensibleOptionsHaveNone) {
  EXPECT_TRUE(dae::Options{}.problems(1, false).empty());
  const dae::Options banded{.rtol = {1e-6, 1e-6, 0.0}, .atol = 1e-9, .tstop = 3.0,
                            .hmax = INFINITY, .h0 = -1e-4, .max_order = 1,
                            .band = dae::Band{2, 0}, .max_steps = 1};
  EXPECT_TRUE(banded.problems(3, true).empty());
}

TEST(CppOptionProblems, AWrapperNamesTheOptionsItsOwnWay) {
  dae::OptionNames names;
  names.h0 = "first_step";
  names.band_lower = "band ml";
  const dae::Options options{.h0 = 0.0, .band = dae::Band{5, 0}};
  EXPECT_EQ(options.problems(2, false, names),
            (std::vector<std::string>{
                "first_step = 0: must be finite and not zero",
                "band ml = 5: must be 0 to 1 (the number of equations less 1)"}));
}

TEST(CppOptionProblems, SetTstopRefusesANonFiniteOneAndKeepsTheOldOne) {
  Integrator integrator(decay, 0.0, {1.0}, {-1.0}, {.tstop = 2.0});
  EXPECT_THROW(integrator.set_tstop(nan), dae::IllegalInput);
  EXPECT_EQ(integrator.options().tstop, 2.0);
  integrator.set_tstop(std::nullopt);
  EXPECT_EQ(integrator.options().tstop, std::nullopt);
}

// ---- The outcome in words ----------------------------------------------------

std::string g_text(const char* format, double value) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// y2' jumps from 0 to 1e4 at t = 0.5; with HMIN given as 1e-3 the steps
// across the jump fail their error test.
TEST(CppResultMessage, AnErrorTestFailureInWordsWithItsValues) {
  auto jump = [](double t, std::span<const double> y, std::span<const double> yp,
                 std::span<double> g) {
    g[0] = yp[0] + y[0];
    g[1] = yp[1] + y[1];
    g[2] = yp[2] - (t < 0.5 ? 0.0 : 1.0e4);
  };
  dae::Options options;
  options.extensions.hmin_rule = dae::HminRule::given;
  options.extensions.hmin = 1.0e-3;
  Integrator integrator(jump, 0.0, {1.0, 1.0, 0.0}, {-1.0, -1.0, 0.0}, options);
  const dae::Result r = integrator.advance_to(1.0);
  ASSERT_EQ(r.status, Status::error_test_failed);
  const std::string expected = "the error test failed repeatedly, or with the smallest step "
                               "size, at t = " + g_text("%.10g", r.t) + " with step size " +
                               g_text("%.3g", integrator.statistics().next_step_size) + "\n";
  EXPECT_EQ(r.message.substr(0, expected.size()), expected) << r.message;
  // The diagnosis follows; the integrator's own lines are kept.
  EXPECT_NE(r.message.find("local error estimates: y[2]"), std::string::npos) << r.message;
  EXPECT_EQ(r.messages.substr(0, 5), "DAE--");
}

TEST(CppResultMessage, SuccessesAndTheStepLimitInWords) {
  Integrator integrator(decay, 0.0, {1.0}, {-1.0}, {.max_steps = 3});
  const dae::Result limited = integrator.advance_to(10.0);
  ASSERT_EQ(limited.status, Status::too_many_steps);
  EXPECT_EQ(limited.message, "the step limit max_steps = 3 was reached at t = " + g_text("%.10g", limited.t) +
                                 " before the target (raise max_steps, or set it to "
                                 "std::nullopt for no limit)\n");
  integrator.restart();
  integrator.set_tstop(1e-3);
  dae::Result r;
  do {
    r = integrator.step(1e-3);
  } while (r.status == Status::step_taken);
  EXPECT_EQ(r.message, r.status == Status::tstop_reached
                           ? "the integration reached tstop = 0.001\n"
                           : "the integration reached t = 0.001\n");
  Integrator plain(decay, 0.0, {1.0}, {-1.0});
  EXPECT_EQ(plain.advance_to(0.5).message, "the integration reached t = 0.5\n");
}

TEST(CppResultMessage, TheDiagnosisNamesRemediesByTheGivenNames) {
  // Robertson with difference Jacobians at rtol 1e-6 loses the increments
  // of y[1] and y[2] (cpp_extensions_test.cpp).
  Integrator robertson(cpp_test::robertson_problem(false), 0.0, cpp_test::robertson_y0,
                       cpp_test::robertson_yp0, {.rtol = 1e-6, .atol = 1e-10});
  dae::OptionNames names;
  names.increment_floor = "increment_floor=True";
  robertson.set_option_names(names);
  const dae::Result r = robertson.advance_to(0.4);
  ASSERT_EQ(r.status, Status::corrector_failed);
  EXPECT_NE(r.message.find("(try increment_floor=True, a larger atol"), std::string::npos)
      << r.message;
  EXPECT_EQ(r.message.find("extensions."), std::string::npos) << r.message;
  EXPECT_NE(r.diagnosis->text().find("extensions.increment_floor"), std::string::npos);
}

}  // namespace
