// Runs the 3-D Brusselator example on an 8 x 8 x 8 grid (1 024 unknowns)
// by Newton-Krylov, with the reaction blocks as a user preconditioner and
// as the built-in block-diagonal one, at a weak diffusion (alpha = 0.002:
// the blocks are nearly J, under one GMRES iteration per step) and a strong
// one (0.2: GMRES resolves the diffusion, about 1.3 per step), and checks
// every printed value against the banded direct route at rtol = atol =
// 1e-10.  At 1e-6 the banded route itself is off by up to 1.7e-6 relative,
// the Krylov routes by up to 3.4e-6; they must stay within 2e-5.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Printed {
  std::vector<std::vector<double>> rows;  // t, then six values
  long long steps = -1, residuals = -1, setups = -1;
  long long iterations = -1, jv = -1, psetups = -1, psolves = -1, failures = -1;
  int exit_status = -1;
};

Printed run(const std::string& arguments) {
  Printed result;
  const std::string command = std::string(BRUSSELATOR_3D_PATH) + " --m 8 " + arguments;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    if (line[0] == '#') {
      std::sscanf(line, "# steps %lld residual evaluations %lld jacobian evaluations %lld",
                  &result.steps, &result.residuals, &result.setups);
      std::sscanf(line,
                  "# linear iterations %lld jv evaluations %lld preconditioner setups %lld "
                  "solves %lld linear convergence failures %lld",
                  &result.iterations, &result.jv, &result.psetups, &result.psolves,
                  &result.failures);
      continue;
    }
    std::istringstream fields(line);
    std::vector<double> row;
    for (double v; fields >> v;) row.push_back(v);
    result.rows.push_back(row);
  }
  result.exit_status = pclose(pipe);
  return result;
}

double largest_relative_difference(const Printed& a, const Printed& b) {
  double worst = 0.0;
  EXPECT_EQ(a.rows.size(), b.rows.size());
  for (std::size_t k = 0; k < std::min(a.rows.size(), b.rows.size()); ++k) {
    EXPECT_EQ(a.rows[k].size(), 7u);
    EXPECT_EQ(b.rows[k].size(), 7u);
    EXPECT_EQ(a.rows[k].at(0), b.rows[k].at(0));
    for (std::size_t i = 1; i < std::min(a.rows[k].size(), b.rows[k].size()); ++i) {
      worst = std::max(worst, std::fabs(a.rows[k][i] - b.rows[k][i]) / std::fabs(b.rows[k][i]));
    }
  }
  return worst;
}

struct Case {
  const char* route;
  const char* alpha;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.route << ", alpha " << c.alpha; }

class Brusselator3d : public ::testing::TestWithParam<Case> {};

TEST_P(Brusselator3d, KrylovRouteAgreesWithTheBandedRouteToTheTolerance) {
  const std::string alpha = std::string(" --alpha ") + GetParam().alpha;
  const Printed reference = run("--route band --rtol 1e-10" + alpha);
  ASSERT_EQ(reference.exit_status, 0);
  ASSERT_EQ(reference.rows.size(), 4u);

  const Printed krylov = run(std::string("--route ") + GetParam().route + " --rtol 1e-6" + alpha);
  ASSERT_EQ(krylov.exit_status, 0);
  const double worst = largest_relative_difference(krylov, reference);
  std::printf("%s, alpha %s: largest relative difference %.1e; %lld steps, %lld linear "
              "iterations, %lld preconditioner set-ups, %lld linear convergence failures\n",
              GetParam().route, GetParam().alpha, worst, krylov.steps, krylov.iterations,
              krylov.psetups, krylov.failures);
  EXPECT_LT(worst, 2e-5);

  // The counters: every GMRES iteration needs a J v; the preconditioner is
  // set up where a direct route forms its matrix (IWORK(13) counts both),
  // and applied at least once per iteration and once for each right-hand
  // side.
  EXPECT_GT(krylov.steps, 0);
  EXPECT_GT(krylov.iterations, 0);
  EXPECT_GE(krylov.jv, krylov.iterations);
  EXPECT_EQ(krylov.psetups, krylov.setups);
  EXPECT_GT(krylov.psetups, 0);
  EXPECT_GT(krylov.psolves, krylov.iterations);
  EXPECT_GE(krylov.failures, 0);
}

INSTANTIATE_TEST_SUITE_P(Preconditioners, Brusselator3d,
                         ::testing::Values(Case{"krylov", "0.002"}, Case{"builtin", "0.002"},
                                           Case{"krylov", "0.2"}, Case{"builtin", "0.2"}),
                         [](const auto& info) {
                           std::string name = std::string(info.param.route) + "_alpha_" +
                                              info.param.alpha;
                           for (char& c : name) c = c == '.' ? '_' : c;
                           return name;
                         });

}  // namespace
