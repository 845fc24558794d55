// The extensions of dae_integrate_ext, each on: the difference increment
// with the weight as its floor, the HMIN rules and the number of steps per
// call.  (With every extension off nothing changes: integrate_trace_test.)

#include <gtest/gtest.h>

#include "param_name.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dae/dae.h"
#include "integrate_fixture.h"

namespace {

using dae_test::ConsoleCapture;
using dae_test::Problem;
using Lines = std::vector<std::string>;

// The textbook Robertson problem with its conservation law as the third
// equation, y1 + y2 + y3 - 1 = 0.
void robertson(const double*, const double* y, const double* yp, double* delta, int32_t*,
               double*, int32_t*) {
  delta[0] = yp[0] + 0.04 * y[0] - 1.0e4 * y[1] * y[2];
  delta[1] = yp[1] - 0.04 * y[0] + 1.0e4 * y[1] * y[2] + 3.0e7 * y[1] * y[1];
  delta[2] = y[0] + y[1] + y[2] - 1.0;
}

// Reference values by scipy.integrate.solve_ivp, method Radau, rtol = 1e-12,
// atol = (1e-20, 1e-24, 1e-20), on the equivalent ODE y3' = 3e7 y2^2 (LSODA
// at the same tolerances agrees to 1e-11 relative).
struct Reference {
  double t;
  double y[3];
};
constexpr Reference robertson_reference[] = {
    {4.0e10, {5.208345176797e-08, 2.083338177925e-13, 9.999999479163e-01}},
    {1.0e11, {2.083340149700e-08, 8.333360770328e-14, 9.999999791665e-01}},
};

Problem robertson_problem(double rtol, double atol) {
  Problem p(3, robertson);
  p.y = {1.0, 0.0, 0.0};
  p.yprime = {-0.04, 0.04, 0.0};
  p.set_tolerances(rtol, atol);
  p.size_workspace();
  p.use_extensions = true;
  return p;
}

double relative_error(const Problem& p, const Reference& r, int i) {
  return std::fabs(p.y[i] - r.y[i]) / std::fabs(r.y[i]);
}

// Output points 0.4, 4, 40, ... 4e10, as the problem is usually run.
std::vector<double> decades() {
  std::vector<double> touts;
  for (double t = 0.4; t < 5.0e10; t *= 10.0) touts.push_back(t);
  return touts;
}

TEST(IncrementFloor, WithoutItTheTextbookRobertsonFailsAtOnce) {
  Problem p = robertson_problem(1.0e-6, 1.0e-10);
  ConsoleCapture console;
  // The increments of y2 and y3, sqrt(u) times their weights, are lost
  // against y1 = 1 in the third equation: its row of the matrix is wrong and
  // the corrector cannot converge, whatever the step size.
  EXPECT_EQ(p.call(0.4), DAE_IDID_CORRECTOR_FAILED);
  EXPECT_EQ(p.iwork_at(DAE_IWORK_STEP_COUNT), 0);
}

TEST(IncrementFloor, TheTextbookRobertsonReachesFourTimesTenToTheTen) {
  const dae_extensions floor = [] {
    dae_extensions e = dae_extensions_default();
    e.increment_floor = 1;
    return e;
  }();
  Problem p = robertson_problem(1.0e-6, 1.0e-10);
  p.extensions_or_null = &floor;
  ConsoleCapture console;
  for (double tout : decades()) {
    int32_t idid = 0;
    do {
      idid = p.call(tout);
      if (idid == DAE_IDID_TOO_MANY_STEPS) p.info_at(DAE_INFO_START) = 1;
    } while (idid == DAE_IDID_TOO_MANY_STEPS);
    ASSERT_EQ(idid, DAE_IDID_TOUT_REACHED) << tout;
  }
  ASSERT_EQ(p.t, 4.0e10);
  EXPECT_LT(relative_error(p, robertson_reference[0], 0), 1.0e-3);
  EXPECT_LT(relative_error(p, robertson_reference[0], 2), 1.0e-3);
  // y2 is far below ATOL: only its size is controlled.
  EXPECT_LT(std::fabs(p.y[1] - robertson_reference[0].y[1]), 1.0e-10);
  RecordProperty("steps", p.iwork_at(DAE_IWORK_STEP_COUNT));
}

// One call from 0 to 1e11: with the specified HMIN = 4 u 1e11 the first
// steps are refused; HMIN from the current t lets them be as small as they
// must.
class CurrentTHmin : public ::testing::TestWithParam<double> {};

TEST_P(CurrentTHmin, OneCallReachesTenToTheEleven) {
  dae_extensions e = dae_extensions_default();
  e.increment_floor = 1;
  e.max_steps_per_call = 100000;
  Problem specified = robertson_problem(GetParam(), 1.0e-10);
  specified.extensions_or_null = &e;
  ConsoleCapture console;
  EXPECT_EQ(specified.call(1.0e11), DAE_IDID_ERROR_TEST_FAILED);

  e.hmin_rule = DAE_HMIN_CURRENT_T;
  Problem p = robertson_problem(GetParam(), 1.0e-10);
  p.extensions_or_null = &e;
  ASSERT_EQ(p.call(1.0e11), DAE_IDID_TOUT_REACHED);
  EXPECT_LT(relative_error(p, robertson_reference[1], 0), 1.0e-2);
  EXPECT_LT(relative_error(p, robertson_reference[1], 2), 1.0e-6);
}

INSTANTIATE_TEST_SUITE_P(Tolerances, CurrentTHmin, ::testing::Values(1.0e-6, 1.0e-8),
                         NumberName());

// The textbook residual's corrector fails at every attempt; each failure
// retries with h / 4 while that stays at or above HMIN, ten times at most.
TEST(GivenHmin, EndsTheRetriesWhenTheStepWouldFallBelowIt) {
  for (const double hmin : {0.0, 1.0e-3}) {
    SCOPED_TRACE(hmin);
    dae_extensions e = dae_extensions_default();
    if (hmin > 0.0) {
      e.hmin_rule = DAE_HMIN_GIVEN;
      e.hmin = hmin;
    }
    Problem p = robertson_problem(1.0e-6, 1.0e-10);
    p.info_at(DAE_INFO_USE_H0) = 1;
    p.rwork_at(DAE_RWORK_H) = 0.01;
    p.extensions_or_null = &e;
    ConsoleCapture console;
    EXPECT_EQ(p.call(1.0), DAE_IDID_CORRECTOR_FAILED);
    // 0.01 and 0.0025 are tried; 0.000625 is below the given HMIN.
    EXPECT_EQ(p.iwork_at(DAE_IWORK_CONVERGENCE_FAILURES), hmin > 0.0 ? 2 : 10);
  }
}

TEST(StepsPerCall, AnotherLimitEndsTheCallWithItsOwnMessage) {
  dae_extensions e = dae_extensions_default();
  e.max_steps_per_call = 10;
  Problem p(1, dae_test::decay_residual);
  p.user_reals[0] = -1.0;
  p.user_ints[0] = 1;
  p.y = {1.0};
  p.yprime = {-1.0};
  p.size_workspace();
  p.use_extensions = true;
  p.extensions_or_null = &e;
  ConsoleCapture console;
  ASSERT_EQ(p.call(100.0), DAE_IDID_TOO_MANY_STEPS);
  EXPECT_EQ(p.iwork_at(DAE_IWORK_STEP_COUNT), 10);
  EXPECT_EQ(console.take(), (Lines{dae_test::message(612), dae_test::int_line(10),
                                   dae_test::real_line(p.t), dae_test::message(611)}));
  p.info_at(DAE_INFO_START) = 1;
  ASSERT_EQ(p.call(100.0), DAE_IDID_TOO_MANY_STEPS);
  EXPECT_EQ(p.iwork_at(DAE_IWORK_STEP_COUNT), 20);
}

struct IllegalExtension {
  const char* name;
  void (*set)(dae_extensions&);
};

class IllegalExtensions : public ::testing::TestWithParam<IllegalExtension> {};

TEST_P(IllegalExtensions, AreRejected) {
  dae_extensions e = dae_extensions_default();
  GetParam().set(e);
  Problem p = robertson_problem(1.0e-6, 1.0e-6);
  p.extensions_or_null = &e;
  ConsoleCapture console;
  ASSERT_EQ(p.call(1.0), DAE_IDID_ILLEGAL_INPUT);
  EXPECT_EQ(console.take(), Lines{dae_test::message(27)});
}

INSTANTIATE_TEST_SUITE_P(
    Values, IllegalExtensions,
    ::testing::Values(
        IllegalExtension{"floor_two", [](dae_extensions& e) { e.increment_floor = 2; }},
        IllegalExtension{"unknown_rule", [](dae_extensions& e) { e.hmin_rule = 3; }},
        IllegalExtension{"given_zero",
                         [](dae_extensions& e) { e.hmin_rule = DAE_HMIN_GIVEN; }},
        IllegalExtension{"given_nan",
                         [](dae_extensions& e) {
                           e.hmin_rule = DAE_HMIN_GIVEN;
                           e.hmin = std::nan("");
                         }},
        IllegalExtension{"negative_steps",
                         [](dae_extensions& e) { e.max_steps_per_call = -1; }},
        // A size that describes no struct, whatever the fields hold.
        IllegalExtension{"size_zero", [](dae_extensions& e) { e.size = 0; }},
        IllegalExtension{"size_negative", [](dae_extensions& e) { e.size = -8; }},
        IllegalExtension{"constraint_three",
                         [](dae_extensions& e) {
                           static const int32_t codes[3] = {0, 3, 0};
                           e.constraints = codes;
                         }},
        IllegalExtension{"exclusion_two",
                         [](dae_extensions& e) {
                           static const int32_t none[3] = {0, 0, 0};
                           e.exclude_algebraic_from_error_test = 2;
                           e.algebraic = none;
                         }},
        IllegalExtension{"exclusion_without_mask",
                         [](dae_extensions& e) { e.exclude_algebraic_from_error_test = 1; }}),
    [](const auto& info) { return std::string(info.param.name); });

// A caller built against a shorter struct: fields beyond its size keep their
// defaults.
TEST(ExtensionsSize, FieldsBeyondTheCallersSizeAreNotRead) {
  dae_extensions e = dae_extensions_default();
  e.increment_floor = 1;
  e.hmin_rule = 99;  // beyond the size given below: never read
  e.size = static_cast<int32_t>(offsetof(dae_extensions, hmin_rule));
  Problem p = robertson_problem(1.0e-6, 1.0e-10);
  p.extensions_or_null = &e;
  ConsoleCapture console;
  EXPECT_EQ(p.call(1.0), DAE_IDID_TOUT_REACHED);
}

// A caller built before the constraints: its struct ends at
// max_steps_per_call, and whatever lies behind it is not read.
TEST(ExtensionsSize, AStructWithoutTheConstraintFieldsIsReadWithoutThem) {
  dae_extensions e = dae_extensions_default();
  static const int32_t illegal[3] = {5, 5, 5};
  e.constraints = illegal;
  e.exclude_algebraic_from_error_test = 7;
  e.increment_floor = 1;  // this Robertson needs it (above)
  e.size = static_cast<int32_t>(offsetof(dae_extensions, constraints));
  Problem p = robertson_problem(1.0e-6, 1.0e-10);
  p.extensions_or_null = &e;
  ConsoleCapture console;
  EXPECT_EQ(p.call(1.0), DAE_IDID_TOUT_REACHED);
}

}  // namespace

// dae_extensions_init writes no more than the caller's struct: a program
// built with an earlier, shorter struct (its first fields, up to
// max_steps_per_call) gets the defaults there and nothing beyond, and a
// call with that struct gives the bits of the full defaults.
TEST(ExtensionsInit, WritesOnlyTheCallersStruct) {
  const auto old_size = static_cast<std::int32_t>(offsetof(dae_extensions, constraints));
  alignas(dae_extensions) unsigned char bytes[sizeof(dae_extensions)];
  std::memset(bytes, 0xA5, sizeof bytes);
  dae_extensions_init(reinterpret_cast<dae_extensions*>(bytes), old_size);
  for (std::size_t i = static_cast<std::size_t>(old_size); i < sizeof bytes; ++i) {
    ASSERT_EQ(bytes[i], 0xA5) << "byte " << i;
  }
  dae_extensions old;
  std::memcpy(&old, bytes, sizeof old);
  EXPECT_EQ(old.size, old_size);
  EXPECT_EQ(old.increment_floor, 0);
  EXPECT_EQ(old.hmin_rule, DAE_HMIN_SPECIFIED);
  EXPECT_EQ(old.max_steps_per_call, 0);

  dae_extensions full;
  std::memset(&full, 0xA5, sizeof full);
  dae_extensions_init(&full, static_cast<std::int32_t>(sizeof full));
  const dae_extensions defaults = dae_extensions_default();
  EXPECT_EQ(full.size, defaults.size);
  EXPECT_EQ(full.hmin, 0.0);
  EXPECT_EQ(full.constraints, nullptr);
  EXPECT_EQ(full.sparse_solver, nullptr);
  EXPECT_EQ(full.krylov_solver, nullptr);
  EXPECT_EQ(full.propagated_error, 0);
  EXPECT_EQ(full.work, nullptr);
  EXPECT_EQ(full.work_length, 0);

  Problem with_old = robertson_problem(1.0e-6, 1.0e-10);
  with_old.extensions_or_null = &old;
  Problem plain = robertson_problem(1.0e-6, 1.0e-10);
  ConsoleCapture console;
  ASSERT_EQ(with_old.call(1.0), plain.call(1.0));
  EXPECT_EQ(std::memcmp(with_old.y.data(), plain.y.data(), sizeof(double) * with_old.y.size()), 0);

  dae_extensions_init(nullptr, old_size);  // nothing to write
  dae_extensions tiny = defaults;
  tiny.size = 77;
  dae_extensions_init(&tiny, 2);  // too small for its size field: untouched
  EXPECT_EQ(tiny.size, 77);
}
