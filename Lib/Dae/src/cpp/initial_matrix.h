// The Newton matrix of the initial-value computation and how it is formed:
// column j is dG/dy_j or dG/dy'_j, whichever is the unknown of column j,
// from the problem's Jacobian or by differences of the residual, dense or
// in the integrator's band storage.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "dae/integrator.hpp"

namespace dae::detail {

class NewtonMatrix {
 public:
  NewtonMatrix(std::int32_t n, std::optional<Band> band);

  std::int32_t size() const { return n_; }
  bool banded() const { return band_.has_value(); }
  const std::optional<Band>& band() const { return band_; }
  // The rows that column j may have non-zeros in.
  std::int32_t first_row(std::int32_t j) const;
  std::int32_t last_row(std::int32_t j) const;

  void zero();
  MatrixView view();
  double& at(std::int32_t i, std::int32_t j);
  double at(std::int32_t i, std::int32_t j) const;

  // LU with partial pivoting in place: 0, or the 1-based elimination step of
  // the last exactly zero pivot.  pivot(k) is then U(k, k).
  std::int32_t factor();
  double pivot(std::int32_t k) const { return at(k, k); }
  // rhs := A^-1 rhs with the factors.
  void solve(double* rhs) const;

 private:
  std::int32_t n_;
  std::optional<Band> band_;
  std::int32_t rows_;
  std::vector<double> data_;
  std::vector<std::int32_t> pivots_;
};

// What the residual said while forming a matrix.
enum class Evaluation { ok, cannot_evaluate, stop };

Evaluation evaluation_of(ResidualStatus status);

// G(t, y, y') into g (set to 0 first).
Evaluation evaluate(const Problem& problem, double t, const std::vector<double>& y,
                    const std::vector<double>& yp, std::vector<double>& g);

// The increment of a difference quotient for a value v with weight w: at
// least the weight, so that a zero value is moved by a change that registers
// against the other terms, and as the change the stored value undergoes.
double increment_for(double v, double w);

// Forms the Newton matrix at (t, y, y'): column j is dG/dy_j when on_y[j],
// else dG/dy'_j; g holds G(t, y, y'); increments[j] is the difference
// increment of column j's unknown (unused with a Jacobian).  y and y' are
// left as they are.
Evaluation form_newton_matrix(const Problem& problem, double t, const std::vector<double>& y,
                              const std::vector<double>& yp, const std::vector<double>& g,
                              const std::vector<bool>& on_y,
                              const std::vector<double>& increments, NewtonMatrix& m);

// The components whose column of dG/dy' is exactly zero at (t, y, y'), by
// the Jacobian or by differences with the increments given and with ones
// of 2^-10 max(1, |y'_j|) (a column that changes G under either is not zero).
Evaluation zero_yprime_columns(const Problem& problem, double t, const std::vector<double>& y,
                               const std::vector<double>& yp, const std::vector<double>& g,
                               const std::vector<double>& increments,
                               std::optional<Band> band, std::vector<bool>& zero);

}  // namespace dae::detail
