// dae::Integrator gives the bits that the same problem gives through dae.h:
// for each case the C side fills INFO, RWORK and IWORK by hand as a C
// program would, the C++ side names the same options, and every return of
// both (code, T, Y, YPRIME, counters, next step size) must agree bit for bit.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cpp_models.h"
#include "dae/integrator.hpp"
#include "records/console_capture.h"

namespace {

using cpp_test::CCall;

enum class Model { robertson, heat };
// The number of heat unknowns on both sides; Robertson's problem has 3.
constexpr std::int32_t heat_points = 20;

// One problem with its options written twice, once for each interface. cpp_options and c_inputs
// must describe the same settings, or the comparison fails for a reason that has nothing to do
// with the integrator.
struct Case {
  const char* name;
  Model model;
  bool jacobian;
  std::function<void(dae::Options&)> cpp_options;
  std::function<void(CCall&)> c_inputs;  // INFO, tolerances, RWORK(1..3), IWORK(1..3)
  std::vector<double> outputs;
  // Both sides then start from y' = 0 in place of the model's own initial y', for the case that
  // has the integrator compute it.
  bool zero_initial_yprime = false;
  // The C++ call returns only at TOUT while the C program is called with
  // INFO(3) = 1 and calls again after each IDID = 1.
  bool c_skips_step_returns = false;
};

// One return of either interface.
struct Return {
  // The C++ side stores its Status cast to an integer here, so the comparison also holds the
  // enumerators to the IDID codes.
  std::int32_t idid;
  double t;
  std::vector<double> y, yprime;
  std::int64_t steps, residuals, jacobians, error_fails, convergence_fails;
  double next_h;
};

// No tolerance anywhere: floating-point values are compared by their bits and counters exactly.
// Equal counters show that both sides also did the same work on the way to the same values.
void expect_same(const Return& c, const Return& cpp, std::size_t k) {
  SCOPED_TRACE("return " + std::to_string(k) + " at t = " + std::to_string(c.t));
  EXPECT_EQ(cpp.idid, c.idid);
  EXPECT_TRUE(cpp_test::same_bits(cpp.t, c.t));
  EXPECT_TRUE(cpp_test::same_bits(cpp.y, c.y));
  EXPECT_TRUE(cpp_test::same_bits(cpp.yprime, c.yprime));
  EXPECT_EQ(cpp.steps, c.steps);
  EXPECT_EQ(cpp.residuals, c.residuals);
  EXPECT_EQ(cpp.jacobians, c.jacobians);
  EXPECT_EQ(cpp.error_fails, c.error_fails);
  EXPECT_EQ(cpp.convergence_fails, c.convergence_fails);
  EXPECT_TRUE(cpp_test::same_bits(cpp.next_h, c.next_h));
}

std::vector<Return> run_c(const Case& test) {
  const bool heat = test.model == Model::heat;
  const std::int32_t n = heat ? heat_points : 3;
  // The heat model starts with the banded Jacobian; which form is right is known only after
  // c_inputs has set INFO, and the dense one is put in below if needed.
  CCall c(n, heat ? cpp_test::heat_residual : cpp_test::robertson_residual,
          heat ? cpp_test::heat_band_jacobian : cpp_test::robertson_jacobian);
  c.y = heat ? cpp_test::heat_u0(n) : cpp_test::robertson_y0;
  c.yprime = heat ? cpp_test::heat_up0(n) : cpp_test::robertson_yp0;
  if (test.zero_initial_yprime) c.yprime.assign(c.yprime.size(), 0.0);
  c.info_at(DAE_INFO_USER_JACOBIAN) = test.jacobian ? 1 : 0;
  // Has to run before the choice of the heat Jacobian, which reads the banded flag, and before
  // size_workspace, so that the workspace is sized with the case's options in place.
  test.c_inputs(c);
  if (heat && c.info_at(DAE_INFO_BANDED) == 0) c.jacobian = cpp_test::heat_dense_jacobian;
  c.size_workspace();

  // The messages of the integrator's 500-step calls are not looked at here.
  dae::records::testing::ConsoleCapture console;
  std::vector<Return> returns;
  for (double tout : test.outputs) {
    do {
      c.call(tout);
      // In a do-while loop continue goes to the condition, not to the top of the body. The step
      // return is left out of the list and, IDID still being 1, the loop calls again with the same
      // tout.
      if (test.c_skips_step_returns && c.idid == DAE_IDID_STEP_TAKEN) continue;
      // The DAE_RWORK and DAE_IWORK positions count from one, as in Fortran: a direct index into
      // the array needs the - 1, while iwork_at takes the position as it is.
      returns.push_back({c.idid, c.t, c.y, c.yprime, c.iwork_at(DAE_IWORK_STEP_COUNT),
                         c.iwork_at(DAE_IWORK_RESIDUAL_COUNT), c.iwork_at(DAE_IWORK_JACOBIAN_COUNT),
                         c.iwork_at(DAE_IWORK_ERROR_TEST_FAILURES),
                         c.iwork_at(DAE_IWORK_CONVERGENCE_FAILURES),
                         c.rwork[DAE_RWORK_H - 1]});
    } while (c.idid == DAE_IDID_STEP_TAKEN);
    // The failed return has already been recorded, so a failure is compared like any other return
    // before the outputs are abandoned.
    if (c.idid < 0) break;
  }
  return returns;
}

std::vector<Return> run_cpp(const Case& test) {
  const bool heat = test.model == Model::heat;
  const std::int32_t n = heat ? heat_points : 3;
  dae::Options options;
  test.cpp_options(options);
  std::vector<double> yp = heat ? cpp_test::heat_up0(n) : cpp_test::robertson_yp0;
  if (test.zero_initial_yprime) yp.assign(yp.size(), 0.0);
  dae::Integrator integrator(
      heat ? cpp_test::heat_problem(n, test.jacobian) : cpp_test::robertson_problem(test.jacobian),
      0.0, heat ? cpp_test::heat_u0(n) : cpp_test::robertson_y0, yp, options);

  std::vector<Return> returns;
  for (double tout : test.outputs) {
    dae::Result r;
    // Repeats only while the call returns after a single step, as with return_every_step;
    // otherwise each tout adds one Return.
    do {
      r = integrator.advance_to(tout);
      const dae::Statistics s = integrator.statistics();
      const auto y = integrator.y();
      const auto yp = integrator.yprime();
      // y() and yprime() are views of the integrator's own arrays, so the values are copied before
      // the next call changes them.
      returns.push_back({static_cast<std::int32_t>(r.status), r.t,
                         std::vector<double>(y.begin(), y.end()),
                         std::vector<double>(yp.begin(), yp.end()), s.steps,
                         s.residual_evaluations, s.jacobian_evaluations, s.error_test_failures,
                         s.convergence_failures, s.next_step_size});
    } while (r.status == dae::Status::step_taken);
    if (!r.ok()) break;
  }
  return returns;
}

// Defined above cases, which copies these vectors when it is initialised: objects in one file are
// initialised in the order of their definitions.
const std::vector<double> robertson_outputs{0.4, 4.0, 40.0, 400.0, 4.0e3, 4.0e4, 4.0e5, 4.0e6};
const std::vector<double> heat_outputs{0.01, 0.02, 0.05, 0.1, 0.2};

// One entry each, for cases that leave the vector tolerance flag alone.
void scalar_tolerances(CCall& c) {
  c.rtol = {1e-4};
  c.atol = {1e-8};
}

const Case cases[] = {
    {"RobertsonDenseDifferences", Model::robertson, false,
     [](dae::Options& o) { o.rtol = 1e-4; o.atol = 1e-8; },
     scalar_tolerances, robertson_outputs},
    {"RobertsonDenseJacobianVectorTolerances", Model::robertson, true,
     [](dae::Options& o) { o.rtol = 1e-4; o.atol = {1e-8, 1e-12, 1e-8}; },
     [](CCall& c) {
       // The flag makes both tolerances vectors, so RTOL needs three entries here too. The C++
       // side names a scalar rtol beside a vector atol, and must arrive at the same bits.
       c.info_at(DAE_INFO_VECTOR_TOLERANCES) = 1;
       c.rtol = {1e-4, 1e-4, 1e-4};
       c.atol = {1e-8, 1e-12, 1e-8};
     },
     robertson_outputs},
    {"RobertsonStopPoint", Model::robertson, true,
     [](dae::Options& o) { o.rtol = 1e-4; o.atol = 1e-8; o.tstop = 40.0; },
     [](CCall& c) {
       scalar_tolerances(c);
       c.info_at(DAE_INFO_USE_TSTOP) = 1;
       // The stop point equals the last output, so this case has its own shorter list instead of
       // robertson_outputs, which goes on past 40.
       c.head[DAE_RWORK_TSTOP - 1] = 40.0;
     },
     {0.4, 4.0, 40.0}},
    {"RobertsonStepBoundsAndOrder", Model::robertson, false,
     [](dae::Options& o) {
       o.rtol = 1e-4; o.atol = 1e-8; o.hmax = 2000.0; o.h0 = 1e-6; o.max_order = 3;
     },
     [](CCall& c) {
       scalar_tolerances(c);
       // Each optional input takes two writes on the C side, a flag in INFO and a value in RWORK
       // or IWORK; the C++ option does both by being given.
       c.info_at(DAE_INFO_USE_HMAX) = 1;
       c.head[DAE_RWORK_HMAX - 1] = 2000.0;
       c.info_at(DAE_INFO_USE_H0) = 1;
       c.head[DAE_RWORK_H - 1] = 1e-6;
       c.info_at(DAE_INFO_USE_MAXORD) = 1;
       c.iwork[DAE_IWORK_MAXORD - 1] = 3;
     },
     robertson_outputs},
    {"RobertsonNonnegativeInconsistentStart", Model::robertson, true,
     [](dae::Options& o) {
       o.rtol = 1e-4; o.atol = 1e-8; o.nonnegative = true; o.compute_initial_yprime = true;
     },
     [](CCall& c) {
       scalar_tolerances(c);
       c.info_at(DAE_INFO_NONNEGATIVE) = 1;
       c.info_at(DAE_INFO_COMPUTE_YPRIME) = 1;
     },
     robertson_outputs, true},
    {"RobertsonEveryStep", Model::robertson, false,
     [](dae::Options& o) { o.rtol = 1e-4; o.atol = 1e-8; o.return_every_step = true; },
     [](CCall& c) {
       // Every internal step becomes a Return on both sides, so a difference shows at the step
       // where it first appears.
       scalar_tolerances(c);
       c.info_at(DAE_INFO_EVERY_STEP) = 1;
     },
     {0.4, 4.0, 40.0}},
    {"RobertsonStepLimitCallsStepByStep", Model::robertson, false,
     [](dae::Options& o) { o.rtol = 1e-4; o.atol = 1e-8; o.max_steps = 1000000; },
     [](CCall& c) {
       // The C side returns after each step and run_c drops those returns, while one C++ call
       // covers all steps to TOUT under its raised max_steps. Both lists then hold one Return per
       // output.
       scalar_tolerances(c);
       c.info_at(DAE_INFO_EVERY_STEP) = 1;
     },
     robertson_outputs, false, true},
    {"HeatBandedDifferences", Model::heat, false,
     [](dae::Options& o) { o.rtol = 1e-6; o.atol = 1e-9; o.band = dae::Band{1, 1}; },
     [](CCall& c) {
       c.rtol = {1e-6};
       c.atol = {1e-9};
       // One diagonal below and one above the main one, the same as dae::Band{1, 1}.
       c.info_at(DAE_INFO_BANDED) = 1;
       c.iwork[DAE_IWORK_ML - 1] = 1;
       c.iwork[DAE_IWORK_MU - 1] = 1;
     },
     heat_outputs},
    {"HeatBandedJacobian", Model::heat, true,
     [](dae::Options& o) { o.rtol = 1e-6; o.atol = 1e-9; o.band = dae::Band{1, 1}; },
     [](CCall& c) {
       c.rtol = {1e-6};
       c.atol = {1e-9};
       c.info_at(DAE_INFO_BANDED) = 1;
       c.iwork[DAE_IWORK_ML - 1] = 1;
       c.iwork[DAE_IWORK_MU - 1] = 1;
     },
     heat_outputs},
    {"HeatDenseJacobian", Model::heat, true,
     [](dae::Options& o) { o.rtol = 1e-6; o.atol = 1e-9; },
     [](CCall& c) {
       // The banded flag stays 0, so run_c replaces the banded Jacobian by the dense one.
       c.rtol = {1e-6};
       c.atol = {1e-9};
     },
     heat_outputs},
};

class CppEquivalence : public ::testing::TestWithParam<Case> {};

TEST_P(CppEquivalence, EveryReturnHasTheBitsOfTheCInterface) {
  const std::vector<Return> c = run_c(GetParam());
  const std::vector<Return> cpp = run_cpp(GetParam());
  // Checked first because the loop below indexes both lists with the same k.
  ASSERT_EQ(cpp.size(), c.size());
  ASSERT_FALSE(c.empty());
  // Two sides that fail alike would also agree, so the last return must be a success.
  EXPECT_GT(c.back().idid, 0) << "the case should integrate to its last output";
  for (std::size_t k = 0; k < c.size(); ++k) expect_same(c[k], cpp[k], k);
}

INSTANTIATE_TEST_SUITE_P(Cases, CppEquivalence, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           // The case's name becomes part of the test's name; GoogleTest needs
                           // these names to be unique and made of letters and digits.
                           return std::string(info.param.name);
                         });

}  // namespace
