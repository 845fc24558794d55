// The integrator's whole state after every step, bit for bit, against a
// recording: for a table of small problems that between them use every
// matrix type, TSTOP, HMAX, non-negativity, a reduced maximum order and the
// initial-derivative computation, each call returns after one step
// (INFO(3) = 1), and a fingerprint of IDID, T, Y, YPRIME and the entire RWORK
// and IWORK is compared with tests/data/workspace_trace.txt.  Any change of
// the code that moves a single bit of the workspace shows here, with the
// problem and the step where it first happens.
//
// The recording is made again only on purpose, by running this test with
// DAE_TRACE_RECORD=1 in the environment.

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dae/dae.h"
#include "integrate_fixture.h"

namespace {

using dae_test::Problem;

const std::string trace_path = std::string(DAE_TEST_DATA_DIR) + "/workspace_trace.txt";

// 64-bit FNV-1a over the bytes of the values.
class Fingerprint {
 public:
  template <typename T>
  void add(const T* values, std::size_t count) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(values);
    for (std::size_t i = 0; i < count * sizeof(T); ++i) {
      hash_ = (hash_ ^ bytes[i]) * 0x100000001b3ULL;
    }
  }
  std::uint64_t value() const { return hash_; }

 private:
  std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

std::uint64_t fingerprint(const Problem& p) {
  Fingerprint f;
  f.add(&p.idid, 1);
  f.add(&p.t, 1);
  f.add(p.y.data(), p.y.size());
  f.add(p.yprime.data(), p.yprime.size());
  f.add(p.rwork.data(), p.rwork.size());
  f.add(p.iwork.data(), p.iwork.size());
  return f.value();
}

// y1' = -y1, 0 = y2 - y1^2 (index 1); the initial y2' is inconsistent.
void algebraic_residual(const double*, const double* y, const double* yp, double* delta,
                        int32_t*, double*, int32_t*) {
  delta[0] = yp[0] + y[0];
  delta[1] = y[1] - y[0] * y[0];
}

Problem heat(int32_t n, bool banded, bool user_jacobian) {
  Problem p(n, dae_test::heat_residual,
            banded ? dae_test::heat_band_jacobian : dae_test::heat_dense_jacobian);
  dae_test::setup_heat(p, n);
  p.info_at(DAE_INFO_BANDED) = banded ? 1 : 0;
  p.info_at(DAE_INFO_USER_JACOBIAN) = user_jacobian ? 1 : 0;
  if (banded) p.ml = p.mu = 1;
  p.set_tolerances(1.0e-5, 1.0e-7);
  p.size_workspace();
  return p;
}

Problem decay(int32_t n, double lambda) {
  Problem p(n, dae_test::decay_residual);
  p.user_reals[0] = lambda;
  p.user_ints[0] = n;
  for (int32_t i = 0; i < n; ++i) {
    p.y[static_cast<std::size_t>(i)] = 1.0 + i;
    p.yprime[static_cast<std::size_t>(i)] = lambda * (1.0 + i);
  }
  p.size_workspace();
  return p;
}

struct TraceCase {
  const char* name;
  Problem (*make)();
  double touts[2];
};

const TraceCase cases[] = {
    {"heat_dense_differences", [] { return heat(8, false, false); }, {0.05, 0.2}},
    {"heat_dense_jacobian", [] { return heat(8, false, true); }, {0.05, 0.2}},
    {"heat_band_differences", [] { return heat(9, true, false); }, {0.05, 0.2}},
    {"heat_band_jacobian", [] { return heat(9, true, true); }, {0.05, 0.2}},
    {"decay_tstop",
     [] {
       Problem p = decay(3, -2.0);
       p.info_at(DAE_INFO_USE_TSTOP) = 1;
       p.rwork_at(DAE_RWORK_TSTOP) = 0.7;
       return p;
     },
     {0.5, 0.7}},
    {"heat_hmax",
     [] {
       Problem p = heat(6, false, false);
       p.info_at(DAE_INFO_USE_HMAX) = 1;
       p.rwork_at(DAE_RWORK_HMAX) = 0.01;
       return p;
     },
     {0.03, 0.06}},
    {"decay_nonnegative",
     [] {
       Problem p = decay(2, -40.0);
       p.info_at(DAE_INFO_NONNEGATIVE) = 1;
       p.set_tolerances(1.0e-3, 1.0e-3);
       return p;
     },
     {0.5, 2.0}},
    {"decay_maxord_two_h0",
     [] {
       Problem p = decay(2, -1.0);
       p.info_at(DAE_INFO_USE_MAXORD) = 1;
       p.maxord = 2;
       p.info_at(DAE_INFO_USE_H0) = 1;
       p.size_workspace();
       p.rwork_at(DAE_RWORK_H) = 1.0e-4;
       return p;
     },
     {0.3, 1.0}},
    {"algebraic_initial_derivative",
     [] {
       Problem p(2, algebraic_residual);
       p.y = {1.0, 1.0};
       p.yprime = {0.0, 0.0};
       p.info_at(DAE_INFO_COMPUTE_YPRIME) = 1;
       p.size_workspace();
       return p;
     },
     {0.5, 1.5}},
};

// One line per call: "<case> <call> <IDID> <fingerprint>".
std::vector<std::string> trace_of(const TraceCase& c, bool through_extensions,
                                  const dae_extensions* extensions) {
  Problem p = c.make();
  p.use_extensions = through_extensions;
  p.extensions_or_null = extensions;
  p.info_at(DAE_INFO_EVERY_STEP) = 1;
  std::vector<std::string> lines;
  int call = 0;
  for (double tout : c.touts) {
    for (int guard = 0; guard < 2000; ++guard) {
      const int32_t idid = p.call(tout);
      char line[128];
      std::snprintf(line, sizeof line, "%s %d %d %016llx", c.name, ++call, idid,
                    static_cast<unsigned long long>(fingerprint(p)));
      lines.emplace_back(line);
      if (idid < 0) return lines;
      if (idid != DAE_IDID_STEP_TAKEN) break;
    }
  }
  return lines;
}

std::vector<std::string> read_lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(WorkspaceTrace, EveryStepMatchesTheRecording) {
  dae_test::ConsoleCapture console;  // messages, if any, stay out of the test log
  std::vector<std::string> lines;
  for (const TraceCase& c : cases) {
    const std::vector<std::string> one = trace_of(c, false, nullptr);
    lines.insert(lines.end(), one.begin(), one.end());
  }

  const char* record = std::getenv("DAE_TRACE_RECORD");
  if (record != nullptr && std::strcmp(record, "1") == 0) {
    std::ofstream out(trace_path);
    for (const std::string& line : lines) out << line << '\n';
    GTEST_SKIP() << "recorded " << lines.size() << " lines in " << trace_path;
  }

  const std::vector<std::string> recorded = read_lines(trace_path);
  ASSERT_FALSE(recorded.empty()) << "no recording at " << trace_path;
  const std::size_t common = std::min(lines.size(), recorded.size());
  for (std::size_t i = 0; i < common; ++i) {
    ASSERT_EQ(lines[i], recorded[i]) << "first difference at line " << i + 1;
  }
  EXPECT_EQ(lines.size(), recorded.size());
}

// The extensions entry with every extension off, or with none given, moves
// no bit.
TEST(WorkspaceTrace, ExtensionsOffChangeNothing) {
  dae_test::ConsoleCapture console;
  const dae_extensions defaults = dae_extensions_default();
  for (const TraceCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> plain = trace_of(c, false, nullptr);
    EXPECT_EQ(trace_of(c, true, &defaults), plain);
    EXPECT_EQ(trace_of(c, true, nullptr), plain);
    // Storage for the rules of the robust method, with every rule off.
    std::vector<double> work(4096, -1.0);
    dae_extensions with_storage = dae_extensions_default();
    with_storage.work = work.data();
    with_storage.work_length = static_cast<int64_t>(work.size());
    EXPECT_EQ(trace_of(c, true, &with_storage), plain);
    EXPECT_TRUE(std::all_of(work.begin(), work.end(), [](double w) { return w == -1.0; }));
  }
}

// The sign constraints and the error test without algebraic components,
// given but asking for nothing (every constraint none, no component
// algebraic), move no bit.
TEST(WorkspaceTrace, ConstraintsAndExclusionThatAskForNothingChangeNothing) {
  dae_test::ConsoleCapture console;
  for (const TraceCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<int32_t> none(static_cast<std::size_t>(c.make().neq), 0);
    dae_extensions e = dae_extensions_default();
    e.constraints = none.data();
    e.exclude_algebraic_from_error_test = 1;
    e.algebraic = none.data();
    EXPECT_EQ(trace_of(c, true, &e), trace_of(c, false, nullptr));
  }
}

// y >= 0 as a constraint on every component is INFO(10), bit for bit, on the
// case whose solution the projection changes.
TEST(WorkspaceTrace, NonnegativeConstraintsOnEveryComponentAreInfo10) {
  dae_test::ConsoleCapture console;
  const TraceCase unconstrained{"decay_nonnegative",
                                [] {
                                  Problem p = decay(2, -40.0);
                                  p.set_tolerances(1.0e-3, 1.0e-3);
                                  return p;
                                },
                                {0.5, 2.0}};
  const TraceCase& info10 = cases[6];
  ASSERT_STREQ(info10.name, "decay_nonnegative");
  const std::vector<int32_t> nonnegative(2, DAE_CONSTRAINT_NONNEGATIVE);
  dae_extensions e = dae_extensions_default();
  e.constraints = nonnegative.data();
  const std::vector<std::string> constrained = trace_of(unconstrained, true, &e);
  EXPECT_EQ(constrained, trace_of(info10, false, nullptr));
  EXPECT_NE(constrained, trace_of(unconstrained, false, nullptr));
}

}  // namespace
