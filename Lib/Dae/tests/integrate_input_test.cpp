// Input checks of dae_integrate: every illegal input is rejected with its
// message and IDID = -33 before anything is integrated, leaving T, Y, YPRIME,
// RTOL and ATOL as they were; the call with INFO(1) = -1 only writes its
// three messages.
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "integrate_fixture.h"

namespace {

using dae_test::ConsoleCapture;
using dae_test::int_line;
using dae_test::message;
using dae_test::Problem;
using dae_test::real_line;
using dae_test::Snapshot;
using Lines = std::vector<std::string>;

// The rows lean on these two values: T = 1 is exactly representable, TOUT - T is +1, so the
// direction of integration is positive, and a TSTOP of 1.5 falls between them while 0.5 falls
// behind both.
constexpr double t0 = 1.0;
constexpr double tout0 = 2.0;

// A legal first call: three copies of y' = -y from T = 1 towards TOUT = 2.
Problem legal_problem() {
  Problem p(3, dae_test::decay_residual);
  p.t = t0;
  p.user_reals[0] = -1.0;
  p.user_ints[0] = 3;
  p.y = {1.0, 2.0, 3.0};
  // YPRIME is -Y component by component, so the residual y' - lambda y with lambda = -1 is zero at
  // the start and the problem needs no correction before its first step.
  p.yprime = {-1.0, -2.0, -3.0};
  p.set_tolerances(1.0e-6, 1.0e-6);
  // Gives exact lengths: 40 + (MAXORD + 4) NEQ + NEQ^2 = 40 + 27 + 9 = 76 reals and 20 + NEQ = 23
  // integers. With no slack, taking one element off either length is enough for a rejection.
  p.size_workspace();
  return p;
}

// Rejected with message 4 (LRW) if the band sizes are those of `p`.
void make_banded(Problem& p, int32_t ml, int32_t mu) {
  p.info_at(DAE_INFO_BANDED) = 1;
  // The lengths come from p.ml and p.mu, which the rows calling this leave at 0, and not from the
  // ml and mu passed in.
  p.size_workspace();
  // Must follow size_workspace, which stores p.ml and p.mu in these same two places and would
  // overwrite the bad widths.
  p.iwork_at(DAE_IWORK_ML) = ml;
  p.iwork_at(DAE_IWORK_MU) = mu;
}

// One row of the first-call table. The test applies spoil to a fresh legal problem and only then
// asks expected for the lines, so expected sees the spoiled values, for instance an LRW that is
// already one short.
struct BadInput {
  // Becomes the suffix of the test name, so it must be unique in the table and hold only letters,
  // digits and underscores; hence "minus_1" instead of "-1".
  std::string name;
  // Spoils one input of the legal problem (and may move TOUT).
  std::function<void(Problem&, double& tout)> spoil;
  // The console lines expected from the call.
  std::function<Lines(const Problem&, double tout)> expected;
};

// Builds the table once, before the tests run. The functions in the rows are called much later, so
// those made in loops capture the loop value by copy; a reference would dangle by then. A new row
// should spoil just one thing, unless it is there to pin the order of two checks.
std::vector<BadInput> bad_inputs() {
  std::vector<BadInput> rows;
  // INFO(1) is tried with 2 and -2 rather than with the 2 and -1 of the loop below, because -1 is
  // a meaningful value here: it selects the call that only writes its three messages.
  rows.push_back({"info1_is_2", [](Problem& p, double&) { p.info_at(DAE_INFO_START) = 2; },
                  [](const Problem&, double) { return Lines{message(1)}; }});
  rows.push_back({"info1_is_minus_2",
                  [](Problem& p, double&) { p.info_at(DAE_INFO_START) = -2; },
                  [](const Problem&, double) { return Lines{message(1)}; }});
  // Ten options times two values gives twenty rows. The values sit just outside 0 and 1 on either
  // side, so a check that tests only one side fails half of them.
  for (int i = 2; i <= 11; ++i) {
    for (const int32_t value : {2, -1}) {
      rows.push_back({"info" + std::to_string(i) + "_is_" + (value < 0 ? "minus_1" : "2"),
                      [i, value](Problem& p, double&) { p.info_at(i) = value; },
                      [](const Problem&, double) { return Lines{message(1)}; }});
    }
  }
  // Only the NEQ argument changes; the arrays and user_ints[0] keep their size of 3. Zero is the
  // boundary case, as the smallest legal NEQ is 1.
  for (const int32_t neq : {0, -4}) {
    rows.push_back({"neq_" + std::string(neq < 0 ? "minus_4" : "0"),
                    [neq](Problem& p, double&) { p.neq = neq; },
                    [neq](const Problem&, double) { return Lines{message(2), int_line(neq)}; }});
  }
  for (const int32_t maxord : {0, 6, -1}) {
    rows.push_back({"maxord_" + std::string(maxord < 0 ? "minus_1" : std::to_string(maxord)),
                    [maxord](Problem& p, double&) {
                      p.info_at(DAE_INFO_USE_MAXORD) = 1;
                      // Written straight into IWORK, leaving p.maxord and the lengths alone, so
                      // the bad order meets a workspace that is sized for order 5. The values 0
                      // and 6 are the nearest neighbours of the legal range 1 to 5.
                      p.iwork_at(DAE_IWORK_MAXORD) = maxord;
                    },
                    [maxord](const Problem&, double) {
                      return Lines{message(3), int_line(maxord)};
                    }});
  }
  rows.push_back({"lrw_one_short", [](Problem& p, double&) { --p.lrw; },
                  [](const Problem& p, double) {
                    // LRW has already been lowered when this runs, so p.lrw + 1 is the needed
                    // length: the line shows I1 = 76 and I2 = 75.
                    return Lines{message(4), int_line(p.lrw + 1, p.lrw)};
                  }});
  rows.push_back({"lrw_short_for_maxord",
                  [](Problem& p, double&) {
                    // Sized for MAXORD = 2, but the default MAXORD is 5.
                    p.info_at(DAE_INFO_USE_MAXORD) = 1;
                    p.maxord = 2;
                    p.size_workspace();
                    // Switching the option off after sizing makes the integrator fall back on
                    // order 5. The workspace holds 40 + 6 * 3 + 9 = 67 reals, while 40 + 9 * 3 + 9
                    // = 76 are needed.
                    p.info_at(DAE_INFO_USE_MAXORD) = 0;
                  },
                  [](const Problem& p, double) {
                    // Three more orders cost one column of NEQ = 3 reals each, hence 3 * 3.
                    return Lines{message(4), int_line(p.lrw + 3 * 3, p.lrw)};
                  }});
  rows.push_back({"lrw_banded_differences_needs_save_area",
                  [](Problem& p, double&) {
                    // Sized for a banded user Jacobian; differences need
                    // 2 (NEQ / (ML + MU + 1) + 1) more reals.
                    p.info_at(DAE_INFO_BANDED) = 1;
                    p.info_at(DAE_INFO_USER_JACOBIAN) = 1;
                    p.ml = 1;
                    p.mu = 0;
                    p.size_workspace();
                    // Sizing happened while the option was on, without the save area. Turning it
                    // off calls for 2 * (3 / 2 + 1) = 4 more reals, where 3 / 2 is integer
                    // division and gives 1: 76 are present and 80 are needed.
                    p.info_at(DAE_INFO_USER_JACOBIAN) = 0;
                  },
                  [](const Problem& p, double) {
                    return Lines{message(4), int_line(p.lrw + 2 * (3 / 2 + 1), p.lrw)};
                  }});
  rows.push_back({"liw_one_short", [](Problem& p, double&) { --p.liw; },
                  [](const Problem& p, double) {
                    // The same pattern as for LRW: 20 + NEQ = 23 integers are needed and 22 are
                    // declared.
                    return Lines{message(5), int_line(p.liw + 1, p.liw)};
                  }});
  rows.push_back({"rtol_negative", [](Problem& p, double&) { p.rtol[0] = -1.0e-6; },
                  [](const Problem&, double) { return Lines{message(6)}; }});
  rows.push_back({"atol_negative", [](Problem& p, double&) { p.atol[0] = -1.0e-6; },
                  [](const Problem&, double) { return Lines{message(7)}; }});
  // Each tolerance alone may be zero; it is the pair being zero that brings message 8. Compare
  // weight_zero below, where RTOL stays positive.
  rows.push_back({"rtol_and_atol_zero", [](Problem& p, double&) { p.set_tolerances(0.0, 0.0); },
                  [](const Problem&, double) { return Lines{message(8)}; }});
  rows.push_back({"vector_rtol_third_negative",
                  [](Problem& p, double&) {
                    p.info_at(DAE_INFO_VECTOR_TOLERANCES) = 1;
                    // The first two elements stay positive, so the row passes only if the check
                    // looks beyond element 1 once INFO(2) is set.
                    p.rtol[2] = -1.0e-9;
                  },
                  [](const Problem&, double) { return Lines{message(6)}; }});
  rows.push_back({"vector_atol_second_negative",
                  [](Problem& p, double&) {
                    p.info_at(DAE_INFO_VECTOR_TOLERANCES) = 1;
                    p.atol[1] = -1.0e-9;
                  },
                  [](const Problem&, double) { return Lines{message(7)}; }});
  rows.push_back({"vector_tolerances_all_zero",
                  [](Problem& p, double&) {
                    p.info_at(DAE_INFO_VECTOR_TOLERANCES) = 1;
                    p.set_tolerances(0.0, 0.0);
                  },
                  [](const Problem&, double) { return Lines{message(8)}; }});
  rows.push_back({"tstop_behind_tout",
                  [](Problem& p, double&) {
                    p.info_at(DAE_INFO_USE_TSTOP) = 1;
                    // TSTOP = 1.5 lies ahead of T = 1 but short of TOUT = 2, so it conflicts with
                    // TOUT alone. A TSTOP behind T is a different case with message 15, covered
                    // further down.
                    p.rwork_at(DAE_RWORK_TSTOP) = 1.5;
                  },
                  [](const Problem&, double tout) { return Lines{message(9), real_line(1.5, tout)}; }});
  for (const double hmax : {0.0, -0.5}) {
    rows.push_back({hmax == 0.0 ? "hmax_zero" : "hmax_negative",
                    [hmax](Problem& p, double&) {
                      p.info_at(DAE_INFO_USE_HMAX) = 1;
                      p.rwork_at(DAE_RWORK_HMAX) = hmax;
                    },
                    [hmax](const Problem&, double) { return Lines{message(10), real_line(hmax)}; }});
  }
  rows.push_back({"h0_pointing_away_from_tout",
                  [](Problem& p, double&) {
                    p.info_at(DAE_INFO_USE_H0) = 1;
                    // The sign is what is wrong: TOUT - T is +1 while the step is negative. The
                    // message reports TOUT and T, not the step, which is why expected passes tout
                    // and p.t.
                    p.rwork_at(DAE_RWORK_H) = -0.01;
                  },
                  [](const Problem& p, double tout) { return Lines{message(11), real_line(tout, p.t)}; }});
  rows.push_back({"h0_zero",
                  [](Problem& p, double&) {
                    p.info_at(DAE_INFO_USE_H0) = 1;
                    p.rwork_at(DAE_RWORK_H) = 0.0;
                  },
                  [](const Problem&, double) { return Lines{message(12)}; }});
  rows.push_back({"weight_zero",
                  [](Problem& p, double&) {
                    // In scalar mode this one element serves all components. With Y(2) = 0 the
                    // second weight is 1e-6 * 0 + 0 = 0, although RTOL itself is legal, so the
                    // tolerance checks pass and the weight check has to catch it.
                    p.atol[0] = 0.0;
                    p.y[1] = 0.0;
                  },
                  [](const Problem&, double) { return Lines{message(13)}; }});
  rows.push_back({"tout_too_close",
                  [](Problem&, double& tout) { tout = t0 + std::ldexp(1.0, -52); },
                  [](const Problem& p, double tout) { return Lines{message(14), real_line(tout, p.t)}; }});
  rows.push_back({"tstop_behind_t",
                  [](Problem& p, double&) {
                    p.info_at(DAE_INFO_USE_TSTOP) = 1;
                    // 0.5 is behind T = 1 and behind TOUT = 2 as well. Only message 15 is
                    // expected, so the comparison with T has to win over the one with TOUT that
                    // gives message 9.
                    p.rwork_at(DAE_RWORK_TSTOP) = 0.5;
                  },
                  [](const Problem& p, double) { return Lines{message(15), real_line(0.5, p.t)}; }});
  rows.push_back({"ml_negative", [](Problem& p, double&) { make_banded(p, -1, 1); },
                  [](const Problem&, double) { return Lines{message(17), int_line(-1)}; }});
  // With NEQ = 3 the widest legal half-bandwidth is 2, so 3 is the first value too large.
  // LowerBandwidthNeqMinusOneIsAccepted covers the other side of this limit.
  rows.push_back({"ml_equal_to_neq", [](Problem& p, double&) { make_banded(p, 3, 1); },
                  [](const Problem&, double) { return Lines{message(17), int_line(3)}; }});
  rows.push_back({"mu_negative", [](Problem& p, double&) { make_banded(p, 1, -2); },
                  [](const Problem&, double) { return Lines{message(18), int_line(-2)}; }});
  // ML is 2, still legal, so that the check of ML passes and the fault found is that of MU.
  rows.push_back({"mu_equal_to_neq", [](Problem& p, double&) { make_banded(p, 2, 3); },
                  [](const Problem&, double) { return Lines{message(18), int_line(3)}; }});
  rows.push_back({"tout_equal_to_t", [](Problem&, double& tout) { tout = t0; },
                  [](const Problem& p, double tout) { return Lines{message(19), real_line(tout, p.t)}; }});
  // Two faults at once: the earlier check reports.
  rows.push_back({"info_checked_before_neq",
                  [](Problem& p, double&) {
                    p.neq = 0;
                    p.info_at(DAE_INFO_EVERY_STEP) = 2;
                  },
                  [](const Problem&, double) { return Lines{message(1)}; }});
  rows.push_back({"lrw_checked_before_tout",
                  [](Problem& p, double& tout) {
                    --p.lrw;
                    tout = t0;
                  },
                  [](const Problem& p, double) {
                    return Lines{message(4), int_line(p.lrw + 1, p.lrw)};
                  }});
  rows.push_back({"ml_checked_before_lrw",
                  [](Problem& p, double&) {
                    make_banded(p, 5, 0);
                    // Ten reals are too few for any layout. The needed length depends on ML, so ML
                    // has to be judged first; otherwise message 4 would report a length computed
                    // from a meaningless width.
                    p.lrw = 10;
                  },
                  [](const Problem&, double) { return Lines{message(17), int_line(5)}; }});
  rows.push_back({"tolerances_checked_before_weights",
                  [](Problem& p, double&) {
                    // The second fault is a zero weight: with ATOL(1) = 0 and Y(1) = 0 the first
                    // weight is -1 * 0 + 0. The negative RTOL must be reported before any weight
                    // is formed.
                    p.rtol[0] = -1.0;
                    p.atol[0] = 0.0;
                    p.y[0] = 0.0;
                  },
                  [](const Problem&, double) { return Lines{message(6)}; }});
  return rows;
}

// The call is rejected with exactly the expected lines, INFO(1) becomes -1,
// and T, Y, YPRIME, RTOL and ATOL keep every bit.
void expect_rejected_unchanged(Problem& p, const Snapshot& before, double tout,
                               const Lines& expected) {
  // Opened before the call, so take() returns the output of this call alone. Comparing the whole
  // list also fails the test when a second message follows the expected one.
  ConsoleCapture console;
  EXPECT_EQ(p.call(tout), DAE_IDID_ILLEGAL_INPUT);
  EXPECT_EQ(console.take(), expected);
  // This leaves the problem in the state where a further call only writes the unattended-error
  // messages, until the caller sets INFO(1) again.
  EXPECT_EQ(p.info_at(DAE_INFO_START), -1);
  dae_test::expect_unchanged(p, before);
}

// Carries no state of its own; each test builds its problem afresh, so rows can run alone or in
// any order.
class InputCheck : public ::testing::TestWithParam<BadInput> {};

TEST_P(InputCheck, RejectedWithItsMessageAndNothingChanged) {
  const BadInput& row = GetParam();
  Problem p = legal_problem();
  double tout = tout0;
  row.spoil(p, tout);
  // Taken after spoil, because several rows change Y, RTOL or ATOL themselves; the comparison must
  // start from what the call was given.
  const Snapshot before(p);
  // Worked out before the call, so that a call which wrongly moved T could not shift the expected
  // line along with it.
  const Lines expected = row.expected(p, tout);
  expect_rejected_unchanged(p, before, tout, expected);
}

INSTANTIATE_TEST_SUITE_P(FirstCall, InputCheck, ::testing::ValuesIn(bad_inputs()),
                         [](const ::testing::TestParamInfo<BadInput>& info) { return info.param.name; });

// ---- Inputs that look odd but are legal -----------------------------------------------

TEST(LegalInput, ScalarTolerancesReadOnlyTheFirstElement) {
  Problem p = legal_problem();
  p.rtol[1] = -1.0;  // never read with INFO(2) = 0
  p.atol[2] = -1.0;
  ConsoleCapture console;
  EXPECT_EQ(p.call(tout0), DAE_IDID_TOUT_REACHED);
  EXPECT_TRUE(console.take().empty());
  // The odd value must also survive a successful call: the integrator may not tidy up elements it
  // does not use.
  EXPECT_EQ(p.rtol[1], -1.0);
}

TEST(LegalInput, VectorToleranceWithOnlyOnePositiveElement) {
  Problem p = legal_problem();
  p.info_at(DAE_INFO_VECTOR_TOLERANCES) = 1;
  // RTOL is zero throughout, but ATOL is not, so every weight is 0 * |y| + 1e-6 and stays positive
  // whatever Y becomes. This is pure absolute error control.
  p.rtol = {0.0, 0.0, 0.0};
  p.atol = {1.0e-6, 1.0e-6, 1.0e-6};
  EXPECT_EQ(p.call(tout0), DAE_IDID_TOUT_REACHED);
}

TEST(LegalInput, LowerBandwidthNeqMinusOneIsAccepted) {
  Problem p = legal_problem();
  p.info_at(DAE_INFO_BANDED) = 1;
  // Here p.ml and p.mu are set before sizing, unlike in make_banded, so lengths and IWORK agree.
  // For NEQ = 3, widths of 2 and 2 cover the full matrix.
  p.ml = 2;
  p.mu = 2;
  p.size_workspace();
  EXPECT_EQ(p.call(tout0), DAE_IDID_TOUT_REACHED);
  // No Jacobian was given to the problem, so the band must have been filled by differences; this
  // also shows that a full-width band is not quietly switched to dense storage.
  EXPECT_EQ(p.iwork_at(DAE_IWORK_MATRIX_TYPE), DAE_MATRIX_BAND_DIFFERENCES);
}

// ---- Workspace lengths ------------------------------------------------------------------

TEST(WorkspaceLength, Neq80DenseNeeds7160) {
  Problem p(80, dae_test::decay_residual);
  p.user_reals[0] = -1.0;
  p.user_ints[0] = 80;
  std::fill(p.y.begin(), p.y.end(), 1.0);
  std::fill(p.yprime.begin(), p.yprime.end(), -1.0);
  p.set_tolerances(1.0e-5, 1.0e-5);
  p.size_workspace();
  // 40 + 9 * 80 + 80^2 = 40 + 720 + 6400 = 7160, and the integers are 20 + 80 = 100. Asserted,
  // since the rest of the test relies on these lengths.
  ASSERT_EQ(p.lrw, 7160);
  ASSERT_EQ(p.liw, 100);
  {
    // A copy, so the rejected call leaves p unused for the successful one below. Only the declared
    // length drops; the vector keeps its 7160 elements. The braces end this capture before the
    // next one starts.
    Problem short_one = p;
    short_one.lrw = 7159;
    ConsoleCapture console;
    EXPECT_EQ(short_one.call(1.0), DAE_IDID_ILLEGAL_INPUT);
    EXPECT_EQ(console.take(), (Lines{message(4), int_line(7160, 7159)}));
    EXPECT_EQ(console.bytes(),
              "DAE--  RWORK LENGTH NEEDED, LENRW (=I1), EXCEEDS LRW (=I2)\r\n"
              "     In above message,  I1 =      7160   I2 =      7159");
  }
  ConsoleCapture console;
  EXPECT_EQ(p.call(1.0), DAE_IDID_TOUT_REACHED);
  EXPECT_TRUE(console.take().empty());
}

// A residual that ends the integration at once: if a length check let a
// wrapped-round length through, the call would stop at the first residual
// evaluation (IDID = -11) before it formed a matrix.
void stop_residual(const double*, const double*, const double*, double* delta, int32_t* ires,
                   double*, int32_t* user_ints) {
  // Counts with user_ints[0] and not with NEQ, which lets a test declare a huge NEQ over tiny
  // arrays without this loop leaving them.
  for (int32_t i = 0; i < user_ints[0]; ++i) delta[i] = 0.0;
  *ires = -2;
}

// Also the length the message is expected to show as I1 when the needed length does not fit in 32
// bits.
constexpr int32_t int32_max = 2147483647;

TEST(WorkspaceLength, DenseLengthThatWrapsRoundIsRejected) {
  // NEQ^2 = 2^32 is 0 in 32 bits: a wrapped LENRW would be 40 + 9 NEQ.
  const int32_t n = 65536;
  Problem p(n, stop_residual);
  p.user_ints[0] = n;
  // Set by hand to 589864, the value a wrapped calculation would accept. The true need is 2^32 +
  // 589864 reals, about 34 GB, so size_workspace is no option here.
  p.lrw = 40 + 9 * n;
  p.rwork.assign(static_cast<std::size_t>(p.lrw), 0.0);
  p.liw = 20 + n;
  p.iwork.assign(static_cast<std::size_t>(p.liw), 0);
  ConsoleCapture console;
  EXPECT_EQ(p.call(1.0), DAE_IDID_ILLEGAL_INPUT);
  EXPECT_EQ(console.take(), (Lines{message(4), int_line(int32_max, p.lrw)}));
  // Confirms that the 64-bit length function gives the true size, so the 2147483647 in the message
  // is a cap and not the result of the calculation.
  EXPECT_GT(dae_required_lrw(n, 5, 0, 0, 0, 0), int64_t{int32_max});
}

TEST(WorkspaceLength, LargestNeqDenseIsRejected) {
  Problem p(1, stop_residual);
  // Raised after construction, so the arrays still hold one element and the call must be rejected
  // before it touches them. In 32 bits, 40 + 9 NEQ + NEQ^2 would wrap to -2147483616, which a
  // plain comparison with LRW = 1000 would let through.
  p.neq = int32_max;
  p.user_ints[0] = 1;
  p.lrw = 1000;
  p.rwork.assign(1000, 0.0);
  p.liw = 1000;
  p.iwork.assign(1000, 0);
  ConsoleCapture console;
  EXPECT_EQ(p.call(1.0), DAE_IDID_ILLEGAL_INPUT);
  EXPECT_EQ(console.take(), (Lines{message(4), int_line(int32_max, 1000)}));
}

TEST(WorkspaceLength, HugeBandIsRejected) {
  // (2 ML + MU + 1) NEQ = 299998 * 100000 does not fit in 32 bits.  RWORK is
  // really longer than the declared LRW, so that a wrong acceptance could not
  // write outside it before the residual stops the call.
  const int32_t n = 100000;
  Problem p(n, stop_residual);
  p.user_ints[0] = n;
  p.info_at(DAE_INFO_BANDED) = 1;
  p.lrw = 1000;
  // Enough for the 40 + 9 * 100000 = 900040 reals that come before the matrix. In 32 bits the band
  // term would wrap to -64971072, so the sum would be negative and look smaller than LRW.
  p.rwork.assign(1100000, 0.0);
  p.liw = 20 + n;
  p.iwork.assign(static_cast<std::size_t>(p.liw), 0);
  // n - 1 is the largest legal width, so the checks of ML and MU pass and the length check is the
  // one that is tested.
  p.iwork_at(DAE_IWORK_ML) = n - 1;
  p.iwork_at(DAE_IWORK_MU) = n - 1;
  ConsoleCapture console;
  EXPECT_EQ(p.call(1.0), DAE_IDID_ILLEGAL_INPUT);
  EXPECT_EQ(console.take(), (Lines{message(4), int_line(int32_max, 1000)}));
}

// ---- Checks of a resumed call ------------------------------------------------------------

struct BadResume {
  // Used as the test name suffix, under the same limits as in BadInput.
  std::string name;
  std::function<void(Problem&, double& tout)> spoil;
  std::function<Lines(const Problem&, double tout)> expected;
};

// Like bad_inputs, but spoil receives a problem that has already reached TOUT = 2 and a next TOUT
// of 3. The rows therefore work from p.t and RWORK as the first call left them, not from fixed
// times.
std::vector<BadResume> bad_resumes() {
  std::vector<BadResume> rows;
  rows.push_back({"tout_equal_to_t", [](Problem& p, double& tout) { tout = p.t; },
                  [](const Problem& p, double tout) { return Lines{message(19), real_line(tout, p.t)}; }});
  // The first call went forwards, so a TOUT half a unit back would reverse the direction without a
  // new start.
  rows.push_back({"tout_behind_t", [](Problem& p, double& tout) { tout = p.t - 0.5; },
                  [](const Problem& p, double tout) { return Lines{message(11), real_line(tout, p.t)}; }});
  rows.push_back({"tstop_behind_t",
                  [](Problem& p, double&) {
                    p.info_at(DAE_INFO_USE_TSTOP) = 1;
                    p.rwork_at(DAE_RWORK_TSTOP) = p.t - 0.25;
                  },
                  [](const Problem& p, double) {
                    return Lines{message(15), real_line(p.t - 0.25, p.t)};
                  }});
  rows.push_back({"tstop_behind_tout",
                  [](Problem& p, double& tout) {
                    p.info_at(DAE_INFO_USE_TSTOP) = 1;
                    // Both times are measured from the CURRENT_T entry of RWORK instead of p.t:
                    // TSTOP is 0.1 ahead of it and TOUT 0.2 ahead. TSTOP is thus not behind that
                    // point, only short of TOUT.
                    p.rwork_at(DAE_RWORK_TSTOP) = p.rwork_at(DAE_RWORK_CURRENT_T) + 0.1;
                    tout = p.rwork_at(DAE_RWORK_CURRENT_T) + 0.2;
                  },
                  [](const Problem& p, double tout) {
                    return Lines{message(9), real_line(p.rwork[0], tout)};
                  }});
  rows.push_back({"rtol_negative", [](Problem& p, double&) { p.rtol[0] = -1.0; },
                  [](const Problem&, double) { return Lines{message(6)}; }});
  rows.push_back({"atol_negative", [](Problem& p, double&) { p.atol[0] = -1.0; },
                  [](const Problem&, double) { return Lines{message(7)}; }});
  // Tolerances may be changed between calls, so they have to be checked again on a resumed call
  // and not just on the first.
  rows.push_back({"tolerances_zero", [](Problem& p, double&) { p.set_tolerances(0.0, 0.0); },
                  [](const Problem&, double) { return Lines{message(8)}; }});
  rows.push_back({"info1_is_3", [](Problem& p, double&) { p.info_at(DAE_INFO_START) = 3; },
                  [](const Problem&, double) { return Lines{message(1)}; }});
  return rows;
}

class ResumeCheck : public ::testing::TestWithParam<BadResume> {};

TEST_P(ResumeCheck, RejectedWithItsMessageAndNothingChanged) {
  const BadResume& row = GetParam();
  Problem p = legal_problem();
  // An ASSERT, because the rows make sense only after a successful call. INFO(1) is not touched
  // afterwards: the resumed call runs with the value the integrator stored there.
  ASSERT_EQ(p.call(tout0), DAE_IDID_TOUT_REACHED);
  double tout = 3.0;
  row.spoil(p, tout);
  const Snapshot before(p);
  const Lines expected = row.expected(p, tout);
  expect_rejected_unchanged(p, before, tout, expected);
}

INSTANTIATE_TEST_SUITE_P(ResumedCall, ResumeCheck, ::testing::ValuesIn(bad_resumes()),
                         [](const ::testing::TestParamInfo<BadResume>& info) { return info.param.name; });

// ---- INFO(1) = -1 -------------------------------------------------------------------------

void expect_untouched(const Problem& p, const Snapshot& before) {
  // Stricter than expect_unchanged: IDID, INFO, RWORK and IWORK must keep their contents too,
  // since this kind of call may write to the console but to none of the caller's data.
  EXPECT_TRUE(dae_test::same_bits(p.t, before.t));
  EXPECT_EQ(p.idid, before.idid);
  EXPECT_TRUE(dae_test::same_bits(p.y, before.y));
  EXPECT_TRUE(dae_test::same_bits(p.yprime, before.yprime));
  EXPECT_TRUE(dae_test::same_bits(p.rtol, before.rtol));
  EXPECT_TRUE(dae_test::same_bits(p.atol, before.atol));
  EXPECT_TRUE(dae_test::same_bits(p.rwork, before.rwork)) << "RWORK changed";
  EXPECT_EQ(p.info, before.info);
  EXPECT_EQ(p.iwork, before.iwork);
}

Lines unattended_error_lines(int32_t idid) {
  // Four lines for three messages: message 202 refers to I1, so its value line comes directly
  // after it and before message 203.
  return {message(201), message(202), int_line(idid), message(203)};
}

TEST(UnattendedError, AfterIllegalInputWritesThreeMessagesAndChangesNothing) {
  Problem p = legal_problem();
  // TOUT = T is an easy way to a rejection; it leaves INFO(1) = -1 and IDID = -33. The capture
  // starts only afterwards, so bytes() below holds the second call alone.
  ASSERT_EQ(p.call(t0), DAE_IDID_ILLEGAL_INPUT);
  const Snapshot before(p);
  ConsoleCapture console;
  EXPECT_EQ(p.call(tout0), DAE_IDID_ILLEGAL_INPUT);
  EXPECT_EQ(console.take(), unattended_error_lines(-33));
  expect_untouched(p, before);
  EXPECT_EQ(console.bytes(),
            "DAE--  THE LAST STEP TERMINATED WITH A NEGATIVE\r\n"
            "DAE--  VALUE (=I1) OF IDID AND NO APPROPRIATE\r\n"
            "     In above message,  I1 =       -33\r\n"
            "DAE--  ACTION WAS TAKEN. RUN TERMINATED");
}

TEST(UnattendedError, ShowsWhateverIdidIsPassedIn) {
  // Nothing is read but INFO(1) and IDID: even a workspace never used before.
  Problem p = legal_problem();
  p.info_at(DAE_INFO_START) = -1;
  // A value chosen to be no status the integrator reported in this test, so finding it in the
  // output proves that it was read from the argument.
  p.idid = 12345;
  const Snapshot before(p);
  ConsoleCapture console;
  p.call(tout0);
  EXPECT_EQ(console.take(), unattended_error_lines(12345));
  expect_untouched(p, before);
}

TEST(UnattendedError, AfterRunTimeErrorChangesNothingThenRestartWorks) {
  Problem p = legal_problem();
  // 1e-20 is far below the relative spacing of doubles, about 2.2e-16, so no step could meet it.
  p.set_tolerances(1.0e-20, 1.0e-20);  // too much accuracy: IDID = -2
  ConsoleCapture console;
  ASSERT_EQ(p.call(tout0), DAE_IDID_TOO_MUCH_ACCURACY);
  // Discards the messages of the failed call, so that the next take() shows only what the repeated
  // call writes.
  console.take();
  const Snapshot before(p);
  // The same status again, but not from a new attempt: INFO(1) is negative, so the call hands back
  // the IDID it was given.
  EXPECT_EQ(p.call(tout0), DAE_IDID_TOO_MUCH_ACCURACY);
  EXPECT_EQ(console.take(), unattended_error_lines(-2));
  expect_untouched(p, before);
  // The tolerances were raised to the edge of the attainable accuracy; with
  // some room above that, a new start succeeds.
  for (std::size_t i = 0; i < p.rtol.size(); ++i) {
    p.rtol[i] *= 100.0;
    p.atol[i] *= 100.0;
  }
  // Needed for the restart: as long as INFO(1) is -1, better tolerances have no effect and the
  // call would again just write its messages.
  p.info_at(DAE_INFO_START) = 0;
  EXPECT_EQ(p.call(tout0), DAE_IDID_TOUT_REACHED);
  EXPECT_TRUE(console.take().empty());
}

}  // namespace
