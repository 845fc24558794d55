/*
 * Compares hand-written iteration matrices with central differences of the residual and prints a
 * verdict per problem. For each point, one matrix is filled by the problem's Jacobian and another
 * is built column by column from residual pairs; the worst row-scaled gap over a problem's points
 * decides its verdict.
 */
#include "jacobian_check.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>

namespace testset {
namespace {

constexpr double cj = 1.0e3;

// The largest |analytic - differences| in a row, relative to the row's
// largest analytic element, at (t, y, yp).
double worst_difference(const TestProblem& p, double t, std::vector<double> y,
                        std::vector<double> yp) {
  const int n = p.size();
  const int ml = p.band ? p.band->lower : 0, mu = p.band ? p.band->upper : 0;
  // Starts at zero, so an element the Jacobian leaves unwritten is compared as 0.
  std::vector<double> storage(p.band ? static_cast<std::size_t>(2 * ml + mu + 1) * n
                                     : static_cast<std::size_t>(n) * n);
  const dae::MatrixView pd = p.band ? dae::MatrixView(storage.data(), n, ml, mu)
                                    : dae::MatrixView(storage.data(), n);
  p.jacobian(t, y, yp, cj, pd);
  // fd[j][i]: column j of the differences.
  std::vector<std::vector<double>> fd(n, std::vector<double>(n));
  std::vector<double> plus(n), minus(n);
  for (int j = 0; j < n; ++j) {
    // Relative step with a floor: y[j] = 2 gives 2e-6, y[j] = 0 gives 1e-9.
    const double h = 1e-6 * std::max(std::fabs(y[j]), 1e-3);
    const double y_j = y[j], yp_j = yp[j];
    // Moving yp by cj times the step of y makes one quotient yield dG/dy + cj dG/dy' for column j.
    y[j] = y_j + h, yp[j] = yp_j + cj * h;
    p.residual(t, y, yp, plus);
    y[j] = y_j - h, yp[j] = yp_j - cj * h;
    p.residual(t, y, yp, minus);
    // Restores the saved values exactly, so no rounding carries into the next column.
    y[j] = y_j, yp[j] = yp_j;
    for (int i = 0; i < n; ++i) fd[j][i] = (plus[i] - minus[i]) / (2.0 * h);
  }
  double worst = 0.0;
  for (int i = 0; i < n; ++i) {
    // Keeps the division below defined for a row of zeros.
    double scale = 1e-300;
    for (int j = 0; j < n; ++j)
      if (pd.contains(i, j)) scale = std::max(scale, std::fabs(pd(i, j)));
    for (int j = 0; j < n; ++j) {
      // Outside the band the matrix counts as 0, so a residual coupling there shows up as a
      // difference.
      const double analytic = pd.contains(i, j) ? pd(i, j) : 0.0;
      worst = std::max(worst, std::fabs(analytic - fd[j][i]) / scale);
    }
  }
  return worst;
}

}  // namespace

int check_jacobians(std::ostream& out, const std::vector<TestProblem>& problems,
                    const std::vector<std::vector<ReferencePoint>>& references) {
  out << "| problem | largest row-scaled difference of the Jacobian | verdict |\n"
      << "|---|---:|---|\n";
  int bad = 0;
  for (std::size_t k = 0; k < problems.size(); ++k) {
    const TestProblem& p = problems[k];
    double worst = worst_difference(p, p.t0, p.y0, p.yprime0);
    // The initial yprime serves here too: both matrices are evaluated at the same arguments, which
    // need not satisfy the equations.
    for (const ReferencePoint& r : references[k])
      worst = std::max(worst, worst_difference(p, r.t, r.y, p.yprime0));
    const bool ok = worst <= 1e-6;
    bad += !ok;
    char b[32];
    std::snprintf(b, sizeof b, "%.1e", worst);
    out << "| " << p.name << " | " << b << " | " << (ok ? "ok" : "DIFFERS") << " |\n";
  }
  return bad;
}

}  // namespace testset
