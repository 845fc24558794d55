// libFuzzer target for dae_integrate.  One input describes a sequence of up
// to six calls (see integrate_caller.h) that is run twice: once after a
// problem that leaves every factorisation status clear, once after one that
// leaves it singular.  Each call is checked against the promises of
// integrate_oracles.h, and the two runs must agree bit for bit: nothing of
// one problem may reach another.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "dae/dae.h"
#include "finding.h"
#include "integrate_caller.h"
#include "integrate_oracles.h"
#include "records/record.h"

namespace {

using fuzz::ByteReader;
using fuzz::Caller;

// The integrator's diagnostics are wanted only as far as writing them
// must not fail: they go to a stream that drops every byte.
std::FILE* null_console() {
  cookie_io_functions_t drop = {};
  drop.write = [](void*, const char*, std::size_t size) -> ssize_t {
    return static_cast<ssize_t>(size);
  };
  return fopencookie(nullptr, "w", drop);
}

// A tiny problem run for what it leaves behind: G = y' + y, or with
// singular = true G = 0, whose iteration matrix is singular both in the
// initial-derivative computation and in the step.
void prime(bool singular) {
  struct Coefficient {
    static void residual(const double*, const double* y, const double* yp, double* delta,
                         int32_t*, double* user_reals, int32_t*) {
      delta[0] = user_reals[0] * (yp[0] + y[0]);
    }
  };
  for (int32_t compute_yprime = 0; compute_yprime <= 1; ++compute_yprime) {
    int32_t neq = 1, idid = 0, lrw = 50, liw = 21;
    double t = 0.0, tout = 1.0, y = 1.0, yp = -1.0, rtol = 1e-6, atol = 1e-6;
    double scale = singular ? 0.0 : 1.0;
    int32_t info[15] = {};
    info[DAE_INFO_COMPUTE_YPRIME - 1] = compute_yprime;
    double rwork[50] = {};
    int32_t iwork[21] = {};
    int32_t user_ints[1] = {0};
    dae_integrate(Coefficient::residual, &neq, &t, &y, &yp, &tout, info, &rtol, &atol, &idid,
                  rwork, &lrw, iwork, &liw, &scale, user_ints, nullptr);
  }
}

// The length helpers take any arguments: for those that describe a
// problem they give the lengths (INT64_MAX for one beyond 64 bits), for the
// others -1.
void check_length_helpers(ByteReader& in) {
  const int32_t neq = static_cast<int32_t>(in.u32());
  const int32_t maxord = in.small(-1, 6);
  const int32_t banded = in.flag();
  const int32_t user_jacobian = in.flag();
  const int32_t ml = static_cast<int32_t>(in.u32());
  const int32_t mu = static_cast<int32_t>(in.u32());
  const int64_t lrw = dae_required_lrw(neq, maxord, banded, user_jacobian, ml, mu);
  const int64_t liw = dae_required_liw(neq);
  const bool flags = (banded == 0 || banded == 1) && (user_jacobian == 0 || user_jacobian == 1);
  const __int128 need_r =
      flags ? fuzz::needed_lrw(neq, maxord, banded == 1, user_jacobian == 1, ml, mu) : 0;
  const __int128 expected_r = need_r == 0 ? -1 : std::min<__int128>(need_r, INT64_MAX);
  fuzz::require(lrw == expected_r, "dae_required_lrw is wrong");
  fuzz::require(liw == (neq > 0 ? fuzz::needed_liw(neq) : -1), "dae_required_liw is wrong");
}

// With FUZZ_TRACE set, every call and its outcome is printed on stderr, to
// see what an input asks for.
bool tracing = false;

void trace_call(const Caller& c, bool after) {
  if (!tracing) return;
  if (after) {
    std::fprintf(stderr, "  -> IDID %d, INFO(1) %d, T %.17g, Y(1) %.17g, YPRIME(1) %.17g\n",
                 c.idid, c.info[0], c.t, c.y[0], c.yprime[0]);
    return;
  }
  std::fprintf(stderr, "call: NEQ %d, T %.17g, TOUT %.17g, INFO", c.neq, c.t, c.tout);
  for (std::size_t i = 0; i < c.info.size(); ++i) std::fprintf(stderr, " %d", c.info[i]);
  std::fprintf(stderr, ", LRW %d, LIW %d (allocated %zu, %zu)\n", c.lrw, c.liw, c.rwork.size(),
               c.iwork.size());
  std::fprintf(stderr, "  RWORK(1..3)");
  for (int p = 1; p <= 3; ++p) std::fprintf(stderr, " %.17g", c.rwork_at(p, 0.0));
  std::fprintf(stderr, ", IWORK(1..3)");
  for (int p = 1; p <= 3; ++p) std::fprintf(stderr, " %d", c.iwork_at(p, 0));
  std::fprintf(stderr, ", RTOL(1) %.17g, ATOL(1) %.17g\n  Y", c.rtol[0], c.atol[0]);
  for (std::size_t i = 0; i < c.y.size(); ++i) std::fprintf(stderr, " %.17g", c.y[i]);
  std::fprintf(stderr, "\n  YPRIME");
  for (std::size_t i = 0; i < c.yprime.size(); ++i) std::fprintf(stderr, " %.17g", c.yprime[i]);
  const fuzz::Model& m = c.model;
  std::fprintf(stderr, "\n  model: A, B, c, d, cubic, root by rows\n");
  for (int i = 0; i < m.neq; ++i) {
    std::fprintf(stderr, "   ");
    for (int j = 0; j < m.neq; ++j) std::fprintf(stderr, " %g", m.a[i][j]);
    std::fprintf(stderr, " |");
    for (int j = 0; j < m.neq; ++j) std::fprintf(stderr, " %g", m.b[i][j]);
    std::fprintf(stderr, " | %g %g %g %g\n", m.c[i], m.d[i], m.cubic[i], m.root[i]);
  }
  std::fprintf(stderr, "  jacobian mode %d; %d injections:", m.jacobian_mode, m.injection_count);
  for (int k = 0; k < m.injection_count; ++k) {
    std::fprintf(stderr, " (eval %u action %u comp %u)", m.injections[k].evaluation,
                 m.injections[k].action % 10, m.injections[k].component);
  }
  std::fprintf(stderr, "; period %u action %u; NaN from t %g in %d: %d; fail above %g\n",
               m.period, m.period_action % 10, m.nan_from_t, m.nan_component,
               m.nan_from_t_on ? 1 : 0, m.fail_above);
  std::fprintf(stderr, "  RWORK(4..) %.17g ..., IWORK(4..) %d ...\n", c.rwork_at(4, 0.0),
               c.iwork_at(4, 0));
}

std::vector<uint64_t> run(const uint8_t* data, size_t size) {
  ByteReader in(data, size);
  // One input in sixteen also tries the length helpers on arbitrary
  // arguments; the bytes that follow describe the calls either way.
  if (in.byte() < 16) check_length_helpers(in);
  const int calls = in.small(1, 6);
  Caller caller;
  caller.read_new_problem(in);
  std::vector<uint64_t> results;
  for (int k = 0; k < calls; ++k) {
    if (k > 0) caller.read_next_call(in);
    const int32_t start = caller.info_at(DAE_INFO_START);
    const fuzz::Expectation expectation = fuzz::expect(caller);
    if (!expectation.only_messages && expectation.inputs_finite == false) {
      caller.problem_inputs_finite = false;
    }
    const fuzz::CallerCopy before(caller);
    const fuzz::FlagRule flag_rule(caller);
    trace_call(caller, false);
    caller.call();
    trace_call(caller, true);
    fuzz::check_call(before, caller, expectation);
    flag_rule.check(caller);

    // A step has run when the problem has answered, failed in a step, or
    // failed before a later step (IDID = -2 or -3 once steps were counted).
    const int32_t idid = caller.idid;
    const bool counted_steps = caller.iwork_at(DAE_IWORK_STEP_COUNT, 0) > 0;
    const bool stepped = idid > 0 || idid == -1 || idid == -4 || (idid <= -6 && idid >= -11) ||
                         ((idid == -2 || idid == -3) && counted_steps);
    if (start == 0) {
      caller.step_set_up = stepped;
      // A new problem rejected before it wrote into IWORK leaves the
      // history of the problem before it.
      const bool iwork_kept =
          before.iwork.size() == caller.iwork.size() &&
          std::equal(before.iwork.begin(), before.iwork.end(), caller.iwork.data());
      caller.earlier_history_survives =
          idid == DAE_IDID_ILLEGAL_INPUT && iwork_kept && caller.earlier_set_up;
    }
    results.push_back(fuzz::digest(caller));
  }
  return results;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  dae::records::console_set_stream(null_console());
  tracing = std::getenv("FUZZ_TRACE") != nullptr;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  prime(false);
  const std::vector<uint64_t> after_clear = run(data, size);
  prime(true);
  const std::vector<uint64_t> after_singular = run(data, size);
  fuzz::require(after_clear == after_singular,
                "the results of a problem depend on the problem that ran before it");
  return 0;
}
