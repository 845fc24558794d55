// dae_integrate_ext with a sparse solver (dae_extensions.sparse_solver):
// a 2-D reaction-diffusion problem integrated on the sparse route, by
// differences over the colouring and by a Jacobian filling the pattern's
// values, agrees with the banded route to the tolerance (the pivoting
// differs, so not to the bit); RWORK needs no matrix area; a singular
// matrix ends the integration as on the dense route; a solver that does not
// fit the problem is refused as illegal input.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "dae/dae.h"
#include "dae/sparse.h"
#include "dae/sparse_solver.hpp"

namespace {

// Point (a, b) is unknown a * kSide + b, so neighbours in a are kSide apart and the matrix has
// both half-widths equal to 8.
constexpr int32_t kSide = 8;
constexpr int32_t kN = kSide * kSide;

// The boundary points lie outside the unknowns, so 8 points leave 9 intervals on a unit side: 1 /
// h^2 = 81.
double inverse_h2() { return (kSide + 1.0) * (kSide + 1.0); }

// G = y' - laplacian(y) + y^2 / 2 on the grid, Dirichlet boundaries.
void grid_residual(const double*, const double* y, const double* yprime, double* delta,
                   int32_t*, double*, int32_t*) {
  for (int32_t a = 0; a < kSide; ++a) {
    for (int32_t b = 0; b < kSide; ++b) {
      const int32_t k = a * kSide + b;
      double sum = -4.0 * y[k];
      // A neighbour beyond the edge is left out of the sum, which amounts to a boundary value of
      // 0.
      if (a > 0) sum += y[k - kSide];
      if (a < kSide - 1) sum += y[k + kSide];
      if (b > 0) sum += y[k - 1];
      if (b < kSide - 1) sum += y[k + 1];
      delta[k] = yprime[k] - inverse_h2() * sum + 0.5 * y[k] * y[k];
    }
  }
}

// The 5-point pattern with its diagonal, in CSC order (0-based).
struct Csc {
  // The leading 0 lets each column append only its end, giving kN + 1 elements.
  std::vector<int32_t> starts{0};
  std::vector<int32_t> rows;
};

Csc grid_pattern() {
  Csc c;
  for (int32_t j = 0; j < kN; ++j) {
    const int32_t a = j / kSide;
    const int32_t b = j % kSide;
    // Rows must be pushed in increasing order, diagonal in the middle: column 9 (a = 1, b = 1)
    // gets 1, 8, 9, 10, 17.
    if (a > 0) c.rows.push_back(j - kSide);
    if (b > 0) c.rows.push_back(j - 1);
    c.rows.push_back(j);
    if (b < kSide - 1) c.rows.push_back(j + 1);
    if (a < kSide - 1) c.rows.push_back(j + kSide);
    c.starts.push_back(static_cast<int32_t>(c.rows.size()));
  }
  return c;
}

// dG/dy + cj dG/dy' in the pattern's order.
void grid_jacobian(const double*, const double* y, const double*, double* values,
                   const double* cj, double*, int32_t*) {
  // Position q in values belongs to position q in the solver's row indices, so this must be the
  // very pattern the solver was made from. The diagonal is already in it, so completing the
  // pattern with one shifts nothing.
  const Csc c = grid_pattern();
  for (int32_t j = 0; j < kN; ++j) {
    for (int32_t q = c.starts[j]; q < c.starts[j + 1]; ++q) {
      // On the diagonal, 4 / h^2 comes from the laplacian, y[j] from y^2 / 2, and cj from y',
      // whose coefficient is 1: 324 + y[j] + cj. Neighbours get -81. The stencil is symmetric, so
      // it does not matter here that the loop goes by columns.
      values[q] = c.rows[q] == j ? *cj + 4.0 * inverse_h2() + y[j] : -inverse_h2();
    }
  }
}

struct Outcome {
  std::vector<double> y;
  int32_t idid = 0;
  std::vector<int32_t> iwork;
};

enum class Route { banded, sparse_differences, sparse_jacobian };

// Runs the grid problem from t = 0 to tout on one route. The solver is handed over whatever the
// route, so a mismatched pair can be tried; lrw_less understates the length of RWORK by that many
// elements.
Outcome integrate(Route route, dae_sparse_solver* solver, double tout, int32_t lrw_less = 0) {
  std::vector<double> y(kN), yp(kN, 0.0), g(kN);
  for (int32_t a = 0; a < kSide; ++a) {
    for (int32_t b = 0; b < kSide; ++b) {
      // The sines vanish on the boundary, as the equations require; the factor in b makes the
      // start unsymmetric, so the two grid directions differ.
      y[a * kSide + b] = std::sin(3.14159265 * (a + 1) / (kSide + 1)) *
                         std::sin(3.14159265 * (b + 1) / (kSide + 1)) * (1.0 + 0.05 * b);
    }
  }
  int32_t ires = 0;
  double t = 0.0;
  // With yp still 0 this gives G(y, 0). As y' enters G with coefficient 1, its negative is the y'
  // that makes G vanish.
  grid_residual(&t, y.data(), yp.data(), g.data(), &ires, nullptr, nullptr);
  for (int32_t i = 0; i < kN; ++i) yp[i] = -g[i];  // consistent: G = 0
  std::vector<int32_t> info(20, 0);
  const bool banded = route == Route::banded;
  // info[4] announces a Jacobian function and info[5] a banded matrix. The sparse routes leave
  // info[5] at 0 and are chosen by the solver in the extensions.
  info[4] = route == Route::sparse_jacobian ? 1 : 0;
  info[5] = banded ? 1 : 0;
  const int64_t lenrw = banded ? dae_required_lrw(kN, 5, 1, 0, kSide, kSide)
                               : dae_required_lrw_sparse(kN, 5);
  const int32_t lrw = static_cast<int32_t>(lenrw) - lrw_less;
  const int32_t liw = static_cast<int32_t>(dae_required_liw(kN));
  // Allocated at the full length even when lrw claims less, so a short length is only ever a claim
  // and the buffer itself is large enough.
  std::vector<double> rwork(static_cast<std::size_t>(lenrw), 0.0);
  Outcome run;
  run.iwork.assign(static_cast<std::size_t>(liw), 0);
  // ML and MU of the banded route: the farthest neighbours in a row are kSide columns away on
  // either side.
  run.iwork[0] = kSide;
  run.iwork[1] = kSide;
  double rtol = 1e-6;
  double atol = 1e-6;
  dae_extensions ext = dae_extensions_default();
  ext.sparse_solver = solver;
  // t, y and yp are advanced in place, so y holds the solution afterwards. The function pointer
  // for the Jacobian has to agree with info[4].
  dae_integrate_ext(grid_residual, &kN, &t, y.data(), yp.data(), &tout, info.data(), &rtol,
                    &atol, &run.idid, rwork.data(), &lrw, run.iwork.data(), &liw, nullptr,
                    nullptr, route == Route::sparse_jacobian ? grid_jacobian : nullptr, &ext);
  run.y = y;
  return run;
}

// A solver for the grid's pattern, or for a diagonal pattern of another
// size.
struct SolverHandle {
  // Owned by the handle, and freed with it even when an ASSERT leaves the test early.
  dae_sparse_solver* solver = nullptr;
  explicit SolverHandle(int32_t size = kN) {
    Csc c = grid_pattern();
    // One entry per column: starts 0, 1, 2, ... and rows 0, 1, 2, ...
    if (size != kN) {
      c = Csc{};
      for (int32_t j = 0; j < size; ++j) {
        c.rows.push_back(j);
        c.starts.push_back(j + 1);
      }
    }
    const dae_sparsity p{size, c.starts.data(), c.rows.data(), 0};
    char message[200];
    solver = dae_sparse_solver_new(&p, message, 200);
    // ASSERT macros return from the function and cannot be used in a constructor, so a failure is
    // recorded here and the test runs on.
    EXPECT_NE(solver, nullptr) << message;
  }
  ~SolverHandle() { dae_sparse_solver_free(solver); }
  // A copy would free the same solver a second time.
  SolverHandle(const SolverHandle&) = delete;
  SolverHandle& operator=(const SolverHandle&) = delete;
};

TEST(SparseIntegrate, AgreesWithTheBandedRouteToTheTolerance) {
  if (!dae::KluSolver::available()) {
    GTEST_SKIP() << "built without KLU";
  }
  const Outcome band = integrate(Route::banded, nullptr, 0.1);
  // Every run must have ended normally before its y is compared; otherwise the values might belong
  // to different times.
  ASSERT_EQ(band.idid, 3);
  SolverHandle differences;
  // An inner row has 5 entries, so 5 is the least possible. Differences then take 5 residual calls
  // for a matrix, not one for each of the 64 columns.
  EXPECT_EQ(dae_sparse_solver_colours(differences.solver), 5);
  const Outcome by_differences = integrate(Route::sparse_differences, differences.solver, 0.1);
  ASSERT_EQ(by_differences.idid, 3);
  // The constant counts from 1 as in Fortran, hence the - 1. The recorded type proves which route
  // ran, which equal solutions alone would not.
  EXPECT_EQ(by_differences.iwork[DAE_IWORK_MATRIX_TYPE - 1], DAE_MATRIX_SPARSE_DIFFERENCES);
  SolverHandle jacobian;
  const Outcome by_jacobian = integrate(Route::sparse_jacobian, jacobian.solver, 0.1);
  ASSERT_EQ(by_jacobian.idid, 3);
  EXPECT_EQ(by_jacobian.iwork[DAE_IWORK_MATRIX_TYPE - 1], DAE_MATRIX_SPARSE_USER);
  double scale = 0.0;
  for (const double v : band.y) scale = std::max(scale, std::fabs(v));
  ASSERT_GT(scale, 1e-3);  // the solution has not decayed to nothing
  for (int32_t i = 0; i < kN; ++i) {
    // The bound is absolute and as large as atol, which is why the size of the solution is checked
    // first.
    EXPECT_NEAR(by_differences.y[i], band.y[i], 1e-6) << i;
    EXPECT_NEAR(by_jacobian.y[i], band.y[i], 1e-6) << i;
  }
}

TEST(SparseIntegrate, RworkNeedsNoMatrixArea) {
  if (!dae::KluSolver::available()) {
    GTEST_SKIP() << "built without KLU";
  }
  // The dense route keeps an n x n matrix in RWORK, and the sparse one does without those 64 * 64
  // = 4096 elements.
  EXPECT_EQ(dae_required_lrw_sparse(kN, 5), dae_required_lrw(kN, 5, 0, 0, 0, 0) - kN * kN);
  EXPECT_EQ(dae_required_lrw_sparse(0, 5), -1);
  EXPECT_EQ(dae_required_lrw_sparse(kN, 6), -1);
  SolverHandle solver;
  // One element short of the required length must already be refused, which shows that the length
  // is exact and not generous.
  EXPECT_EQ(integrate(Route::sparse_differences, solver.solver, 0.01, 1).idid,
            DAE_IDID_ILLEGAL_INPUT);
}

TEST(SparseIntegrate, ASolverThatDoesNotFitIsRefused) {
  if (!dae::KluSolver::available()) {
    GTEST_SKIP() << "built without KLU";
  }
  // A valid solver, but for 63 unknowns where the problem has 64.
  SolverHandle smaller(kN - 1);
  EXPECT_EQ(integrate(Route::sparse_differences, smaller.solver, 0.01).idid,
            DAE_IDID_ILLEGAL_INPUT);
  SolverHandle solver;
  // The size fits this time; the conflict is that info[5] asks for a banded matrix while a solver
  // is given.
  EXPECT_EQ(integrate(Route::banded, solver.solver, 0.01).idid, DAE_IDID_ILLEGAL_INPUT);
}

// A chain with ML = 2, MU = 1: G_i = y_i' + y_i^3 - y_{i-2} + 2 y_{i-1} - 0.5 y_{i+1}
// (terms outside 0 .. n - 1 left out).
constexpr int32_t kChain = 40;

void chain_residual(const double*, const double* y, const double* yprime, double* delta,
                    int32_t*, double*, int32_t*) {
  for (int32_t i = 0; i < kChain; ++i) {
    // The cube makes the diagonal depend on y, so the matrix changes along the solution.
    double g = yprime[i] + y[i] * y[i] * y[i];
    if (i >= 2) g -= y[i - 2];
    if (i >= 1) g += 2.0 * y[i - 1];
    if (i + 1 < kChain) g -= 0.5 * y[i + 1];
    delta[i] = g;
  }
}

// Without a solver the chain runs on the banded route, with one on the sparse route by
// differences. Everything else is the same, so differing results can only come from the matrix
// handling.
std::vector<double> integrate_chain(dae_sparse_solver* solver, int32_t& idid) {
  std::vector<double> y(kChain), yp(kChain, 0.0), g(kChain);
  for (int32_t i = 0; i < kChain; ++i) y[i] = std::cos(0.3 * i);
  int32_t ires = 0;
  double t = 0.0;
  chain_residual(&t, y.data(), yp.data(), g.data(), &ires, nullptr, nullptr);
  // Consistent for the same reason as on the grid: yp was 0 in the call above and y' has
  // coefficient 1.
  for (int32_t i = 0; i < kChain; ++i) yp[i] = -g[i];
  std::vector<int32_t> info(20, 0);
  info[5] = solver == nullptr ? 1 : 0;
  const int32_t lrw = static_cast<int32_t>(solver == nullptr
                                               ? dae_required_lrw(kChain, 5, 1, 0, 2, 1)
                                               : dae_required_lrw_sparse(kChain, 5));
  const int32_t liw = static_cast<int32_t>(dae_required_liw(kChain));
  std::vector<double> rwork(static_cast<std::size_t>(lrw), 0.0);
  std::vector<int32_t> iwork(static_cast<std::size_t>(liw), 0);
  // ML = 2 from y[i - 2] and MU = 1 from y[i + 1].
  iwork[0] = 2;
  iwork[1] = 1;
  double rtol = 1e-7;
  double atol = 1e-7;
  const double tout = 2.0;
  dae_extensions ext = dae_extensions_default();
  ext.sparse_solver = solver;
  dae_integrate_ext(chain_residual, &kChain, &t, y.data(), yp.data(), &tout, info.data(),
                    &rtol, &atol, &idid, rwork.data(), &lrw, iwork.data(), &liw, nullptr,
                    nullptr, nullptr, &ext);
  return y;
}

// On a pattern that is exactly the band, the colouring groups the columns
// as the banded differences do (ML + MU + 1 colours): the matrices are the
// banded route's, only their factorisations pivot differently.
TEST(SparseIntegrate, OnABandPatternAgreesWithTheBandedRoute) {
  if (!dae::KluSolver::available()) {
    GTEST_SKIP() << "built without KLU";
  }
  Csc band;
  for (int32_t j = 0; j < kChain; ++j) {
    // Row i reads columns i - 2 to i + 1, so seen from column j the rows run from j - 1 to j + 2.
    // The ends are clipped: column 0 has rows 0, 1, 2 and column 39 has rows 38, 39.
    for (int32_t i = std::max(0, j - 1); i <= std::min(kChain - 1, j + 2); ++i) {
      band.rows.push_back(i);
    }
    band.starts.push_back(static_cast<int32_t>(band.rows.size()));
  }
  const dae_sparsity p{kChain, band.starts.data(), band.rows.data(), 0};
  dae_sparse_solver* solver = dae_sparse_solver_new(&p, nullptr, 0);
  ASSERT_NE(solver, nullptr);
  EXPECT_EQ(dae_sparse_solver_colours(solver), 2 + 1 + 1);
  int32_t band_idid = 0;
  int32_t sparse_idid = 0;
  const std::vector<double> by_band = integrate_chain(nullptr, band_idid);
  const std::vector<double> by_sparse = integrate_chain(solver, sparse_idid);
  // Freed before the assertions below, since a failing ASSERT returns at once and would leak it.
  dae_sparse_solver_free(solver);
  ASSERT_EQ(band_idid, 3);
  ASSERT_EQ(sparse_idid, 3);
  double scale = 0.0;
  for (const double v : by_band) scale = std::max(scale, std::fabs(v));
  // The solution must stay far above the 1e-7 allowed below, or the comparison would pass on
  // values near zero.
  ASSERT_GT(scale, 1e-2);
  for (int32_t i = 0; i < kChain; ++i) EXPECT_NEAR(by_sparse[i], by_band[i], 1e-7) << i;
}

// G = (y1 + y2 - 1, 2 y1 + 2 y2 - 2): dG/dy is singular whatever cj.
void singular_residual(const double*, const double* y, const double*, double* delta, int32_t*,
                       double*, int32_t*) {
  // y' does not occur, so cj adds nothing and the matrix is (1 1; 2 2), with determinant 1 * 2 - 1
  // * 2 = 0. Doubling is exact in floating point, so the second component is exactly twice the
  // first and differences give proportional rows too.
  delta[0] = y[0] + y[1] - 1.0;
  delta[1] = 2.0 * y[0] + 2.0 * y[1] - 2.0;
}

int32_t singular_idid(dae_sparse_solver* solver) {
  const int32_t n = 2;
  double t = 0.0;
  const double tout = 1.0;
  // 0.25 + 0.75 = 1 satisfies both equations, so the start is consistent and the failure has to
  // come from the matrix.
  std::vector<double> y{0.25, 0.75}, yp{0.0, 0.0};
  std::vector<int32_t> info(20, 0);
  // The dense length serves both routes; on the sparse one it is merely more than needed.
  const int32_t lrw = static_cast<int32_t>(dae_required_lrw(n, 5, 0, 0, 0, 0));
  const int32_t liw = static_cast<int32_t>(dae_required_liw(n));
  std::vector<double> rwork(static_cast<std::size_t>(lrw), 0.0);
  std::vector<int32_t> iwork(static_cast<std::size_t>(liw), 0);
  double rtol = 1e-6;
  double atol = 1e-6;
  int32_t idid = 0;
  dae_extensions ext = dae_extensions_default();
  ext.sparse_solver = solver;
  dae_integrate_ext(singular_residual, &n, &t, y.data(), yp.data(), &tout, info.data(), &rtol,
                    &atol, &idid, rwork.data(), &lrw, iwork.data(), &liw, nullptr, nullptr,
                    nullptr, &ext);
  return idid;
}

TEST(SparseIntegrate, ASingularMatrixEndsTheIntegrationAsOnTheDenseRoute) {
  if (!dae::KluSolver::available()) {
    GTEST_SKIP() << "built without KLU";
  }
  // All four entries are stored: the pattern is full, and only the values make the matrix
  // singular.
  const std::vector<int32_t> starts{0, 2, 4};
  const std::vector<int32_t> rows{0, 1, 0, 1};
  const dae_sparsity p{2, starts.data(), rows.data(), 0};
  dae_sparse_solver* solver = dae_sparse_solver_new(&p, nullptr, 0);
  ASSERT_NE(solver, nullptr);
  // The dense result is checked against the constant first, so that the two routes cannot agree on
  // some other outcome.
  const int32_t dense = singular_idid(nullptr);
  EXPECT_EQ(dense, DAE_IDID_SINGULAR_MATRIX);
  EXPECT_EQ(singular_idid(solver), dense);
  dae_sparse_solver_free(solver);
}

TEST(SparseIntegrate, AProblemBegunWithASolverContinuesOnlyWithIt) {
  if (!dae::KluSolver::available()) {
    GTEST_SKIP() << "built without KLU";
  }
  SolverHandle solver;
  // Set up here rather than through integrate(), because the second call needs the work arrays,
  // info and t that the first one leaves behind.
  std::vector<double> y(kN), yp(kN, 0.0), g(kN);
  for (int32_t i = 0; i < kN; ++i) y[i] = 0.01 * i;
  int32_t ires = 0;
  double t = 0.0;
  grid_residual(&t, y.data(), yp.data(), g.data(), &ires, nullptr, nullptr);
  for (int32_t i = 0; i < kN; ++i) yp[i] = -g[i];
  std::vector<int32_t> info(20, 0);
  const int32_t lrw = static_cast<int32_t>(dae_required_lrw_sparse(kN, 5));
  const int32_t liw = static_cast<int32_t>(dae_required_liw(kN));
  std::vector<double> rwork(static_cast<std::size_t>(lrw), 0.0);
  std::vector<int32_t> iwork(static_cast<std::size_t>(liw), 0);
  double rtol = 1e-6;
  double atol = 1e-6;
  int32_t idid = 0;
  dae_extensions ext = dae_extensions_default();
  ext.sparse_solver = solver.solver;
  double tout = 0.01;
  dae_integrate_ext(grid_residual, &kN, &t, y.data(), yp.data(), &tout, info.data(), &rtol,
                    &atol, &idid, rwork.data(), &lrw, iwork.data(), &liw, nullptr, nullptr,
                    nullptr, &ext);
  ASSERT_EQ(idid, 3);
  // A later tout with the same arrays continues the integration instead of starting a new one.
  tout = 0.02;
  // Only the last argument differs: without extensions there is no solver. RWORK was sized for the
  // sparse route and has no room for a matrix, so the call must be refused before a dense one is
  // formed.
  dae_integrate_ext(grid_residual, &kN, &t, y.data(), yp.data(), &tout, info.data(), &rtol,
                    &atol, &idid, rwork.data(), &lrw, iwork.data(), &liw, nullptr, nullptr,
                    nullptr, nullptr);
  EXPECT_EQ(idid, DAE_IDID_ILLEGAL_INPUT);
}

}  // namespace
