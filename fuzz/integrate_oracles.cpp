/*
 * Judges a single integrator call from the outside. Before the call, expect derives from the
 * arguments whether it has to be rejected, CallerCopy saves the arguments, and FlagRule runs the
 * call on copies with unusual flags replaced by 0 or 1. After it, check_call and FlagRule::check
 * compare the caller's state with those records and report a finding on a mismatch. The first
 * three must see the caller before the call, which overwrites what they read. digest condenses the
 * state afterwards into one number.
 */
#include "integrate_oracles.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dae/dae.h"
#include "finding.h"

namespace fuzz {

namespace {

const double u = std::ldexp(1.0, -52);

template <class T>
std::vector<T> copy_of(const ExactArray<T>& a) {
  return std::vector<T>(a.data(), a.data() + a.size());
}

// Compares bytes, so a NaN equals itself and 0.0 differs from -0.0. Empty arrays skip memcmp,
// whose pointers must not be null even for length 0.
template <class T>
bool same_bits(const std::vector<T>& a, const ExactArray<T>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// a * b < 0 and a * b > 0 by the signs alone: the products of two small
// differences underflow to zero and would say neither.
bool opposite(double a, double b) { return (a < 0.0 && b > 0.0) || (a > 0.0 && b < 0.0); }
// A zero or NaN operand makes both this and opposite false, so a rule built on them stays silent
// in that case.
bool same_sign(double a, double b) { return (a < 0.0 && b < 0.0) || (a > 0.0 && b > 0.0); }

bool all_finite(const ExactArray<double>& a, std::size_t n) {
  for (std::size_t i = 0; i < n && i < a.size(); ++i) {
    if (!std::isfinite(a[i])) return false;
  }
  return true;
}

// Collects reasons why a call has to be rejected. The rules work one way only: finding no reason
// does not mean that the call must succeed. An object serves for one decide, since e_ is never
// reset.
class Rules {
 public:
  explicit Rules(const Caller& c) : c_(c) {}

  Expectation decide() {
    const std::int32_t start = c_.info_at(DAE_INFO_START);
    if (start == -1) {
      e_.only_messages = true;
      return e_;
    }
    if (start != 0 && start != 1) {
      reject("INFO(1) is neither 0, 1 nor -1, and the call was not rejected");
      return e_;
    }
    if (start == 0) {
      new_problem();
    } else {
      resumed_problem();
    }
    return e_;
  }

 private:
  // Keeps the first reason, so the rules can run on after a failure without replacing the message.
  void reject(const char* why) {
    if (!e_.must_reject) {
      e_.must_reject = true;
      e_.why = why;
    }
  }
  // Separate from reject: a non-finite YPRIME is recorded here but is not by itself a reason to
  // reject.
  void input(double v) {
    if (!std::isfinite(v)) e_.inputs_finite = false;
  }

  // The tolerances read on every call: never negative, not all zero, finite.
  void tolerances() {
    const std::int32_t info2 = c_.info_at(DAE_INFO_VECTOR_TOLERANCES);
    // On a continuation the flag may be something other than 0 or 1; then only the first element,
    // which either reading uses, is judged.
    const std::size_t n = info2 == 1 ? static_cast<std::size_t>(c_.vector_length()) : 1;
    bool some_positive = false;
    for (std::size_t i = 0; i < n; ++i) {
      const double r = c_.rtol[i];
      const double a = c_.atol[i];
      input(r);
      input(a);
      if (r < 0.0 || a < 0.0) reject("a negative tolerance was not rejected");
      if (!std::isfinite(r) || !std::isfinite(a)) reject("a non-finite tolerance was not rejected");
      if (r > 0.0 || a > 0.0) some_positive = true;
    }
    if (info2 != 0 && info2 != 1) return;  // which elements are read is not ours to say
    if (!some_positive) reject("all-zero tolerances were not rejected");
  }

  // Works in stages and returns between them, because later rules rely on earlier ones: the flags
  // choose which elements are read, and the lengths decide whether the workspace can be read.
  void new_problem() {
    for (int i = 2; i <= DAE_INFO_READ; ++i) {
      const std::int32_t v = c_.info_at(i);
      if (v != 0 && v != 1) {
        reject("an INFO element other than 0 or 1 was not rejected");
        return;
      }
    }
    const std::int32_t neq = c_.neq;
    const double t = c_.t;
    const double tout = c_.tout;
    input(t);
    input(tout);
    // Runs over the elements that exist, not NEQ, which may be negative or far larger than the
    // arrays.
    for (std::int32_t i = 0; i < c_.vector_length(); ++i) {
      input(c_.y[static_cast<std::size_t>(i)]);
      input(c_.yprime[static_cast<std::size_t>(i)]);
    }
    if (neq <= 0) {
      reject("NEQ <= 0 was not rejected");
      return;
    }
    const bool banded = c_.info_at(DAE_INFO_BANDED) == 1;
    const bool user_jacobian = c_.info_at(DAE_INFO_USER_JACOBIAN) == 1;
    // The fallbacks for a short IWORK, 0 here and -1 for ML and MU, are illegal values themselves,
    // so a missing element leads to a rejection.
    const std::int32_t maxord =
        c_.info_at(DAE_INFO_USE_MAXORD) == 1 ? c_.iwork_at(DAE_IWORK_MAXORD, 0) : 5;
    if (maxord < 1 || maxord > 5) reject("an illegal MAXORD was not rejected");
    const std::int32_t ml = banded ? c_.iwork_at(DAE_IWORK_ML, -1) : 0;
    const std::int32_t mu = banded ? c_.iwork_at(DAE_IWORK_MU, -1) : 0;
    if (ml < 0 || ml >= neq || mu < 0 || mu >= neq) reject("an illegal ML or MU was not rejected");
    // A need of 0 means that the arguments describe no problem, so there is no length to compare
    // with.
    const __int128 need_r = needed_lrw(neq, maxord, banded, user_jacobian, ml, mu);
    if (need_r > 0 && c_.lrw < need_r) reject("a short RWORK was not rejected");
    if (c_.liw < needed_liw(neq)) reject("a short IWORK was not rejected");
    if (e_.must_reject) return;  // the checks below read the workspace

    if (!std::isfinite(t) || !std::isfinite(tout)) reject("a non-finite T or TOUT was not rejected");
    if (tout == t) reject("TOUT = T was not rejected");
    const bool use_hmax = c_.info_at(DAE_INFO_USE_HMAX) == 1;
    const double hmax = c_.rwork_at(DAE_RWORK_HMAX, 0.0);
    if (use_hmax) {
      input(hmax);
      // Written as !(hmax > 0.0) so that NaN fails as well, as does the 0.0 that stands for a
      // missing element.
      if (!(hmax > 0.0) || !std::isfinite(hmax)) reject("an HMAX that is not > 0 was not rejected");
    }
    tolerances();
    if (e_.must_reject) return;

    // The weights of the start must be positive and finite.
    const bool vector = c_.info_at(DAE_INFO_VECTOR_TOLERANCES) == 1;
    for (std::int32_t i = 0; i < c_.vector_length(); ++i) {
      const std::size_t k = vector ? static_cast<std::size_t>(i) : 0;
      // Tolerances that are not all zero can still give a zero weight: y = 0 with rtol = 1e-3 and
      // atol = 0. A huge y can overflow it, and a NaN in Y fails the test too.
      const double wt = std::fabs(c_.y[static_cast<std::size_t>(i)]) * c_.rtol[k] + c_.atol[k];
      if (!(wt > 0.0) || !std::isfinite(wt)) reject("a weight that is not > 0 and finite was not rejected");
    }
    if (e_.must_reject) return;
    // The smallest interval scales with the larger time: at T = 1000 it is about 8.9e-13, so TOUT
    // = T + 5e-13 is too close.
    const double hmin = 4.0 * u * std::max(std::fabs(t), std::fabs(tout));
    if (std::fabs(tout - t) < hmin) reject("TOUT too close to T was not rejected");

    const double direction = tout - t >= 0.0 ? 1.0 : -1.0;
    if (c_.info_at(DAE_INFO_USE_H0) == 1) {
      const double h0 = c_.rwork_at(DAE_RWORK_H, 0.0);
      input(h0);
      if (!std::isfinite(h0)) reject("a non-finite H0 was not rejected");
      if (opposite(tout - t, h0)) reject("an H0 pointing away from TOUT was not rejected");
      if (h0 == 0.0) reject("H0 = 0 was not rejected");
    }
    if (c_.info_at(DAE_INFO_USE_TSTOP) == 1) {
      const double tstop = c_.rwork_at(DAE_RWORK_TSTOP, 0.0);
      input(tstop);
      if (!std::isfinite(tstop)) reject("a non-finite TSTOP was not rejected");
      // Going from T = 0 to TOUT = 1, TSTOP = -1 fails here and TSTOP = 0.5 fails the next test,
      // while TSTOP = TOUT passes both.
      if (opposite(tstop - t, direction)) reject("TSTOP behind T was not rejected");
      if (opposite(tstop - tout, direction)) reject("TSTOP behind TOUT was not rejected");
    }
  }

  // Judges only what a continuation supplies anew, and takes the direction from the step size H
  // that the previous call left in RWORK. NEQ, the lengths and Y are not judged again.
  void resumed_problem() {
    if (!c_.step_set_up) reject("a continuation of a problem that never took a step was not rejected");
    const double t = c_.t;
    const double tout = c_.tout;
    input(tout);
    if (!std::isfinite(t) || !std::isfinite(tout)) reject("a non-finite T or TOUT was not rejected");
    if (tout == t) reject("TOUT = T was not rejected");
    tolerances();
    if (c_.info_at(DAE_INFO_USE_HMAX) == 1) {
      const double hmax = c_.rwork_at(DAE_RWORK_HMAX, 0.0);
      input(hmax);
      if (!(hmax > 0.0) || !std::isfinite(hmax)) reject("an HMAX that is not > 0 was not rejected");
    }
    if (!c_.step_set_up) return;  // the workspace holds no step size to judge by
    const double h = c_.rwork_at(DAE_RWORK_H, 0.0);
    const double current_t = c_.rwork_at(DAE_RWORK_CURRENT_T, 0.0);
    // Without a usable sign of H there is no direction, so the rules about sides end here.
    if (!std::isfinite(h) || h == 0.0) return;
    // With H = 0.1, T = 2 and TOUT = 1, the difference of 1 has the sign of H: TOUT lies behind.
    if (same_sign(t - tout, h)) reject("TOUT behind T was not rejected");
    if (c_.info_at(DAE_INFO_USE_TSTOP) == 1) {
      const double tstop = c_.rwork_at(DAE_RWORK_TSTOP, 0.0);
      input(tstop);
      if (!std::isfinite(tstop)) reject("a non-finite TSTOP was not rejected");
      // Measured from RWORK(4), which can be ahead of T: with T = 1, RWORK(4) = 1.2 and H > 0,
      // TSTOP = 1.1 is already passed.
      if (same_sign(current_t - tstop, h)) reject("TSTOP behind T was not rejected");
      if (opposite(tstop - tout, h)) reject("TSTOP behind TOUT was not rejected");
    }
  }

  const Caller& c_;
  Expectation e_;
};

bool documented(std::int32_t idid) {
  switch (idid) {
    case 1: case 2: case 3:
    case -1: case -2: case -3: case -4: case -5: case -6: case -7: case -8: case -9: case -10:
    case -11:
    case -12: case -33:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Must run before the call: a rejection sets INFO(1) = -1, which decide would then take for a call
// that only handles messages.
Expectation expect(const Caller& caller) { return Rules(caller).decide(); }

CallerCopy::CallerCopy(const Caller& c)
    : t(c.t), idid(c.idid), y(copy_of(c.y)), yprime(copy_of(c.yprime)), rtol(copy_of(c.rtol)),
      atol(copy_of(c.atol)), rwork(copy_of(c.rwork)), info(copy_of(c.info)),
      iwork(copy_of(c.iwork)) {}

// Sorts the outcome into message call, rejection, error return and success, and checks what each
// may change. `before` and `e` must come from the same caller just before this call.
void check_call(const CallerCopy& before, const Caller& after, const Expectation& e) {
  const std::int32_t user_ints[4] = {11, 22, 33, 44};
  require(std::memcmp(user_ints, after.user_ints, sizeof user_ints) == 0,
          "user_ints were changed");

  if (e.only_messages) {
    require(same_bits(before.t, after.t) && before.idid == after.idid &&
                same_bits(before.y, after.y) && same_bits(before.yprime, after.yprime) &&
                same_bits(before.rtol, after.rtol) && same_bits(before.atol, after.atol) &&
                same_bits(before.info, after.info) && same_bits(before.rwork, after.rwork) &&
                same_bits(before.iwork, after.iwork),
            "a call with INFO(1) = -1 changed an argument");
    return;
  }

  const std::int32_t idid = after.idid;
  require(documented(idid), "IDID is not one of the documented values");
  // Checked in one direction only: a rejection that no rule predicted is accepted.
  if (e.must_reject && idid != DAE_IDID_ILLEGAL_INPUT) finding(e.why);

  if (idid == DAE_IDID_ILLEGAL_INPUT) {
    require(after.info_at(DAE_INFO_START) == -1, "a rejected call did not set INFO(1) = -1");
    // Starts at 1 because INFO(1) was checked just above. RWORK and IWORK are not compared, so a
    // rejected call may write to them.
    bool others_kept = true;
    for (std::size_t i = 1; i < before.info.size(); ++i) {
      if (before.info[i] != after.info[i]) others_kept = false;
    }
    require(others_kept && same_bits(before.t, after.t) && same_bits(before.y, after.y) &&
                same_bits(before.yprime, after.yprime) && same_bits(before.rtol, after.rtol) &&
                same_bits(before.atol, after.atol),
            "a rejected call changed T, Y, YPRIME, RTOL, ATOL or INFO(2..11)");
    return;
  }

  // Falls back to T when RWORK is too short to hold the element, which makes the comparisons below
  // hold.
  const double current_t = after.rwork_at(DAE_RWORK_CURRENT_T, after.t);
  if (idid < 0) {
    require(after.info_at(DAE_INFO_START) == -1, "an error return did not set INFO(1) = -1");
    require(same_bits(after.t, current_t), "an error return with T other than RWORK(4)");
    // The values interpolated at the output point were not finite: Y and
    // YPRIME are those of the step (or of the last return), which are.
    if (idid == DAE_IDID_OUTPUT_NOT_FINITE) {
      const std::size_t n = static_cast<std::size_t>(after.vector_length());
      require(all_finite(after.y, n) && all_finite(after.yprime, n),
              "IDID = -5 with a non-finite Y or YPRIME");
    }
    return;
  }

  require(after.info_at(DAE_INFO_START) == 1, "a successful return without INFO(1) = 1");
  // Compared bit for bit: T has to be TOUT itself, not a sum of steps that comes close to it.
  if (idid == DAE_IDID_TOUT_REACHED) require(same_bits(after.t, after.tout), "IDID = 3 with T != TOUT");
  if (idid == DAE_IDID_TSTOP_REACHED) {
    // Tests for nonzero rather than 1, since a continuation may carry another value that counts as
    // set.
    require(after.info_at(DAE_INFO_USE_TSTOP) != 0, "IDID = 2 without INFO(4)");
    require(same_bits(after.t, after.rwork_at(DAE_RWORK_TSTOP, after.t)), "IDID = 2 with T != TSTOP");
  }
  if (idid == DAE_IDID_STEP_TAKEN) {
    require(after.info_at(DAE_INFO_EVERY_STEP) != 0, "IDID = 1 without INFO(3)");
    require(same_bits(after.t, current_t), "IDID = 1 with T != RWORK(4)");
  }
  // Covers the inputs of the whole problem, not just this call, because an earlier NaN or infinity
  // can live on in the history.
  if (after.problem_inputs_finite) {
    const std::size_t n = static_cast<std::size_t>(after.vector_length());
    require(std::isfinite(after.t) && all_finite(after.y, n) && all_finite(after.yprime, n),
            "a successful return with a non-finite T, Y or YPRIME from finite inputs");
  }
}

namespace {

class Hash {
 public:
  // Takes each byte in with an exclusive or and a multiplication modulo 2^64, as FNV-1a does. The
  // state carries over, so the order of the mix calls matters.
  void mix(const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i) h_ = (h_ ^ b[i]) * 1099511628211ull;
  }
  std::uint64_t value() const { return h_; }

 private:
  std::uint64_t h_ = 1469598103934665603ull;
};

constexpr int read_every_call[] = {DAE_INFO_VECTOR_TOLERANCES, DAE_INFO_EVERY_STEP,
                                   DAE_INFO_USE_TSTOP, DAE_INFO_USE_HMAX,
                                   DAE_INFO_NONNEGATIVE};

}  // namespace

// Applies to continuations only, as a new problem with such a flag must be rejected anyway. It
// integrates once for each way of replacing the odd flags by 0 or 1 and keeps a hash of each
// result.
FlagRule::FlagRule(const Caller& before) {
  if (before.info_at(DAE_INFO_START) != 1) return;
  std::vector<int> odd;
  for (const int p : read_every_call) {
    const std::int32_t v = before.info_at(p);
    if (v != 0 && v != 1) odd.push_back(p);
  }
  // Bit k of choice is the value for odd[k]: two odd flags give 4 runs, all five give 32. The
  // empty test is needed because 1u << 0 would still allow one run.
  for (unsigned choice = 0; !odd.empty() && choice < (1u << odd.size()); ++choice) {
    // A fresh copy for each run, so that all start from the same workspace and the same model
    // counters.
    Caller variant = before;
    for (std::size_t k = 0; k < odd.size(); ++k) {
      variant.info[static_cast<std::size_t>(odd[k] - 1)] = (choice >> k) & 1u;
    }
    variant.call();
    outcomes_.push_back(outcome(variant));
  }
}

// Passes if the real call matches at least one consistent reading of the flags. With no outcomes
// there was nothing unusual to test.
void FlagRule::check(const Caller& after) const {
  if (outcomes_.empty()) return;
  const std::uint64_t got = outcome(after);
  for (const std::uint64_t o : outcomes_) {
    if (o == got) return;
  }
  finding("a flag other than 0 or 1 was read as 0 by one test and as 1 by another");
}

// Everything but the flags themselves.
std::uint64_t FlagRule::outcome(const Caller& c) {
  Hash h;
  h.mix(&c.t, sizeof c.t);
  h.mix(&c.idid, sizeof c.idid);
  // Only INFO(1) goes in: the odd flags still hold, say, 7 in the real call but 0 or 1 in the
  // variants, and would make every hash differ.
  h.mix(c.info.data(), sizeof(std::int32_t));
  h.mix(c.y.data(), c.y.size() * sizeof(double));
  h.mix(c.yprime.data(), c.yprime.size() * sizeof(double));
  h.mix(c.rtol.data(), c.rtol.size() * sizeof(double));
  h.mix(c.atol.data(), c.atol.size() * sizeof(double));
  h.mix(c.rwork.data(), c.rwork.size() * sizeof(double));
  h.mix(c.iwork.data(), c.iwork.size() * sizeof(std::int32_t));
  return h.value();
}

// Unlike outcome, this takes in all of INFO, so two runs agree only if their flags do too.
std::uint64_t digest(const Caller& c) {
  Hash hash;
  auto mix = [&hash](const void* p, std::size_t n) { hash.mix(p, n); };
  mix(&c.t, sizeof c.t);
  mix(&c.idid, sizeof c.idid);
  mix(c.y.data(), c.y.size() * sizeof(double));
  mix(c.yprime.data(), c.yprime.size() * sizeof(double));
  mix(c.rtol.data(), c.rtol.size() * sizeof(double));
  mix(c.atol.data(), c.atol.size() * sizeof(double));
  mix(c.info.data(), c.info.size() * sizeof(std::int32_t));
  mix(c.rwork.data(), c.rwork.size() * sizeof(double));
  mix(c.iwork.data(), c.iwork.size() * sizeof(std::int32_t));
  return hash.value();
}

}  // namespace fuzz
