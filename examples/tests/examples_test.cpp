// Runs each example program as a user would and checks what it prints
// against a reference computed by an independent method:
//   - Robertson and van der Pol: scipy.integrate.solve_ivp, Radau at
//     rtol 1e-12 on the problems written as ODEs, cross-checked with LSODA
//     (compute_references.py beside this file made the numbers below);
//   - the heat equation: the closed form of the semi-discrete problem from
//     sin(pi x), exp(-lambda t) sin(pi x_i), lambda = (4/dx^2) sin^2(pi dx/2);
//   - the algebraic constraint: its closed form.
// Each test prints the largest relative error over the output points with
// the run's counters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Run {
  std::vector<std::vector<double>> rows;  // t, then the printed components
  long long steps = -1, residuals = -1, jacobians = -1;
  int exit_status = -1;
};

Run run(const char* path) {
  Run result;
  std::FILE* pipe = popen(path, "r");
  if (pipe == nullptr) return result;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    if (line[0] == '#') {
      std::sscanf(line, "# steps %lld residual evaluations %lld jacobian evaluations %lld",
                  &result.steps, &result.residuals, &result.jacobians);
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

// The largest |printed - reference| / |reference| over every output point
// and component; the reference gives the components for each printed t.
double check(const char* name, const char* path, std::size_t outputs,
             const std::function<std::vector<double>(std::size_t, double)>& reference) {
  const Run r = run(path);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.rows.size(), outputs);
  EXPECT_GT(r.steps, 0);
  double worst = 0.0;
  for (std::size_t k = 0; k < r.rows.size(); ++k) {
    const std::vector<double>& row = r.rows[k];
    const std::vector<double> expected = reference(k, row.at(0));
    EXPECT_EQ(row.size(), expected.size() + 1);
    for (std::size_t i = 0; i < expected.size() && i + 1 < row.size(); ++i) {
      worst = std::max(worst, std::fabs(row[i + 1] - expected[i]) / std::fabs(expected[i]));
    }
  }
  std::printf(
      "%s: largest relative error %.1e over %zu output points; %lld steps, %lld "
      "residual evaluations, %lld Jacobian evaluations\n",
      name, worst, r.rows.size(), r.steps, r.residuals, r.jacobians);
  return worst;
}

// t, y1, y2, y3 (Radau, rtol 1e-12; LSODA agrees to the relative difference
// given).
// robertson: max relative difference Radau - LSODA 7.6e-11
const std::vector<std::vector<double>> robertson_reference = {
    {4.000000000000000e-01, 9.851721138609916e-01, 3.386395378974942e-05, 1.479402218521962e-02},
    {4.000000000000000e+00, 9.055186785842619e-01, 2.240475687560317e-05, 9.445891665886369e-02},
    {4.000000000000000e+01, 7.158270687193947e-01, 9.185534764556690e-06, 2.841637457458424e-01},
    {4.000000000000000e+02, 4.505186684710946e-01, 3.222901441674804e-06, 5.494781086274658e-01},
    {4.000000000000000e+03, 1.832022577767011e-01, 8.942371252775635e-07, 8.167968479861737e-01},
    {4.000000000000000e+04, 3.898337708548139e-02, 1.621768315909617e-07, 9.610164607376863e-01},
    {4.000000000000000e+05, 4.938274520979802e-03, 1.984994087954370e-08, 9.950617056290790e-01},
    {4.000000000000000e+06, 5.168096014930000e-04, 2.068294491226702e-09, 9.994831883302130e-01},
    {4.000000000000000e+07, 5.203071844120939e-05, 2.081335731892686e-10, 9.999479690734265e-01},
    {4.000000000000000e+08, 5.207702103571981e-06, 2.083091559414884e-11, 9.999947922770678e-01},
    {4.000000000000000e+09, 5.208276611432646e-07, 2.083311716603253e-12, 9.999994791702572e-01},
    {4.000000000000000e+10, 5.208345176797852e-08, 2.083338177924934e-13, 9.999999479163401e-01},
};

// t, y1, y2 (Radau, rtol 1e-12, atol 1e-14).
// van_der_pol: max relative difference Radau - LSODA 5.2e-09
const std::vector<std::vector<double>> van_der_pol_reference = {
    {3.000000000000000e+02, 1.779397769004496e+00, -8.214157026979892e-04},
    {6.000000000000000e+02, 1.484575693287948e+00, -1.233069882631291e-03},
    {9.000000000000000e+02, -1.936443544795987e+00, 7.042088601588924e-04},
    {1.200000000000000e+03, -1.699714003460489e+00, 8.997819505965086e-04},
    {1.500000000000000e+03, -1.354745919486649e+00, 1.621788727594844e-03},
    {1.800000000000000e+03, 1.869057983871690e+00, -7.496086159727612e-04},
    {2.100000000000000e+03, 1.611453346229153e+00, -1.009187250718331e-03},
    {2.400000000000000e+03, 1.149172145150146e+00, -3.584227582630261e-03},
    {2.700000000000000e+03, -1.796975028711451e+00, 8.061364772353560e-04},
    {3.000000000000000e+03, -1.510606936744269e+00, 1.178380000730604e-03},
};

std::vector<double> tabled(const std::vector<std::vector<double>>& table, std::size_t k, double t) {
  EXPECT_NEAR(table.at(k)[0], t, 1e-10 * t);
  return std::vector<double>(table.at(k).begin() + 1, table.at(k).end());
}

TEST(Examples, RobertsonToFourTimesTenToTheTen) {
  const double worst =
      check("robertson", ROBERTSON_PATH, robertson_reference.size(),
            [](std::size_t k, double t) { return tabled(robertson_reference, k, t); });
  EXPECT_LT(worst, 3e-6);
}

TEST(Examples, StiffVanDerPolToThreeThousand) {
  const double worst =
      check("van_der_pol", VAN_DER_POL_PATH, van_der_pol_reference.size(),
            [](std::size_t k, double t) { return tabled(van_der_pol_reference, k, t); });
  EXPECT_LT(worst, 6e-5);
}

TEST(Examples, HeatEquationWithABandedJacobian) {
  const int n = 49;
  const double pi = std::acos(-1.0);
  const double dx = 1.0 / (n + 1);
  const double s = std::sin(pi * dx / 2.0);
  const double lambda = 4.0 / (dx * dx) * s * s;
  const double worst = check("heat_banded", HEAT_BANDED_PATH, 10, [&](std::size_t, double t) {
    // Points 13 and 25 of the grid: x = 0.26 and x = 0.5.
    const double decay = std::exp(-lambda * t);
    return std::vector<double>{decay * std::sin(pi * 13 * dx), decay * std::sin(pi * 25 * dx)};
  });
  EXPECT_LT(worst, 1e-6);
}

#ifdef DAE_EXAMPLES_WITH_KLU
// The 2-D heat equation on the sparse route: its grid's sine mode decays as
// exp(-lambda t), lambda = (8/dx^2) sin^2(pi dx/2).
TEST(Examples, HeatEquation2DOnTheSparseRoute) {
  const int n = 40;
  const double pi = std::acos(-1.0);
  const double dx = 1.0 / (n + 1);
  const double s = std::sin(pi * dx / 2.0);
  const double lambda = 8.0 / (dx * dx) * s * s;
  const double worst = check("heat_sparse", HEAT_SPARSE_PATH, 10, [&](std::size_t, double t) {
    const double decay = std::exp(-lambda * t);
    const double mid = std::sin(pi * 20 * dx);
    return std::vector<double>{decay * mid * mid, decay * std::sin(pi * 10 * dx) * mid};
  });
  EXPECT_LT(worst, 1e-6);
}
#endif

TEST(Examples, AlgebraicConstraintFromInconsistentDerivatives) {
  const double worst =
      check("algebraic_constraint", ALGEBRAIC_CONSTRAINT_PATH, 10, [](std::size_t, double t) {
        const double y1 = (std::cos(t) + std::sin(t)) / 2.0 + 1.5 * std::exp(-t);
        return std::vector<double>{y1, std::cos(t) - y1};
      });
  EXPECT_LT(worst, 2e-6);
}

// The ensemble's members are Robertson's problem with perturbed rates: each
// ends with the mass balance y1 + y2 + y3 = 1, and none fails.
TEST(Examples, EnsembleOfPerturbedRobertsonProblems) {
  const auto r = run(ENSEMBLE_PATH);
  EXPECT_EQ(r.exit_status, 0);
  ASSERT_EQ(r.rows.size(), 5u);
  for (std::size_t k = 0; k < r.rows.size(); ++k) {
    ASSERT_EQ(r.rows[k].size(), 7u);
    EXPECT_EQ(r.rows[k][0], static_cast<double>(k));
    EXPECT_NEAR(r.rows[k][4] + r.rows[k][5] + r.rows[k][6], 1.0, 1e-9);
    EXPECT_LT(r.rows[k][4], 1e-6);  // y1 has nearly gone by t = 4e10
  }
}

}  // namespace
