// The sparse pieces together, as the integrator will use them: backward
// Euler steps of a 2-D reaction-diffusion problem solved by Newton's method
// with PD from differences over the colouring (or from the user's sparse
// Jacobian) factored by KLU, against the same steps with the banded kernel.
// The routes pivot differently, so they agree to rounding, not to the bit.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dae/lu.h"
#include "dae/sparse.hpp"
#include "dae/sparse_solver.hpp"

namespace {

// Integrates one grid problem through the same five implicit steps by three routes and compares
// the end values. integrate holds the shared loop: a step forms and factors one matrix, then
// repeats solve, subtract and re-evaluate. The vector g links these stages, being the residual
// when a solve starts and the Newton update when it ends. The routes differ only in how the matrix
// is filled and which kernel factors it, so differences in the results come from there.
constexpr std::int32_t kSide = 12;
// 144 unknowns numbered row by row, so neighbours in a lie 12 apart; that distance sets the band
// widths ml and mu below.
constexpr std::int32_t kN = kSide * kSide;

// G = y' - laplacian(y) - y (1 - y) on the grid, Dirichlet boundaries.
void reaction_diffusion(const double*, const double* y, const double* yprime, double* delta,
                        std::int32_t*, double*, std::int32_t*) {
  // The spacing is 1 / 13, not 1 / 12, because the boundary points lie just outside the unknowns;
  // this gives 169.
  const double inverse_h2 = (kSide + 1.0) * (kSide + 1.0);
  for (std::int32_t a = 0; a < kSide; ++a) {
    for (std::int32_t b = 0; b < kSide; ++b) {
      const std::int32_t k = a * kSide + b;
      double sum = -4.0 * y[k];
      // A neighbour beyond the edge is a zero boundary value and adds nothing. The tests on b also
      // stop a wrap between grid rows: k = 12 has no left neighbour although index 11 exists.
      if (a > 0) sum += y[k - kSide];
      if (a < kSide - 1) sum += y[k + kSide];
      if (b > 0) sum += y[k - 1];
      if (b < kSide - 1) sum += y[k + 1];
      delta[k] = yprime[k] - inverse_h2 * sum - y[k] * (1.0 - y[k]);
    }
  }
}

// dG/dy + cj dG/dy' at y.
double exact_pd(const std::vector<double>& y, std::int32_t i, std::int32_t j, double cj) {
  const double inverse_h2 = (kSide + 1.0) * (kSide + 1.0);
  // The reaction term -y (1 - y) contributes -(1 - 2y). With h = 1e-3 and y = 0 the diagonal is
  // 1000 + 676 - 1 = 1675.
  if (i == j) return cj + 4.0 * inverse_h2 - (1.0 - 2.0 * y[i]);
  // Nothing checks that i and j are neighbours, so callers must walk the pattern and ask for its
  // entries only.
  return -inverse_h2;  // a neighbour in the stencil
}

// Pairs are (equation, unknown). The four edge tests must match those in reaction_diffusion, or a
// coupling would be absent from the matrix.
dae::SparsityPattern stencil() {
  std::vector<std::pair<std::int32_t, std::int32_t>> e;
  for (std::int32_t a = 0; a < kSide; ++a) {
    for (std::int32_t b = 0; b < kSide; ++b) {
      const std::int32_t k = a * kSide + b;
      if (a > 0) e.emplace_back(k, k - kSide);
      if (a < kSide - 1) e.emplace_back(k, k + kSide);
      if (b > 0) e.emplace_back(k, k - 1);
      if (b < kSide - 1) e.emplace_back(k, k + 1);
    }
  }
  return dae::SparsityPattern::from_entries(kN, e);  // the diagonal is added
}

// Largest |G| at the end of a step, with y' rebuilt from y and y0 so the check does not depend on
// the loop's own yp and g.
double residual_norm(const std::vector<double>& y, const std::vector<double>& y0, double h) {
  std::vector<double> yp(kN), g(kN);
  for (std::int32_t i = 0; i < kN; ++i) yp[i] = (y[i] - y0[i]) / h;
  std::int32_t ires = 0;
  const double t = 0.0;
  reaction_diffusion(&t, y.data(), yp.data(), g.data(), &ires, nullptr, nullptr);
  double worst = 0.0;
  for (const double v : g) worst = std::max(worst, std::fabs(v));
  return worst;
}

enum class Route { sparse_differences, sparse_jacobian, band };

// Steps of backward Euler from y0 with the step sizes given; Newton's
// method with PD formed once per step (at the step's start) and reused for
// its iterations.  Returns the end values; iterations counts them all.
std::vector<double> integrate(Route route, const std::vector<double>& start,
                              const std::vector<double>& steps, int& iterations,
                              dae::KluSolver::Statistics* stats) {
  const dae::SparsityPattern pattern = stencil();
  dae::SparseIterationMatrix pd(pattern);
  std::unique_ptr<dae::KluSolver> solver;
  // Built on pd's pattern, not the stencil's, because factor receives pd.values(). It outlives the
  // steps so that later ones can reuse its pivots.
  if (route != Route::band) solver = std::make_unique<dae::KluSolver>(pd.pattern());
  const std::int32_t ml = kSide;
  const std::int32_t mu = kSide;
  // 37 rows per column: 25 for the band itself and ml = 12 spare ones on top for the fill that row
  // interchanges cause.
  const std::int32_t rows = 2 * ml + mu + 1;
  std::vector<double> band(static_cast<std::size_t>(rows) * kN);
  std::vector<std::int32_t> pivots(kN);
  std::vector<double> y = start, y0, yp(kN), g(kN), wt(kN);
  const double t = 0.0;
  iterations = 0;
  for (const double h : steps) {
    const double cj = 1.0 / h;
    y0 = y;
    for (std::int32_t i = 0; i < kN; ++i) {
      yp[i] = (y[i] - y0[i]) / h;
      wt[i] = 1e-6 * std::fabs(y[i]) + 1e-6;
    }
    std::int32_t ires = 0;
    // This g is both the base point for the differences and the right-hand side of the first
    // solve.
    reaction_diffusion(&t, y.data(), yp.data(), g.data(), &ires, nullptr, nullptr);
    switch (route) {
      case Route::sparse_differences: {
        EXPECT_EQ(pd.form_by_differences({reaction_diffusion, nullptr, nullptr}, t, y, yp, g,
                                         wt, cj, h, 0x1p-52),
                  0);
        EXPECT_EQ(solver->factor(pd.values()).status, dae::SparseFactorResult::Status::ok);
        break;
      }
      case Route::sparse_jacobian: {
        const dae::SparseMatrixView view = pd.zeroed_view();
        for (std::int32_t j = 0; j < kN; ++j) {
          for (const std::int32_t i : pd.pattern().column(j)) view(i, j) = exact_pd(y, i, j, cj);
        }
        EXPECT_EQ(solver->factor(pd.values()).status, dae::SparseFactorResult::Status::ok);
        break;
      }
      case Route::band: {
        // The array still holds the factors of the previous step, and the fill below writes only
        // entries of the pattern.
        std::fill(band.begin(), band.end(), 0.0);
        for (std::int32_t j = 0; j < kN; ++j) {
          for (const std::int32_t i : pd.pattern().column(j)) {
            // The diagonal lands in row 24 of its column, leaving rows 0 to 11 spare. Entry (0,
            // 12) goes to 12 * 37 + 12 = 456.
            band[static_cast<std::size_t>(j) * rows + (i - j + ml + mu)] = exact_pd(y, i, j, cj);
          }
        }
        std::int32_t status = 0;
        band_factor(band.data(), &rows, &kN, &ml, &mu, pivots.data(), &status);
        EXPECT_EQ(status, 0);
        break;
      }
    }
    // Reaching the cap of 20 is not itself a failure; the residual check after the loop decides
    // whether the step converged.
    for (int k = 0; k < 20; ++k) {
      ++iterations;
      if (route == Route::band) {
        const std::int32_t not_transposed = 0;
        band_solve(band.data(), &rows, &kN, &ml, &mu, pivots.data(), g.data(), &not_transposed);
      } else {
        solver->solve(g);
      }
      double change = 0.0;
      for (std::int32_t i = 0; i < kN; ++i) {
        y[i] -= g[i];
        // y' must move with y by the same 1 / h that entered the matrix as cj, otherwise the
        // matrix would not belong to this residual.
        yp[i] = (y[i] - y0[i]) / h;
        change = std::max(change, std::fabs(g[i]));
      }
      ires = 0;
      reaction_diffusion(&t, y.data(), yp.data(), g.data(), &ires, nullptr, nullptr);
      // The test uses the size of the update just applied, while g already holds the new residual
      // for the next solve.
      if (change < 1e-13) break;
    }
    EXPECT_LT(residual_norm(y, y0, h), 1e-8);
  }
  // The band route has no solver, so stats would be left untouched there.
  if (stats != nullptr && solver) *stats = solver->statistics();
  return y;
}

TEST(SparseNewton, StepsAgreeWithTheBandedRouteToRounding) {
  if (!dae::KluSolver::available()) {
    GTEST_SKIP() << "built without KLU";
  }
  std::vector<double> start(kN);
  for (std::int32_t a = 0; a < kSide; ++a) {
    for (std::int32_t b = 0; b < kSide; ++b) {
      // The last factor rises from 1.0 at b = 0 to 2.1 at b = 11, so the start is not symmetric in
      // b.
      start[a * kSide + b] = std::sin(3.14159 * (a + 1) / (kSide + 1)) *
                             std::sin(3.14159 * (b + 1) / (kSide + 1)) * (1.0 + 0.1 * b);
    }
  }
  // cj runs through 1000, 1000, 500, 250, 250, so the matrix diagonal changes markedly between
  // steps.
  const std::vector<double> steps{1e-3, 1e-3, 2e-3, 4e-3, 4e-3};
  int band_iterations = 0;
  int difference_iterations = 0;
  int jacobian_iterations = 0;
  dae::KluSolver::Statistics stats;
  const std::vector<double> band = integrate(Route::band, start, steps, band_iterations, nullptr);
  const std::vector<double> by_differences =
      integrate(Route::sparse_differences, start, steps, difference_iterations, &stats);
  // Every step after the first refactored with the pivots kept.
  EXPECT_EQ(stats.fresh_factorisations, 1);
  // Five steps give one fresh factorisation and four refactorisations.
  EXPECT_EQ(stats.refactorisations, static_cast<std::int64_t>(steps.size()) - 1);
  const std::vector<double> by_jacobian =
      integrate(Route::sparse_jacobian, start, steps, jacobian_iterations, nullptr);
  // Both routes take their entries from exact_pd, so their iterations must match in number;
  // approximate differences may cost one more per step on average.
  EXPECT_EQ(jacobian_iterations, band_iterations);
  EXPECT_LE(difference_iterations, band_iterations + static_cast<int>(steps.size()));
  for (std::int32_t i = 0; i < kN; ++i) {
    // The bound is absolute near zero and relative for large values; the difference route gets ten
    // times the room.
    EXPECT_NEAR(by_jacobian[i], band[i], 1e-13 * (1.0 + std::fabs(band[i]))) << i;
    EXPECT_NEAR(by_differences[i], band[i], 1e-12 * (1.0 + std::fabs(band[i]))) << i;
  }
}

}  // namespace
