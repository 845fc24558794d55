// dae::Integrator on the sparse route (Options::sparsity): a 2-D
// reaction-diffusion problem by differences over the colouring and by a
// sparse Jacobian agrees with the dense route to the tolerance (the pivoting
// differs, so not to the bit); a Jacobian that writes outside the pattern
// ends the call with its std::out_of_range; a pattern of the wrong size, and
// a Jacobian of the other route, are refused before anything is integrated;
// a singular matrix is reported with its column.
#include <cmath>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dae/integrator.hpp"
#include "dae/sparse.hpp"
#include "dae/sparse_solver.hpp"

namespace {

constexpr std::int32_t kSide = 10;
constexpr std::int32_t kN = kSide * kSide;
const double kInvH2 = (kSide + 1.0) * (kSide + 1.0);

// G = y' - laplacian(y) + y^2 / 2, Dirichlet boundaries.
void grid_residual(double, std::span<const double> y, std::span<const double> yp,
                   std::span<double> g) {
  for (std::int32_t a = 0; a < kSide; ++a) {
    for (std::int32_t b = 0; b < kSide; ++b) {
      const std::int32_t k = a * kSide + b;
      double sum = -4.0 * y[k];
      if (a > 0) sum += y[k - kSide];
      if (a < kSide - 1) sum += y[k + kSide];
      if (b > 0) sum += y[k - 1];
      if (b < kSide - 1) sum += y[k + 1];
      g[k] = yp[k] - kInvH2 * sum + 0.5 * y[k] * y[k];
    }
  }
}

// The 5-point stencil without its diagonal (the route adds it).
dae::SparsityPattern grid_pattern() {
  std::vector<std::pair<std::int32_t, std::int32_t>> entries;
  for (std::int32_t k = 0; k < kN; ++k) {
    const std::int32_t a = k / kSide;
    const std::int32_t b = k % kSide;
    if (a > 0) entries.emplace_back(k, k - kSide);
    if (a < kSide - 1) entries.emplace_back(k, k + kSide);
    if (b > 0) entries.emplace_back(k, k - 1);
    if (b < kSide - 1) entries.emplace_back(k, k + 1);
  }
  return dae::SparsityPattern::from_entries(kN, entries);
}

// dG/dy + cj dG/dy', through any view with pd(i, j).
template <class View>
void fill_grid_jacobian(std::span<const double> y, double cj, const View& pd) {
  for (std::int32_t k = 0; k < kN; ++k) {
    const std::int32_t a = k / kSide;
    const std::int32_t b = k % kSide;
    pd(k, k) = 4.0 * kInvH2 + y[k] + cj;
    if (a > 0) pd(k, k - kSide) = -kInvH2;
    if (a < kSide - 1) pd(k, k + kSide) = -kInvH2;
    if (b > 0) pd(k, k - 1) = -kInvH2;
    if (b < kSide - 1) pd(k, k + 1) = -kInvH2;
  }
}

std::vector<double> initial_y() {
  std::vector<double> y(kN);
  for (std::int32_t k = 0; k < kN; ++k) {
    const double x = (k / kSide + 1.0) / (kSide + 1.0);
    const double z = (k % kSide + 1.0) / (kSide + 1.0);
    y[k] = 10.0 * std::sin(M_PI * x) * std::sin(M_PI * z);
  }
  return y;
}

// y' consistent with G = 0 at y.
std::vector<double> initial_yprime(const std::vector<double>& y) {
  std::vector<double> zero(kN, 0.0), g(kN);
  grid_residual(0.0, y, zero, g);
  for (double& v : g) v = -v;
  return g;
}

struct Outcome {
  dae::Result result;
  std::vector<double> y;
  dae::Statistics statistics;
};

Outcome run(dae::Problem problem, dae::Options options, double tout = 0.05) {
  const std::vector<double> y0 = initial_y();
  dae::Integrator integ(std::move(problem), 0.0, y0, initial_yprime(y0), std::move(options));
  Outcome r;
  r.result = integ.advance_to(tout);
  r.y.assign(integ.y().begin(), integ.y().end());
  r.statistics = integ.statistics();
  return r;
}

dae::Options tolerances() { return dae::Options{.rtol = 1e-7, .atol = 1e-7}; }

dae::Options sparse_options(dae::SparsityPattern pattern = grid_pattern()) {
  dae::Options o = tolerances();
  o.sparsity = std::move(pattern);
  return o;
}

auto sparse_jacobian() {
  return [](double, std::span<const double> y, std::span<const double>, double cj,
            dae::SparseMatrixView pd) { fill_grid_jacobian(y, cj, pd); };
}

double max_difference(const std::vector<double>& a, const std::vector<double>& b) {
  double d = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) d = std::max(d, std::abs(a[i] - b[i]));
  return d;
}

class SparseFacade : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!dae::KluSolver::available()) GTEST_SKIP() << "built without KLU";
  }
};

// The same problem on three routes: the dense one by differences, and the
// sparse one by differences and by the Jacobian.  The solution has decayed
// from 10 to about 0.6; the routes agree far within the tolerance's scale.
TEST_F(SparseFacade, AgreesWithTheDenseRouteByDifferencesAndByJacobian) {
  const Outcome dense = run(dae::Problem(grid_residual), tolerances());
  ASSERT_EQ(dense.result.status, dae::Status::tout_reached) << dense.result.message;

  struct Case {
    const char* name;
    dae::Problem problem;
  };
  const Case cases[] = {{"differences", dae::Problem(grid_residual)},
                        {"jacobian", dae::Problem(grid_residual, sparse_jacobian())}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome sparse = run(c.problem, sparse_options());
    ASSERT_EQ(sparse.result.status, dae::Status::tout_reached) << sparse.result.message;
    EXPECT_LT(max_difference(sparse.y, dense.y), 1e-6);
    EXPECT_GT(sparse.statistics.jacobian_evaluations, 0);
    // The iteration is the same up to rounding in the matrix.
    EXPECT_NEAR(static_cast<double>(sparse.statistics.steps),
                static_cast<double>(dense.statistics.steps), 2.0);
  }
}

// The rest of the method rides on the sparse route as on the dense one: the
// robust preset (whose propagated error estimate solves with the matrix)
// and the initial y' computed from a guess of zero.
TEST_F(SparseFacade, TheRobustMethodAndAComputedInitialDerivativeRideOnIt) {
  struct Case {
    const char* name;
    dae::Options options;
    bool zero_yprime;
  };
  dae::Options robust = tolerances();
  robust.method = dae::Method::robust;
  dae::Options computed = tolerances();
  computed.compute_initial_yprime = true;
  const Case cases[] = {{"robust", robust, false}, {"computed y'", computed, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> y0 = initial_y();
    const std::vector<double> yp0 =
        c.zero_yprime ? std::vector<double>(kN, 0.0) : initial_yprime(y0);
    dae::Integrator dense(dae::Problem(grid_residual), 0.0, y0, yp0, c.options);
    dae::Options on_pattern = c.options;
    on_pattern.sparsity = grid_pattern();
    dae::Integrator sparse(dae::Problem(grid_residual, sparse_jacobian()), 0.0, y0, yp0,
                           on_pattern);
    const dae::Result d = dense.advance_to(0.05);
    const dae::Result r = sparse.advance_to(0.05);
    ASSERT_TRUE(d.ok()) << d.message;
    ASSERT_TRUE(r.ok()) << r.message;
    EXPECT_LT(max_difference(std::vector<double>(sparse.y().begin(), sparse.y().end()),
                             std::vector<double>(dense.y().begin(), dense.y().end())),
              1e-6);
  }
}

// A pattern that names the diagonal itself is the same route as one that
// leaves it to be added: the results agree to the bit.
TEST_F(SparseFacade, TheDiagonalGivenOrAddedMakesNoDifference) {
  const Outcome added = run(dae::Problem(grid_residual, sparse_jacobian()), sparse_options());
  const Outcome given = run(dae::Problem(grid_residual, sparse_jacobian()),
                        sparse_options(grid_pattern().with_diagonal()));
  ASSERT_TRUE(added.result.ok());
  EXPECT_EQ(added.y, given.y);
}

// A restart makes the route again: its results are those of a new
// integrator, which a solver keeping its old pivots would not promise.
TEST_F(SparseFacade, ARestartIntegratesAsANewIntegrator) {
  const std::vector<double> y0 = initial_y();
  dae::Integrator integ(dae::Problem(grid_residual), 0.0, y0, initial_yprime(y0),
                        sparse_options());
  ASSERT_TRUE(integ.advance_to(0.02).ok());
  integ.restart(0.0, y0, initial_yprime(y0));
  ASSERT_TRUE(integ.advance_to(0.05).ok());
  const Outcome fresh = run(dae::Problem(grid_residual), sparse_options());
  EXPECT_EQ(std::vector<double>(integ.y().begin(), integ.y().end()), fresh.y);
}

TEST_F(SparseFacade, AWriteOutsideThePatternEndsTheCallWithItsError) {
  // (0, 2) is no neighbour of (0, 0) on the grid.
  const auto writes_outside = [](double, std::span<const double> y, std::span<const double>,
                                 double cj, dae::SparseMatrixView pd) {
    fill_grid_jacobian(y, cj, pd);
    pd(0, 2) = 1.0;
  };
  const std::vector<double> y0 = initial_y();
  dae::Integrator integ(dae::Problem(grid_residual, writes_outside), 0.0, y0,
                        initial_yprime(y0), sparse_options());
  EXPECT_THROW(integ.advance_to(0.05), std::out_of_range);
}

// Refused by the constructor, each with a line that names what is wrong.
TEST_F(SparseFacade, OptionsThatDoNotFitAreRefusedInWords) {
  const auto dense_jacobian = [](double, std::span<const double> y, std::span<const double>,
                                 double cj, dae::MatrixView pd) { fill_grid_jacobian(y, cj, pd); };
  dae::Options banded = sparse_options();
  banded.band = dae::Band{kSide, kSide};
  dae::Options initial = sparse_options();
  initial.initial_condition = dae::InitialCondition::derivative;
  struct Case {
    const char* name;
    dae::Problem problem;
    dae::Options options;
    std::string expected;
  };
  const Case cases[] = {
      {"size", dae::Problem(grid_residual), sparse_options(dae::SparsityPattern::band(kN - 1, 1, 1)),
       "sparsity is a pattern of 99 x 99 entries for 100 equations: it must be 100 x 100"},
      {"band", dae::Problem(grid_residual), banded, "sparsity and band.lower/band.upper"},
      {"initial condition", dae::Problem(grid_residual), initial,
       "initial_condition computes with a dense or banded matrix: not with sparsity"},
      {"dense jacobian", dae::Problem(grid_residual, dense_jacobian), sparse_options(),
       "the Jacobian fills a dense or banded dae::MatrixView"},
      {"sparse jacobian alone", dae::Problem(grid_residual, sparse_jacobian()), tolerances(),
       "the Jacobian fills a dae::SparseMatrixView, which needs sparsity"},
  };
  const std::vector<double> y0 = initial_y();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      dae::Integrator integ(c.problem, 0.0, y0, initial_yprime(y0), c.options);
      ADD_FAILURE() << "not refused";
    } catch (const dae::IllegalInput& e) {
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
    }
  }
  // Options::problems says the same for a caller that checks first.
  const std::vector<std::string> problems =
      sparse_options(dae::SparsityPattern::band(3, 1, 1)).problems(4, false);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0], "sparsity is a pattern of 3 x 3 entries for 4 equations: it must be 4 x 4");
}

// y0' = -y0, y1' = -y1, and an equation 0 = y0 - y1 - y0 + y1 + 0 * y2 in
// which y2 appears in no entry: column 2 of the iteration matrix is zero,
// and the failure names it, by differences and by a Jacobian.
TEST_F(SparseFacade, ASingularMatrixIsReportedWithItsColumn) {
  const auto residual = [](double, std::span<const double> y, std::span<const double> yp,
                           std::span<double> g) {
    g[0] = yp[0] + y[0];
    g[1] = yp[1] + y[1];
    g[2] = y[0] - y[1];
  };
  const auto jacobian = [](double, std::span<const double>, std::span<const double>, double cj,
                           dae::SparseMatrixView pd) {
    pd(0, 0) = 1.0 + cj;
    pd(1, 1) = 1.0 + cj;
    pd(2, 0) = 1.0;
    pd(2, 1) = -1.0;
  };
  const std::vector<std::pair<std::int32_t, std::int32_t>> entries = {{2, 0}, {2, 1}};
  const dae::SparsityPattern pattern = dae::SparsityPattern::from_entries(3, entries);
  struct Case {
    const char* name;
    dae::Problem problem;
  };
  const Case cases[] = {{"differences", dae::Problem(residual)},
                        {"jacobian", dae::Problem(residual, jacobian)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dae::Options o;
    o.sparsity = pattern;
    dae::Integrator integ(c.problem, 0.0, {1.0, 1.0, 0.0}, {-1.0, -1.0, 0.0}, o);
    const dae::Result r = integ.advance_to(1.0);
    EXPECT_EQ(r.status, dae::Status::singular_matrix) << r.message;
    ASSERT_TRUE(r.diagnosis.has_value());
    EXPECT_EQ(r.diagnosis->zero_pivot_column, 2);
    EXPECT_NE(r.message.find("column 2"), std::string::npos) << r.message;
  }
}

}  // namespace
