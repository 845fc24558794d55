// How dae::Integrator reports what goes wrong: illegal input throws
// IllegalInput with the integrator's message and changes nothing; a status
// asked for by the residual ends the integration with the matching code and
// its messages; an exception from a callable ends the integration and comes
// out of advance_to unchanged, with the message handler restored.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "cpp_models.h"
#include "dae/integrator.hpp"
#include "records/console_capture.h"
#include "records/record.h"

namespace {

// y' = -y, one equation.
dae::Problem decay() {
  // The residual form of y' = -y: d = y' + y is zero on the solution. Starting from y(0) = 1, the
  // matching derivative is -1 and the closed form is exp(-t), which the tests below use.
  return [](double, std::span<const double> y, std::span<const double> yp, std::span<double> d) {
    d[0] = yp[0] + y[0];
  };
}

// Builds the expected R1/R2 line with the record class instead of a literal, so the numbers get
// its exponent layout of width 21 with 13 digits. The record's first character is dropped, and no
// newline is added: callers append it.
std::string real_line(double r1, double r2) {
  dae::records::Record line;
  line.blanks(6).text("In above,  R1 =").exponent(r1, 21, 13);
  line.blanks(3).text("R2 =").exponent(r2, 21, 13);
  return std::string(line.view().substr(1));
}
std::string int_line(std::int32_t i1) {
  dae::records::Record line;
  line.blanks(6).text("In above message,  I1 =").integer(i1, 10);
  return std::string(line.view().substr(1));
}

// One refused call. Integration starts at t = 0, so tout = 0 is the "equal to T" case, and the
// length of y0 sets the number of equations: an empty y0 gives NEQ = 0.
struct IllegalCase {
  const char* name;
  dae::Options options;
  std::vector<double> y0;
  double tout;
  // The complete what() text, compared for equality, so the final newline counts.
  std::string what;
};

// Options with problems are refused at construction in the options' names
// (cpp_options_test.cpp); these are the inputs of a call.
const IllegalCase illegal_cases[] = {
    // The integrator would say "TOUT BEHIND T"; the class says what is wrong.
    {"H0AwayFromTout", {.h0 = -0.1}, {1.0}, 1.0,
     "dae::Integrator: h0 = -0.10000000000000001 points away from TOUT = 1 (t = 0); its sign "
     "must be that of TOUT - t\n"},
    {"TstopBehindTout", {.tstop = 0.5}, {1.0}, 1.0,
     "DAE--  INFO(4) = 1 AND TSTOP (=R1) BEHIND TOUT (=R2)\n" + real_line(0.5, 1.0) + "\n"},
    {"ToutEqualToT", {}, {1.0}, 0.0,
     "DAE--  TOUT (=R1) IS EQUAL TO T (=R2)\n" + real_line(0.0, 0.0) + "\n"},
    {"NoEquations", {}, {}, 1.0, "DAE--  NEQ (=I1) .LE. 0\n" + int_line(0) + "\n"},
};

// Holds no state. GoogleTest puts the instantiated cases under the prefix Cases/, so the plain
// TESTs of the same name further down form a separate suite.
class CppIllegalInput : public ::testing::TestWithParam<IllegalCase> {};

TEST_P(CppIllegalInput, ThrowsTheIntegratorsMessageAndChangesNothing) {
  const IllegalCase& c = GetParam();
  auto residual = [](double, std::span<const double> y, std::span<const double> yp,
                     std::span<double> d) {
    // Looping over y.size() keeps the residual valid for the case without equations, where d has
    // no element to write.
    for (std::size_t i = 0; i < y.size(); ++i) d[i] = yp[i] + y[i];
  };
  // Deliberately not the derivative of the solution: with y0 = 1 the residual is 0.5 + 1 = 1.5. If
  // a refused call corrected yprime, the bit comparison at the end would show it.
  const std::vector<double> yp0(c.y0.size(), 0.5);
  // Construction stands outside the try block, so the refusal has to come from advance_to; an
  // exception here would fail the test.
  dae::Integrator integrator(residual, 0.0, c.y0, yp0, c.options);
  dae::records::testing::ConsoleCapture console;
  try {
    integrator.advance_to(c.tout);
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    // Catching the standard base class and then casting checks both facts: callers can catch
    // std::invalid_argument, and the object really is an IllegalInput.
    EXPECT_NE(dynamic_cast<const dae::IllegalInput*>(&e), nullptr);
    EXPECT_EQ(std::string(e.what()), c.what);
  }
  EXPECT_EQ(console.bytes(), "");
  EXPECT_EQ(integrator.t(), 0.0);
  EXPECT_TRUE(cpp_test::same_bits(integrator.y(), c.y0));
  EXPECT_TRUE(cpp_test::same_bits(integrator.yprime(), yp0));
  EXPECT_EQ(integrator.statistics().steps, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, CppIllegalInput, ::testing::ValuesIn(illegal_cases),
                         [](const ::testing::TestParamInfo<IllegalCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(CppIllegalInput, ARejectedCallLeavesTheProblemToContinue) {
  dae::Integrator integrator(decay(), 0.0, {1.0}, {-1.0}, {.rtol = 1e-8, .atol = 1e-10});
  ASSERT_EQ(integrator.advance_to(1.0).status, dae::Status::tout_reached);
  // A copy, so the comparison uses the values from before the refused call whatever y() refers to
  // afterwards.
  const std::vector<double> y(integrator.y().begin(), integrator.y().end());
  EXPECT_THROW(integrator.advance_to(0.5), dae::IllegalInput);  // behind T
  EXPECT_TRUE(cpp_test::same_bits(integrator.y(), y));
  const dae::Result r = integrator.advance_to(2.0);
  EXPECT_EQ(r.status, dae::Status::tout_reached);
  EXPECT_NEAR(integrator.y()[0], std::exp(-2.0), 1e-7);
}

TEST(CppIllegalInput, InputsTheClassChecksItselfThrowToo) {
  // Three refusals at construction, without a call of advance_to: two values of y against one of
  // yprime, three relative tolerances for two equations, and a step limit of zero.
  EXPECT_THROW(dae::Integrator(decay(), 0.0, {1.0, 2.0}, {0.0}), dae::IllegalInput);
  EXPECT_THROW(dae::Integrator(decay(), 0.0, {1.0, 2.0}, {0.0, 0.0}, {.rtol = {1e-6, 1e-6, 1e-6}}),
               dae::IllegalInput);
  EXPECT_THROW(dae::Integrator(decay(), 0.0, {1.0}, {-1.0}, {.max_steps = 0}), dae::IllegalInput);
}

// ---- Statuses asked for by the residual -----------------------------------

TEST(CppResidualStatus, StopEndsWithItsStatusAndMessages) {
  auto residual = [](double t, std::span<const double> y, std::span<const double> yp,
                     std::span<double> d) {
    // Returns before writing d, so the integrator must act on the status and not on the residual
    // values.
    if (t > 1.0) return dae::ResidualStatus::stop;
    d[0] = yp[0] + y[0];
    return dae::ResidualStatus::ok;
  };
  dae::Integrator integrator(residual, 0.0, {1.0}, {-1.0});
  dae::records::testing::ConsoleCapture console;
  const dae::Result r = integrator.advance_to(5.0);
  EXPECT_EQ(r.status, dae::Status::stopped_by_residual);
  EXPECT_FALSE(r.ok());
  // A step ending beyond 1 needs the residual there, which answers stop; the last accepted time
  // therefore stays at or before 1.
  EXPECT_LE(r.t, 1.0);
  EXPECT_EQ(r.t, integrator.t());
  // The message reports the step size at the stop, and the statistics must give the same value for
  // the texts to match.
  const double h = integrator.statistics().next_step_size;
  EXPECT_EQ(r.messages, "DAE--  AT T (=R1) AND STEPSIZE H (=R2)\n" + real_line(r.t, h) +
                            "\nDAE--  IRES WAS EQUAL TO MINUS TWO\n");
  EXPECT_EQ(console.bytes(), "");
}

TEST(CppResidualStatus, ReduceStepEverywhereEndsWithTheRetryStatus) {
  auto residual = [](double t, std::span<const double> y, std::span<const double> yp,
                     std::span<double> d) {
    d[0] = yp[0] + y[0];
    // However far the step is reduced, a point beyond t = 1 is refused again, so retrying cannot
    // carry the integration past it.
    return t > 1.0 ? dae::ResidualStatus::reduce_step : dae::ResidualStatus::ok;
  };
  dae::Integrator integrator(residual, 0.0, {1.0}, {-1.0});
  const dae::Result r = integrator.advance_to(5.0);
  EXPECT_EQ(r.status, dae::Status::residual_cannot_evaluate);
  EXPECT_NE(r.messages.find("DAE--  IRES WAS EQUAL TO MINUS ONE\n"), std::string::npos);
}

TEST(CppResidualStatus, StopWhileComputingTheInitialDerivative) {
  auto residual = [](double, std::span<const double>, std::span<const double>,
                     std::span<double>) { return dae::ResidualStatus::stop; };
  // The 0.0 is only a starting guess for yprime; the consistent value would be -1. The residual
  // stops at once, and the status names the failed initial phase, not the stop.
  dae::Integrator integrator(residual, 0.0, {1.0}, {0.0}, {.compute_initial_yprime = true});
  const dae::Result r = integrator.advance_to(1.0);
  EXPECT_EQ(r.status, dae::Status::initial_yprime_failed);
  EXPECT_NE(r.messages.find("DAE--  INITIAL YPRIME COULD NOT BE COMPUTED\n"), std::string::npos);
  EXPECT_EQ(integrator.t(), 0.0);
}

// ---- Exceptions from the callables ------------------------------------------

struct ModelFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The handler in force before the integration, seen from outside.
struct OuterHandler {
  // Counts the lines it receives through the context pointer, which is the address of the member
  // below; the object must stay in place while the handler is installed.
  static void keep(const char*, int32_t, void* context) { ++*static_cast<int*>(context); }
  int lines = 0;
  OuterHandler() { dae_set_message_handler(keep, &lines, nullptr, nullptr); }
  ~OuterHandler() { dae_set_message_handler(nullptr, nullptr, nullptr, nullptr); }
  // Reads the current handler by installing the same pair again and comparing what it replaced.
  // The call therefore leaves this handler installed even when the answer is false.
  bool in_force() {
    dae_message_handler_fn handler = nullptr;
    void* context = nullptr;
    dae_set_message_handler(keep, &lines, &handler, &context);
    return handler == keep && context == &lines;
  }
};

struct ThrowCase {
  const char* name;
  bool in_jacobian;
  bool initial_yprime;
  // With -1.0 the condition t > throw_after already holds at t = 0, so the first evaluation
  // throws; with 2.0 the integration first runs normally up to about t = 2.
  double throw_after;  // t beyond which the callable throws
};

const ThrowCase throw_cases[] = {
    {"ResidualAtTheFirstEvaluation", false, false, -1.0},
    {"ResidualDuringTheIntegration", false, false, 2.0},
    {"ResidualWhileComputingTheInitialDerivative", false, true, -1.0},
    {"JacobianAtTheFirstMatrix", true, false, -1.0},
    {"JacobianDuringTheIntegration", true, false, 2.0},
};

class CppCallableThrows : public ::testing::TestWithParam<ThrowCase> {};

TEST_P(CppCallableThrows, EndsTheIntegrationAndComesOutOfAdvanceTo) {
  const ThrowCase& c = GetParam();
  // A message long enough to live on the heap: the sanitizer build sees a
  // leak if the exception object is lost.
  const std::string why(200, 'x');
  int residual_calls_after = 0;
  bool thrown = false;
  auto residual = [&](double t, std::span<const double> y, std::span<const double> yp,
                      std::span<double> d) {
    // The flag is set by either callable, so this also counts residual calls made after the
    // Jacobian threw.
    if (thrown) ++residual_calls_after;
    if (!c.in_jacobian && t > c.throw_after) {
      thrown = true;
      throw ModelFailure(why);
    }
    d[0] = yp[0] + y[0];
  };
  auto jacobian = [&](double t, std::span<const double>, std::span<const double>, double cj,
                      dae::MatrixView pd) {
    if (c.in_jacobian && t > c.throw_after) {
      thrown = true;
      throw ModelFailure(why);
    }
    // The iteration matrix dG/dy + cj dG/dy' for G = y' + y: both partial derivatives are 1,
    // giving 1 + cj.
    pd(0, 0) = 1.0 + cj;
  };
  dae::Integrator integrator({residual, jacobian}, 0.0, {1.0}, {c.initial_yprime ? 0.0 : -1.0},
                             {.compute_initial_yprime = c.initial_yprime});
  // Installed before advance_to, so that any handler the integration sets has to be replaced by
  // this one again when the exception leaves.
  OuterHandler outer;
  dae::records::testing::ConsoleCapture console;
  try {
    integrator.advance_to(10.0);
    FAIL() << "no exception";
  } catch (const ModelFailure& e) {
    EXPECT_EQ(std::string(e.what()), why);
  }
  EXPECT_TRUE(thrown);
  EXPECT_EQ(residual_calls_after, 0) << "the user's residual was called after it threw";
  EXPECT_LT(integrator.t(), 10.0);
  EXPECT_TRUE(outer.in_force());
  // Zero lines means that messages issued during the failed integration did not reach the outer
  // handler either.
  EXPECT_EQ(outer.lines, 0);
  EXPECT_EQ(console.bytes(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, CppCallableThrows, ::testing::ValuesIn(throw_cases),
                         [](const ::testing::TestParamInfo<ThrowCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(CppCallableThrows, AnOutOfBandElementThrowsOutOfRange) {
  auto residual = [](double, std::span<const double> y, std::span<const double> yp,
                     std::span<double> d) {
    for (std::size_t i = 0; i < y.size(); ++i) d[i] = yp[i] + y[i];
  };
  // With one diagonal above the main one, row 0 has columns 0 and 1. Column 2 lies two above the
  // diagonal, so the write throws inside the callable and passes through advance_to.
  auto jacobian = [](double, std::span<const double>, std::span<const double>, double,
                     dae::MatrixView pd) { pd(0, 2) = 1.0; };  // MU = 1
  dae::Integrator integrator({residual, jacobian}, 0.0, {1.0, 1.0, 1.0}, {-1.0, -1.0, -1.0},
                             {.band = dae::Band{1, 1}});
  EXPECT_THROW(integrator.advance_to(1.0), std::out_of_range);
}

}  // namespace
