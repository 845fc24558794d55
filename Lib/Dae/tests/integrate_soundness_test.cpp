// Soundness of dae_integrate on input and results that are not ordinary
// numbers, on workspaces that are too short, and across problems and calls:
// a NaN or infinity never ends in a positive IDID, nothing is read or written
// past LRW or LIW, and nothing of one problem reaches another.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "dae/dae.h"
#include "integrate_fixture.h"

namespace {

using dae_test::ConsoleCapture;
using dae_test::Problem;
using dae_test::Snapshot;
using Lines = std::vector<std::string>;
using dae_test::message;
using dae_test::real_line;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// y' = -y for every component; from t = user_reals[1] on, component
// user_ints[1] (or every component when it is -1) of G is NaN.
void nan_from_residual(const double* t, const double* y, const double* yp, double* delta,
                       int32_t*, double* user_reals, int32_t* user_ints) {
  const int32_t n = user_ints[0];
  for (int32_t i = 0; i < n; ++i) {
    delta[i] = yp[i] + y[i];
    if (*t >= user_reals[1] && (user_ints[1] == -1 || user_ints[1] == i)) delta[i] = nan;
  }
}

Problem decay(int32_t n) {
  Problem p(n, dae_test::decay_residual);
  p.user_reals[0] = -1.0;
  p.user_ints[0] = n;
  for (int32_t i = 0; i < n; ++i) {
    p.y[i] = 1.0;
    p.yprime[i] = -1.0;
  }
  return p;
}

// The call is refused with the given message first, and changes nothing
// the caller passed.
void expect_rejected(Problem& p, double tout, int message_number) {
  const Snapshot before(p);
  ConsoleCapture console;
  ASSERT_EQ(p.call(tout), DAE_IDID_ILLEGAL_INPUT);
  EXPECT_EQ(p.info_at(DAE_INFO_START), -1);
  dae_test::expect_unchanged(p, before);
  const Lines lines = console.take();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], message(message_number));
}

// ---- NaN in the residual -----------------------------------------------------------

struct NanCase {
  const char* name;
  int32_t component;  // -1: every component
};

class NanResidual : public ::testing::TestWithParam<NanCase> {};

TEST_P(NanResidual, NeverEndsInSuccess) {
  Problem p(3, nan_from_residual);
  p.user_ints[0] = 3;
  p.user_ints[1] = GetParam().component;
  p.user_reals[1] = 0.3;
  p.y = {1.0, 1.0, 1.0};
  p.yprime = {-1.0, -1.0, -1.0};
  p.size_workspace();
  ConsoleCapture console;
  const int32_t idid = p.call(1.0);
  EXPECT_LT(idid, 0);
  EXPECT_LT(p.t, 0.3) << "the integration stops before the residual turns NaN";
  for (double v : p.y) EXPECT_TRUE(std::isfinite(v));
}

INSTANTIATE_TEST_SUITE_P(Components, NanResidual,
                         ::testing::Values(NanCase{"all", -1}, NanCase{"middle", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Input that is not finite is illegal --------------------------------------------

struct IllegalCase {
  const char* name;
  void (*set)(Problem&);  // applied to a sized problem
  double tout;
  int message;
};

class NonFiniteInput : public ::testing::TestWithParam<IllegalCase> {};

TEST_P(NonFiniteInput, IsRejectedWithItsMessage) {
  Problem p = decay(2);
  p.size_workspace();
  GetParam().set(p);
  expect_rejected(p, GetParam().tout, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, NonFiniteInput,
    ::testing::Values(
        IllegalCase{"rtol_nan", [](Problem& p) { p.rtol[0] = nan; }, 1.0, 20},
        IllegalCase{"rtol_inf", [](Problem& p) { p.rtol[0] = inf; }, 1.0, 20},
        IllegalCase{"atol_nan", [](Problem& p) { p.atol[0] = nan; }, 1.0, 20},
        IllegalCase{"atol_inf_in_vector",
                    [](Problem& p) {
                      p.info_at(DAE_INFO_VECTOR_TOLERANCES) = 1;
                      p.atol[1] = inf;
                    },
                    1.0, 20},
        IllegalCase{"y0_nan", [](Problem& p) { p.y[1] = nan; }, 1.0, 25},
        IllegalCase{"y0_inf", [](Problem& p) { p.y[0] = inf; }, 1.0, 25},
        IllegalCase{"yprime0_nan", [](Problem& p) { p.yprime[1] = nan; }, 1.0, 29},
        IllegalCase{"weights_overflow",
                    [](Problem& p) {
                      p.rtol[0] = 1.0e308;
                      p.y[0] = 10.0;
                    },
                    1.0, 25},
        IllegalCase{"t_nan", [](Problem& p) { p.t = nan; }, 1.0, 21},
        IllegalCase{"tout_inf", [](Problem&) {}, inf, 21},
        IllegalCase{"tout_nan", [](Problem&) {}, nan, 21},
        // 0.001 (TOUT - T) underflows to 0.
        IllegalCase{"interval_too_small_for_h0", [](Problem&) {}, 1.0e-321, 14},
        IllegalCase{"h0_inf",
                    [](Problem& p) {
                      p.info_at(DAE_INFO_USE_H0) = 1;
                      p.rwork_at(DAE_RWORK_H) = inf;
                    },
                    1.0, 22},
        IllegalCase{"h0_nan",
                    [](Problem& p) {
                      p.info_at(DAE_INFO_USE_H0) = 1;
                      p.rwork_at(DAE_RWORK_H) = nan;
                    },
                    1.0, 22},
        IllegalCase{"hmax_inf",
                    [](Problem& p) {
                      p.info_at(DAE_INFO_USE_HMAX) = 1;
                      p.rwork_at(DAE_RWORK_HMAX) = inf;
                    },
                    1.0, 23},
        IllegalCase{"hmax_nan",
                    [](Problem& p) {
                      p.info_at(DAE_INFO_USE_HMAX) = 1;
                      p.rwork_at(DAE_RWORK_HMAX) = nan;
                    },
                    1.0, 10},
        IllegalCase{"tstop_nan",
                    [](Problem& p) {
                      p.info_at(DAE_INFO_USE_TSTOP) = 1;
                      p.rwork_at(DAE_RWORK_TSTOP) = nan;
                    },
                    1.0, 24},
        // TSTOP = T: the initial step shortened to reach it would be 0, and
        // TSTOP lies behind TOUT in the direction of integration.
        IllegalCase{"tstop_at_t",
                    [](Problem& p) {
                      p.info_at(DAE_INFO_USE_TSTOP) = 1;
                      p.rwork_at(DAE_RWORK_TSTOP) = 0.0;
                    },
                    1.0, 9}),
    [](const auto& info) { return std::string(info.param.name); });

// Directions are judged by signs, not by products that underflow to 0 for
// tiny intervals.
TEST(TinyIntervals, TstopAtTIsBehindATinyTout) {
  Problem p = decay(2);
  p.size_workspace();
  p.info_at(DAE_INFO_USE_TSTOP) = 1;
  p.rwork_at(DAE_RWORK_TSTOP) = 0.0;
  expect_rejected(p, 9.3e-301, 9);
}

TEST(TinyIntervals, TstopBehindTWithASubnormalHmax) {
  // |H0| / HMAX overflows; H0 / that ratio would be -0 and have no direction.
  Problem p = decay(2);
  p.size_workspace();
  p.info_at(DAE_INFO_USE_TSTOP) = 1;
  p.info_at(DAE_INFO_USE_HMAX) = 1;
  p.rwork_at(DAE_RWORK_TSTOP) = 11.125;
  p.rwork_at(DAE_RWORK_HMAX) = 5e-324;
  expect_rejected(p, -1.25e-5, 15);
}

// y' = -y, refusing every second evaluation (IRES = -1).
void refuses_every_second(const double*, const double* y, const double* yp, double* delta,
                          int32_t* ires, double*, int32_t* user_ints) {
  for (int32_t i = 0; i < user_ints[0]; ++i) delta[i] = yp[i] + y[i];
  user_ints[1] += 1;
  if (user_ints[1] % 2 == 0) *ires = -1;
}

// A subnormal interval makes 1/H overflow; after an attempt whose matrix
// the residual refused, the next one must form a matrix of its own rather
// than solve with factors and pivots never written (IWORK holds garbage).
TEST(TinyIntervals, NoSolveWithAMatrixNeverFormed) {
  Problem p = decay(2);
  p.residual = refuses_every_second;
  p.size_workspace();
  ConsoleCapture console;
  const int32_t idid = p.call(5.4e-312);
  if (idid > 0) {
    for (double v : p.y) EXPECT_TRUE(std::isfinite(v));
  }
}

// y' = -y; its second evaluation, the first of the difference quotients,
// asks to stop.
void stops_in_first_difference(const double*, const double* y, const double* yp,
                               double* delta, int32_t* ires, double*, int32_t* user_ints) {
  for (int32_t i = 0; i < user_ints[0]; ++i) delta[i] = yp[i] + y[i];
  user_ints[1] += 1;
  if (user_ints[1] == 2) *ires = -2;
}

// The matrix was never formed: the continuation must form it rather than
// solve with factors and pivots never written (IWORK holds garbage).
TEST(StopRequest, ContinuingAfterAStopInsideTheDifferencesFormsTheMatrix) {
  Problem p = decay(2);
  p.residual = stops_in_first_difference;
  p.size_workspace();
  ConsoleCapture console;
  ASSERT_EQ(p.call(1.0), DAE_IDID_IRES_MINUS_TWO);
  EXPECT_EQ(p.iwork_at(DAE_IWORK_JACOBIAN_COUNT), 1);
  p.info_at(DAE_INFO_START) = 1;
  ASSERT_EQ(p.call(1.0), DAE_IDID_TOUT_REACHED);
  EXPECT_NEAR(p.y[0], std::exp(-1.0), 1.0e-4);
  EXPECT_GT(p.iwork_at(DAE_IWORK_JACOBIAN_COUNT), 1) << "a matrix was formed after the refused one";
}

// The first evaluation of a problem asks to stop, before any matrix is
// formed; a continuation must form one.
void stops_at_first_evaluation(const double*, const double* y, const double* yp,
                               double* delta, int32_t* ires, double*, int32_t* user_ints) {
  for (int32_t i = 0; i < user_ints[0]; ++i) delta[i] = yp[i] + y[i];
  user_ints[1] += 1;
  if (user_ints[1] == 1) *ires = -2;
}

TEST(StopRequest, ContinuingAfterAStopBeforeTheFirstMatrixFormsIt) {
  Problem p = decay(2);
  p.residual = stops_at_first_evaluation;
  p.size_workspace();
  ConsoleCapture console;
  ASSERT_EQ(p.call(1.0), DAE_IDID_IRES_MINUS_TWO);
  EXPECT_EQ(p.iwork_at(DAE_IWORK_JACOBIAN_COUNT), 0);
  p.info_at(DAE_INFO_START) = 1;
  ASSERT_EQ(p.call(1.0), DAE_IDID_TOUT_REACHED);
  EXPECT_NEAR(p.y[0], std::exp(-1.0), 1.0e-4);
  EXPECT_GT(p.iwork_at(DAE_IWORK_JACOBIAN_COUNT), 0);
}

// ---- Later calls check what they read -----------------------------------------------

// A problem that has taken its first call to t = 0.5 successfully.
Problem started_decay() {
  Problem p = decay(2);
  p.size_workspace();
  EXPECT_EQ(p.call(0.5), DAE_IDID_TOUT_REACHED);
  return p;
}

struct LaterCase {
  const char* name;
  void (*set)(Problem&);
  int message;
};

class LaterCall : public ::testing::TestWithParam<LaterCase> {};

TEST_P(LaterCall, IsRejectedWithItsMessage) {
  Problem p = started_decay();
  GetParam().set(p);
  expect_rejected(p, 1.0, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, LaterCall,
    ::testing::Values(
        LaterCase{"hmax_zero",
                  [](Problem& p) {
                    p.info_at(DAE_INFO_USE_HMAX) = 1;
                    p.rwork_at(DAE_RWORK_HMAX) = 0.0;
                  },
                  10},
        LaterCase{"hmax_negative",
                  [](Problem& p) {
                    p.info_at(DAE_INFO_USE_HMAX) = 1;
                    p.rwork_at(DAE_RWORK_HMAX) = -0.1;
                  },
                  10},
        LaterCase{"hmax_inf",
                  [](Problem& p) {
                    p.info_at(DAE_INFO_USE_HMAX) = 1;
                    p.rwork_at(DAE_RWORK_HMAX) = inf;
                  },
                  23},
        LaterCase{"tstop_inf",
                  [](Problem& p) {
                    p.info_at(DAE_INFO_USE_TSTOP) = 1;
                    p.rwork_at(DAE_RWORK_TSTOP) = inf;
                  },
                  24},
        LaterCase{"rtol_nan", [](Problem& p) { p.rtol[0] = nan; }, 20},
        LaterCase{"t_nan", [](Problem& p) { p.t = nan; }, 21},
        LaterCase{"iwork_shortened", [](Problem& p) { p.liw = 21; }, 5},
        LaterCase{"step_size_zero", [](Problem& p) { p.rwork_at(DAE_RWORK_H) = 0.0; }, 28},
        LaterCase{"y_nan", [](Problem& p) { p.y[1] = nan; }, 29},
        LaterCase{"yprime_inf", [](Problem& p) { p.yprime[0] = -inf; }, 29},
        LaterCase{"step_size_nan", [](Problem& p) { p.rwork_at(DAE_RWORK_H) = nan; }, 28},
        LaterCase{"rwork_shortened", [](Problem& p) { p.lrw = p.lrw - 1; }, 4}),
    [](const auto& info) { return std::string(info.param.name); });

// A first call can fail before the step has set up its history; such a
// problem cannot be continued, only started again.
struct NeverStartedCase {
  const char* name;
  void (*set)(Problem&);
  int32_t first_idid;
};

class NeverStarted : public ::testing::TestWithParam<NeverStartedCase> {};

void refuse_always(const double*, const double*, const double*, double* delta, int32_t* ires,
                   double*, int32_t*) {
  delta[0] = 0.0;
  *ires = -2;
}

TEST_P(NeverStarted, ContinuationIsRejected) {
  Problem p = decay(1);
  p.size_workspace();
  GetParam().set(p);
  ConsoleCapture console;
  ASSERT_EQ(p.call(1.0), GetParam().first_idid);
  console.take();
  p.info_at(DAE_INFO_START) = 1;
  const Snapshot before(p);
  ASSERT_EQ(p.call(1.0), DAE_IDID_ILLEGAL_INPUT);
  dae_test::expect_unchanged(p, before);
  EXPECT_EQ(console.take(), Lines{message(26)});
}

INSTANTIATE_TEST_SUITE_P(
    FirstCallFailures, NeverStarted,
    ::testing::Values(
        NeverStartedCase{"too_much_accuracy",
                         [](Problem& p) { p.set_tolerances(1.0e-20, 1.0e-20); },
                         DAE_IDID_TOO_MUCH_ACCURACY},
        NeverStartedCase{"initial_derivative",
                         [](Problem& p) {
                           p.info_at(DAE_INFO_COMPUTE_YPRIME) = 1;
                           p.residual = refuse_always;
                         },
                         DAE_IDID_INITIAL_YPRIME_FAILED},
        NeverStartedCase{"illegal_input", [](Problem& p) { p.rtol[0] = -1.0; },
                         DAE_IDID_ILLEGAL_INPUT}),
    [](const auto& info) { return std::string(info.param.name); });

// A new problem that is rejected after its checks have begun writing IWORK
// leaves nothing that can be continued: not the earlier problem's history
// either.
TEST(NeverStarted, ARejectedNewProblemEndsTheEarlierOne) {
  Problem p = started_decay();
  p.info_at(DAE_INFO_START) = 0;
  p.info_at(DAE_INFO_BANDED) = 1;
  p.iwork_at(DAE_IWORK_ML) = 1;
  p.iwork_at(DAE_IWORK_MU) = 1;  // the RWORK of the dense problem is too short now
  ConsoleCapture console;
  ASSERT_EQ(p.call(1.0), DAE_IDID_ILLEGAL_INPUT);
  EXPECT_EQ(console.take()[0], message(4));
  p.info_at(DAE_INFO_START) = 1;
  expect_rejected(p, 1.0, 26);
}

// ---- Workspace lengths -----------------------------------------------------------------

// Arrays of exactly the declared lengths, so that a sanitizer sees any access
// beyond them.
TEST(ShortWorkspace, IworkShorterThanItsHeadIsReportedUntouched) {
  for (int32_t liw : {0, 2, 5, 19}) {
    SCOPED_TRACE(liw);
    Problem p = decay(2);
    p.info_at(DAE_INFO_USE_MAXORD) = 1;
    p.size_workspace();
    p.iwork.assign(static_cast<std::size_t>(liw), 7);
    p.liw = liw;
    ConsoleCapture console;
    ASSERT_EQ(p.call(1.0), DAE_IDID_ILLEGAL_INPUT);
    EXPECT_EQ(console.take(), (Lines{message(5), dae_test::int_line(22, liw)}));
    for (int32_t v : p.iwork) EXPECT_EQ(v, 7);
  }
}

TEST(ShortWorkspace, BandBeyondSixtyFourBitsIsRejected) {
  // (2 ML + MU + 1) NEQ would overflow 64 bits and come out negative.
  Problem p = decay(1);
  const int32_t neq = 2000000000;
  p.neq = neq;
  p.info_at(DAE_INFO_BANDED) = 1;
  p.rwork.assign(1000, 0.0);
  p.lrw = 1000;
  p.iwork.assign(static_cast<std::size_t>(DAE_IWORK_HEAD), 0);
  p.iwork_at(DAE_IWORK_ML) = neq - 1;
  p.iwork_at(DAE_IWORK_MU) = neq - 1;
  p.liw = std::numeric_limits<int32_t>::max();  // the RWORK check comes first
  ConsoleCapture console;
  ASSERT_EQ(p.call(1.0), DAE_IDID_ILLEGAL_INPUT);
  EXPECT_EQ(console.take(),
            (Lines{message(4), dae_test::int_line(std::numeric_limits<int32_t>::max(), 1000)}));
  for (double v : p.rwork) EXPECT_EQ(v, 0.0);
}

TEST(RequiredLengths, ArgumentsThatDescribeNoProblemGiveMinusOne) {
  EXPECT_EQ(dae_required_lrw(10, 5, 1, 0, -1, 0), -1);
  EXPECT_EQ(dae_required_lrw(10, 5, 1, 0, 0, 10), -1);
  EXPECT_EQ(dae_required_lrw(0, 5, 0, 0, 0, 0), -1);
  EXPECT_EQ(dae_required_lrw(10, 6, 0, 0, 0, 0), -1);
  EXPECT_EQ(dae_required_lrw(10, 5, 2, 0, 0, 0), -1);
  EXPECT_EQ(dae_required_liw(0), -1);
  // Dense problems ignore ML and MU, whatever is left there.
  EXPECT_EQ(dae_required_lrw(80, 5, 0, 0, 1 << 30, 1 << 30), 7160);
  EXPECT_EQ(dae_required_lrw(10, 5, 1, 0, 2, 1), 196);
  EXPECT_EQ(dae_required_lrw(2000000000, 5, 1, 0, 1999999999, 1999999999),
            std::numeric_limits<int64_t>::max());
}

TEST(DenseProblem, BandWidthsLeftInIworkAreNotUsed) {
  Problem p = decay(3);
  p.size_workspace();
  p.iwork_at(DAE_IWORK_ML) = 1 << 30;
  p.iwork_at(DAE_IWORK_MU) = 1 << 30;
  EXPECT_EQ(p.call(1.0), DAE_IDID_TOUT_REACHED);
  EXPECT_NEAR(p.y[0], std::exp(-1.0), 1.0e-4);
}

// ---- Nothing crosses from one problem to another -------------------------------------

// G1 = G2 = y1' + y1: the iteration matrix is singular.  From t < 0.005 on
// (the retry after the first singular attempt) the residual asks to stop.
void singular_then_stop(const double* t, const double* y, const double* yp, double* delta,
                        int32_t* ires, double*, int32_t*) {
  delta[0] = yp[0] + y[0];
  delta[1] = yp[0] + y[0];
  if (*t < 0.005) *ires = -2;
}

TEST(StopRequest, EndsWithMinusElevenAfterASingularAttempt) {
  Problem p(2, singular_then_stop);
  p.y = {1.0, 1.0};
  p.yprime = {-1.0, 0.0};
  p.info_at(DAE_INFO_USE_H0) = 1;
  p.size_workspace();
  p.rwork_at(DAE_RWORK_H) = 0.01;
  ConsoleCapture console;
  EXPECT_EQ(p.call(1.0), DAE_IDID_IRES_MINUS_TWO);
  EXPECT_EQ(p.iwork_at(DAE_IWORK_JACOBIAN_COUNT), 1);
}

// ---- IRES is 0 on entry to every residual evaluation ----------------------------------

// y' = -y, leaving IRES = 1 (treated like 0); user_ints[1] counts the calls
// that found IRES other than 0 on entry.
void leaves_positive_ires(const double*, const double* y, const double* yp, double* delta,
                          int32_t* ires, double*, int32_t* user_ints) {
  if (*ires != 0) user_ints[1] += 1;
  for (int32_t i = 0; i < user_ints[0]; ++i) delta[i] = yp[i] + y[i];
  *ires = 1;
}

TEST(ResidualCalls, StartWithIresZero) {
  for (int banded = 0; banded <= 1; ++banded) {
    SCOPED_TRACE(banded);
    Problem p = decay(4);
    p.residual = leaves_positive_ires;
    p.info_at(DAE_INFO_BANDED) = banded;
    p.size_workspace();
    EXPECT_EQ(p.call(1.0), DAE_IDID_TOUT_REACHED);
    EXPECT_GT(p.iwork_at(DAE_IWORK_JACOBIAN_COUNT), 0);
    EXPECT_EQ(p.user_ints[1], 0);
  }
}

// ---- One rule for the options read on later calls --------------------------------------

// On a later call INFO(3) = 2 reads as off, like 0, everywhere in the call:
// the answer and every workspace bit are those of INFO(3) = 0.
TEST(LaterFlags, AnyValueButOneIsOff) {
  Problem two = started_decay();
  Problem zero = started_decay();
  two.info_at(DAE_INFO_EVERY_STEP) = 2;
  for (double tout : {0.7, 0.6, 2.0}) {
    SCOPED_TRACE(tout);
    const int32_t idid = zero.call(tout);
    EXPECT_EQ(two.call(tout), idid);
    EXPECT_TRUE(dae_test::same_bits(two.t, zero.t));
    EXPECT_TRUE(dae_test::same_bits(two.y, zero.y));
    EXPECT_TRUE(dae_test::same_bits(two.rwork, zero.rwork));
    EXPECT_EQ(two.iwork, zero.iwork);
  }
}

}  // namespace
