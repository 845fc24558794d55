/*
 * Plays the caller of dae_integrate for the tests and supplies the values they compare against. A
 * Problem owns the arguments of a call: a test sets flags and data, sizes the workspace, writes
 * optional workspace slots such as H0, and then calls, with the same arrays carrying the state
 * into a continuation. Snapshot copies that state so that a later bitwise comparison can show what
 * a call changed. Console text is cut into lines and matched with lines rebuilt here from a
 * message catalogue and hand-written number formatting. Two model problems and a weighted error
 * measure serve the accuracy checks.
 */
#include "integrate_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <numbers>

#include "records/record.h"

namespace dae_test {

namespace {

// A Jacobian callback that is never called (INFO(5) = 0).
void unused_jacobian(const double*, const double*, const double*, double*,
                     const double*, double*, int32_t*) {}

}  // namespace

// ---- Problem -----------------------------------------------------------------

Problem::Problem(int32_t n, dae_residual_fn res, dae_jacobian_fn jac)
    : neq(n),
      y(static_cast<std::size_t>(n > 0 ? n : 1), 0.0),
      yprime(y.size(), 0.0),
      rtol(y.size(), 1.0e-6),
      atol(y.size(), 1.0e-6),
      residual(res),
      jacobian(jac != nullptr ? jac : unused_jacobian) {}

// Both vectors are filled whole, so the values hold whether the integrator reads only element 1
// or, with vector tolerances selected, all of them.
void Problem::set_tolerances(double relative, double absolute) {
  std::fill(rtol.begin(), rtol.end(), relative);
  std::fill(atol.begin(), atol.end(), absolute);
}

// The lengths depend on the INFO flags, ml, mu and maxord, so those must be set first. Slots such
// as the initial H must be written afterwards, because both work arrays are refilled here and
// earlier values are lost.
void Problem::size_workspace() {
  // maxord counts only when its flag is 1; otherwise the workspace is sized for order 5, whatever
  // maxord holds.
  const int32_t order = info_at(DAE_INFO_USE_MAXORD) == 1 ? maxord : 5;
  const int64_t need_r = dae_required_lrw(neq, order, info_at(DAE_INFO_BANDED),
                                          info_at(DAE_INFO_USER_JACOBIAN), ml, mu);
  const int64_t need_i = dae_required_liw(neq);
  lrw = static_cast<int32_t>(need_r);
  liw = static_cast<int32_t>(need_i);
  // The integrator sets every slot it reads; a caller's array holds anything,
  // so unset slots are filled with values that would spoil any result read
  // from them.
  rwork.assign(static_cast<std::size_t>(lrw), std::numeric_limits<double>::quiet_NaN());
  iwork.assign(static_cast<std::size_t>(liw), -777777);
  // The optional inputs get defined values after the fill, so a test overwrites only the ones it
  // switches on.
  rwork_at(DAE_RWORK_TSTOP) = 0.0;
  rwork_at(DAE_RWORK_HMAX) = 0.0;
  rwork_at(DAE_RWORK_H) = 0.0;
  iwork_at(DAE_IWORK_ML) = ml;
  iwork_at(DAE_IWORK_MU) = mu;
  iwork_at(DAE_IWORK_MAXORD) = maxord;
}

// The integrator gets pointers to the members themselves, so T, Y, INFO, the tolerances and the
// workspace keep what it wrote and the next call continues from there. Only tout is a local copy,
// so a change to it would not reach the test.
int32_t Problem::call(double tout) {
  if (use_extensions) {
    dae_integrate_ext(residual, &neq, &t, y.data(), yprime.data(), &tout, info.data(),
                      rtol.data(), atol.data(), &idid, rwork.data(), &lrw, iwork.data(), &liw,
                      user_reals.data(), user_ints.data(), jacobian, extensions_or_null);
  } else {
    dae_integrate(residual, &neq, &t, y.data(), yprime.data(), &tout, info.data(),
                  rtol.data(), atol.data(), &idid, rwork.data(), &lrw, iwork.data(),
                  &liw, user_reals.data(), user_ints.data(), jacobian);
  }
  return idid;
}

// Evaluates the residual at the present T, Y and YPRIME without involving the integrator. The IRES
// it sets is dropped, and a residual that records something in the user arrays does so here too.
std::vector<double> Problem::residual_now() {
  std::vector<double> delta(y.size(), 0.0);
  int32_t ires = 0;
  residual(&t, y.data(), yprime.data(), delta.data(), &ires, user_reals.data(),
           user_ints.data());
  return delta;
}

// The vectors are copied, not referenced, so later calls on the Problem leave the snapshot as it
// was. The user arrays are not part of it.
Snapshot::Snapshot(const Problem& p)
    : t(p.t), idid(p.idid), y(p.y), yprime(p.yprime), rtol(p.rtol), atol(p.atol),
      rwork(p.rwork), info(p.info), iwork(p.iwork) {}

// Compares representations, not values: a NaN equals the same NaN, while 0.0 and -0.0 differ. The
// workspace needs this, since its unset slots hold NaN and == would fail on them even when nothing
// had changed.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  // Sizes are compared first so that memcmp stays inside both arrays, and empty vectors skip it
  // because their data() may be null.
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// ---- Console -------------------------------------------------------------------

std::vector<std::string> ConsoleCapture::take() {
  // taken_ is an offset into the whole captured text, so each take returns only what was written
  // since the previous one. It is advanced before any trimming and so keeps counting raw bytes.
  const std::string all = bytes();
  std::string fresh = all.substr(taken_);
  taken_ = all.size();
  // At most one leading line break is removed; left in, it would come out as an empty first line
  // and spoil the comparison with the expected lines.
  if (fresh.rfind("\r\n", 0) == 0) fresh.erase(0, 2);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < fresh.size()) {
    const std::size_t end = fresh.find("\r\n", start);
    // Text after the last line break still counts as a line: "A\r\nB" gives A and B, while "A\r\n"
    // gives just A, with no empty line at the end.
    if (end == std::string::npos) {
      lines.push_back(fresh.substr(start));
      break;
    }
    lines.push_back(fresh.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// An unknown number yields a text that equals no catalogue entry, so a mistyped number shows up as
// a failed comparison.
std::string message(int number) {
  static const std::map<int, const char*> catalogue = {
    {1, "DAE--  SOME ELEMENT OF INFO VECTOR IS NOT ZERO OR ONE"},
    {2, "DAE--  NEQ (=I1) .LE. 0"},
    {3, "DAE--  MAXORD (=I1) NOT IN RANGE"},
    {4, "DAE--  RWORK LENGTH NEEDED, LENRW (=I1), EXCEEDS LRW (=I2)"},
    {5, "DAE--  IWORK LENGTH NEEDED, LENIW (=I1), EXCEEDS LIW (=I2)"},
    {6, "DAE--  SOME ELEMENT OF RTOL IS .LT. 0"},
    {7, "DAE--  SOME ELEMENT OF ATOL IS .LT. 0"},
    {8, "DAE--  ALL ELEMENTS OF RTOL AND ATOL ARE ZERO"},
    {9, "DAE--  INFO(4) = 1 AND TSTOP (=R1) BEHIND TOUT (=R2)"},
    {10, "DAE--  HMAX (=R1) .LT. 0.0"},
    {11, "DAE--  TOUT (=R1) BEHIND T (=R2)"},
    {12, "DAE--  INFO(8)=1 AND H0=0.0"},
    {13, "DAE--  SOME ELEMENT OF WT IS .LE. 0.0"},
    {14, "DAE-- TOUT (=R1) TOO CLOSE TO T (=R2) TO START INTEGRATION"},
    {15, "DAE--  INFO(4)=1 AND TSTOP (=R1) BEHIND T (=R2)"},
    {17, "DAE--  ML (=I1) ILLEGAL. EITHER .LT. 0 OR .GT. NEQ"},
    {18, "DAE--  MU (=I1) ILLEGAL. EITHER .LT. 0 OR .GT. NEQ"},
    {19, "DAE--  TOUT (=R1) IS EQUAL TO T (=R2)"},
    {20, "DAE--  SOME ELEMENT OF RTOL OR ATOL IS NOT FINITE"},
    {21, "DAE--  T (=R1) OR TOUT (=R2) IS NOT FINITE"},
    {22, "DAE--  INFO(8)=1 AND H0 (=R1) IS NOT FINITE"},
    {23, "DAE--  INFO(7)=1 AND HMAX (=R1) IS NOT FINITE"},
    {24, "DAE--  INFO(4)=1 AND TSTOP (=R1) IS NOT FINITE"},
    {25, "DAE--  SOME ELEMENT OF WT IS NOT FINITE"},
    {26, "DAE--  INFO(1)=1 BUT THIS PROBLEM HAS NO STEP HISTORY. SET INFO(1)=0"},
    {27, "DAE--  SOME EXTENSION OF THE CALL HAS AN ILLEGAL VALUE"},
    {28, "DAE--  THE STEP SIZE H (=R1) IN RWORK(3) IS 0.0 OR NOT FINITE"},
    {29, "DAE--  SOME ELEMENT OF Y OR YPRIME IS NOT FINITE"},
    {201, "DAE--  THE LAST STEP TERMINATED WITH A NEGATIVE"},
    {202, "DAE--  VALUE (=I1) OF IDID AND NO APPROPRIATE"},
    {203, "DAE--  ACTION WAS TAKEN. RUN TERMINATED"},
    {610, "DAE--  AT CURRENT T (=R1)  500 STEPS"},
    {611, "DAE--  TAKEN ON THIS CALL BEFORE REACHING TOUT"},
    {612, "DAE--  AT CURRENT T (=R1)  I1 STEPS"},
    {620, "DAE--  AT T (=R1) TOO MUCH ACCURACY REQUESTED"},
    {621, "DAE--  FOR PRECISION OF MACHINE. RTOL AND ATOL"},
    {622, "DAE--  WERE INCREASED TO APPROPRIATE VALUES"},
    {630, "DAE--  AT T (=R1) SOME ELEMENT OF WT"},
    {631, "DAE--  HAS BECOME .LE. 0.0"},
    {640, "DAE--  AT T (=R1) AND STEPSIZE H (=R2) THE"},
    {641, "DAE--  ERROR TEST FAILED REPEATEDLY OR WITH ABS(H)=HMIN"},
    {650, "DAE--  AT T (=R1) AND STEPSIZE H (=R2) THE"},
    {651, "DAE--  CORRECTOR FAILED TO CONVERGE REPEATEDLY"},
    {652, "DAE--  OR WITH ABS(H)=HMIN"},
    {660, "DAE--  AT T (=R1) AND STEPSIZE H (=R2) THE"},
    {661, "DAE--  ITERATION MATRIX IS SINGULAR"},
    {670, "DAE--  AT T (=R1) AND STEPSIZE H (=R2) THE"},
    {671, "DAE--  CORRECTOR COULD NOT CONVERGE.  ALSO, THE"},
    {672, "DAE--  ERROR TEST FAILED REPEATEDLY."},
    {675, "DAE--  AT T (=R1) AND STEPSIZE H (=R2) THE"},
    {676, "DAE--  CORRECTOR COULD NOT CONVERGE BECAUSE"},
    {677, "DAE--  IRES WAS EQUAL TO MINUS ONE"},
    {680, "DAE--  AT T (=R1) AND STEPSIZE H (=R2)"},
    {681, "DAE--  IRES WAS EQUAL TO MINUS TWO"},
    {685, "DAE--  AT T (=R1) AND STEPSIZE H (=R2) THE"},
    {686, "DAE--  INITIAL YPRIME COULD NOT BE COMPUTED"},
    {690, "DAE--  AT T (=R1) AND STEPSIZE H (=R2) THE"},
    {691, "DAE--  STEP SIZE IS BELOW THE RESOLUTION OF T"},
    {695, "DAE--  AT T (=R1) Y OR YPRIME INTERPOLATED AT THE"},
    {696, "DAE--  OUTPUT POINT (=R2) IS NOT FINITE"},
  };
  const auto found = catalogue.find(number);
  return found == catalogue.end() ? std::string("?? no such message") : found->second;
}

namespace {

std::string i_field(int64_t value, int w) {
  std::string text = std::to_string(value);
  if (static_cast<int>(text.size()) > w) return std::string(static_cast<std::size_t>(w), '*');
  return std::string(static_cast<std::size_t>(w) - text.size(), ' ') + text;
}

}  // namespace

// Formats like a Fortran E field with no zero before the point. With w = 21 and d = 13, 0.01 gives
// ".1000000000000E-01", 18 characters after three blanks. The value must be finite, since the
// exponent is found by searching for the letter e, and d must be from 1 to 16, since digits[d]
// decides the rounding.
std::string e_field(double value, int w, int d) {
  // Built in a character buffer: [-].d...dE+xx, at most 1 + 1 + 16 + 4.
  char body[32];
  int length = 0;
  // Zero needs its own branch: the general one adds 1 to the exponent and would print E+01.
  // Negative zero also lands here and loses its sign.
  if (value == 0.0) {
    body[length++] = '.';
    for (int i = 0; i < d; ++i) body[length++] = '0';
    std::memcpy(body + length, "E+00", 4);
    length += 4;
  } else {
    // 17 significant digits, then rounded to d digits, halves away from zero.
    char printed[64];
    std::snprintf(printed, sizeof printed, "%.16e", std::fabs(value));
    char digits[17];
    digits[0] = printed[0];
    std::memcpy(digits + 1, printed + 2, 16);
    // printf puts one digit before the point and this field puts none, so the exponent grows by
    // one.
    int exponent = std::atoi(std::strchr(printed, 'e') + 1) + 1;
    // A carry runs left through the nines. With d = 3, 999.75 has digits 9997 and exponent 3; the
    // 7 turns all three nines into zeros, i reaches -1, and the result is .100E+04.
    if (digits[d] >= '5') {
      int i = d - 1;
      while (i >= 0 && digits[i] == '9') digits[i--] = '0';
      if (i < 0) {
        digits[0] = '1';
        ++exponent;
      } else {
        ++digits[i];
      }
    }
    if (value < 0.0) body[length++] = '-';
    body[length++] = '.';
    std::memcpy(body + length, digits, static_cast<std::size_t>(d));
    length += d;
    const int magnitude = std::abs(exponent);
    // A three-digit exponent takes the place of the letter E, so the exponent part stays four
    // characters wide: 1e-300 ends in "-299".
    if (magnitude <= 99) {
      length += std::snprintf(body + length, sizeof body - static_cast<std::size_t>(length),
                              "E%c%02d", exponent < 0 ? '-' : '+', magnitude);
    } else {
      length += std::snprintf(body + length, sizeof body - static_cast<std::size_t>(length),
                              "%c%03d", exponent < 0 ? '-' : '+', magnitude);
    }
  }
  if (length > w) return std::string(static_cast<std::size_t>(w), '*');
  return std::string(static_cast<std::size_t>(w - length), ' ') +
         std::string(body, static_cast<std::size_t>(length));
}

// The value records start with six blanks; the console drops the first.
std::string int_line(int32_t i1) { return "     In above message,  I1 =" + i_field(i1, 10); }

std::string int_line(int32_t i1, int32_t i2) {
  return "     In above message,  I1 =" + i_field(i1, 10) + "   I2 =" + i_field(i2, 10);
}

// With 13 digits the longest number takes 19 characters, sign included, so a field of 21 never
// turns into asterisks.
std::string real_line(double r1) { return "     In above message,  R1 =" + e_field(r1, 21, 13); }

// The text before R1 is shorter here than in the one-value form, so the two are not
// interchangeable in an expected line.
std::string real_line(double r1, double r2) {
  return "     In above,  R1 =" + e_field(r1, 21, 13) + "   R2 =" + e_field(r2, 21, 13);
}

// ---- Model problems --------------------------------------------------------------

void decay_residual(const double*, const double* y, const double* yprime,
                    double* delta, int32_t*, double* user_reals, int32_t* user_ints) {
  // Each component obeys y' = lambda y on its own. The count comes from user_ints[0], not NEQ, so
  // a test must set it, and no higher than the length of the arrays.
  const double lambda = user_reals[0];
  for (int32_t i = 0; i < user_ints[0]; ++i) delta[i] = yprime[i] - lambda * y[i];
}

// Starts from one sine arch on n interior points of the unit interval; the end points are not
// stored, so element i lies at (i + 1) dx. With n = 3, dx is 0.25 and the middle value is 1. The
// Problem must already have n components.
void setup_heat(Problem& p, int32_t n) {
  const double dx = 1.0 / (n + 1);
  p.user_ints[0] = n;
  p.user_reals[0] = dx;
  for (int32_t i = 0; i < n; ++i) {
    p.y[static_cast<std::size_t>(i)] = std::sin(std::numbers::pi * (i + 1) * dx);
  }
  // The consistent derivative: G = 0 at the start.
  std::fill(p.yprime.begin(), p.yprime.end(), 0.0);
  std::vector<double> g(p.y.size());
  int32_t ires = 0;
  // The user data must be in place before this call. With YPRIME at zero, a residual of the form
  // yprime - f returns -f, so negating it gives the consistent derivative.
  heat_residual(&p.t, p.y.data(), p.yprime.data(), g.data(), &ires, p.user_reals.data(),
                p.user_ints.data());
  for (std::size_t i = 0; i < g.size(); ++i) p.yprime[i] = -g[i];
}

// Solves the system of ordinary equations left after central differencing in space, not the
// continuous heat equation, so a comparison sees only the error in time. For n = 1, dx = 0.5 and
// lambda1 = 16 * 0.5 = 8, where the continuous equation has pi squared, about 9.87.
double heat_exact(int32_t n, int32_t i, double t) {
  const double dx = 1.0 / (n + 1);
  const double s = std::sin(std::numbers::pi * dx / 2.0);
  const double lambda1 = 4.0 / (dx * dx) * s * s;
  return std::exp(-lambda1 * t) * std::sin(std::numbers::pi * (i + 1) * dx);
}

// Covers T, Y, YPRIME and the tolerances; INFO, IDID and the work arrays are not compared, so a
// test that cares about them must check them itself.
void expect_unchanged(const Problem& p, const Snapshot& before) {
  EXPECT_TRUE(same_bits(p.t, before.t));
  EXPECT_TRUE(same_bits(p.y, before.y));
  EXPECT_TRUE(same_bits(p.yprime, before.yprime));
  EXPECT_TRUE(same_bits(p.rtol, before.rtol));
  EXPECT_TRUE(same_bits(p.atol, before.atol));
}

// Largest error in units of the tolerance, so 1 or less means that every component is within it.
// With both tolerances 1e-6, 1.000002 against 1 gives 2e-6 / 2e-6 = 1. y must be at least as long
// as exact, and no weight may be zero.
double scaled_error(const std::vector<double>& y, const std::vector<double>& exact,
                    double rtol, double atol) {
  double worst = 0.0;
  for (std::size_t i = 0; i < exact.size(); ++i) {
    worst = std::max(worst, std::fabs(y[i] - exact[i]) / (rtol * std::fabs(exact[i]) + atol));
  }
  return worst;
}

}  // namespace dae_test
