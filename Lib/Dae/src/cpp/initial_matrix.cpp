// The Newton matrix of the initial-value computation: storage, forming and
// factorisation (the library's dense and band LU kernels).
#include "cpp/initial_matrix.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "dae/lu.h"

namespace dae::detail {

namespace {

// dG/dy' is read from the Jacobian as (PD(c) - PD(0)) / c: a power of two,
// so that the division is exact, and large, so that the rounding error of
// dG/dy within PD(c) is small next to c dG/dy'.
constexpr double yprime_coefficient = 1048576.0;  // 2^20

// The larger increment of the zero-column probe, relative to max(1, |y'|).
constexpr double probe_increment = 0.0009765625;  // 2^-10

}  // namespace

NewtonMatrix::NewtonMatrix(std::int32_t n, std::optional<Band> band)
    : n_(n), band_(band),
      rows_(band ? 2 * band->lower + band->upper + 1 : n),
      data_(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(n), 0.0),
      pivots_(static_cast<std::size_t>(n), 0) {}

std::int32_t NewtonMatrix::first_row(std::int32_t j) const {
  return band_ ? std::max(0, j - band_->upper) : 0;
}

std::int32_t NewtonMatrix::last_row(std::int32_t j) const {
  return band_ ? std::min(n_ - 1, j + band_->lower) : n_ - 1;
}

void NewtonMatrix::zero() { std::fill(data_.begin(), data_.end(), 0.0); }

MatrixView NewtonMatrix::view() {
  return band_ ? MatrixView(data_.data(), n_, band_->lower, band_->upper)
               : MatrixView(data_.data(), n_);
}

double& NewtonMatrix::at(std::int32_t i, std::int32_t j) {
  const auto column = static_cast<std::size_t>(j) * static_cast<std::size_t>(rows_);
  if (!band_) return data_[column + static_cast<std::size_t>(i)];
  return data_[column + static_cast<std::size_t>(i - j + band_->lower + band_->upper)];
}

double NewtonMatrix::at(std::int32_t i, std::int32_t j) const {
  return const_cast<NewtonMatrix*>(this)->at(i, j);
}

std::int32_t NewtonMatrix::factor() {
  std::int32_t status = 0;
  if (band_) {
    band_factor(data_.data(), &rows_, &n_, &band_->lower, &band_->upper, pivots_.data(),
                &status);
  } else {
    dense_factor(data_.data(), &rows_, &n_, pivots_.data(), &status);
  }
  return status;
}

void NewtonMatrix::solve(double* rhs) const {
  const std::int32_t not_transposed = 0;
  if (band_) {
    band_solve(data_.data(), &rows_, &n_, &band_->lower, &band_->upper, pivots_.data(), rhs,
               &not_transposed);
  } else {
    dense_solve(data_.data(), &rows_, &n_, pivots_.data(), rhs, &not_transposed);
  }
}

Evaluation evaluation_of(ResidualStatus status) {
  if (status == ResidualStatus::ok) return Evaluation::ok;
  if (status == ResidualStatus::reduce_step) return Evaluation::cannot_evaluate;
  return Evaluation::stop;
}

Evaluation evaluate(const Problem& problem, double t, const std::vector<double>& y,
                    const std::vector<double>& yp, std::vector<double>& g) {
  std::fill(g.begin(), g.end(), 0.0);
  return evaluation_of(problem.residual()(t, y, yp, g));
}

double increment_for(double v, double w) {
  const double s = std::sqrt(0x1p-52);
  const double del = std::max(s * std::fabs(v), w);
  const double signed_del = v < 0.0 ? -del : del;
  return (v + signed_del) - v;
}

namespace {

// Difference quotients of G for every column: column j moves y_j (on_y[j])
// or y'_j by increments[j].  Banded, the columns that are the band's width
// apart share one evaluation (their rows do not overlap).  store(i, j, q)
// receives each quotient inside the band.
template <class Store>
Evaluation difference_columns(const Problem& problem, double t, const std::vector<double>& y0,
                              const std::vector<double>& yp0, const std::vector<double>& g,
                              const std::vector<bool>& on_y,
                              const std::vector<double>& increments,
                              const NewtonMatrix& shape, Store store) {
  const std::int32_t n = shape.size();
  // Dense: one column per evaluation.
  const std::int32_t stride = shape.banded() ? shape.band()->lower + shape.band()->upper + 1 : n;
  std::vector<double> y = y0, yp = yp0, gp(g.size());
  for (std::int32_t group = 0; group < std::min(stride, n); ++group) {
    for (std::int32_t j = group; j < n; j += stride) {
      const auto k = static_cast<std::size_t>(j);
      (on_y[k] ? y[k] : yp[k]) += increments[k];
    }
    const Evaluation e = evaluate(problem, t, y, yp, gp);
    for (std::int32_t j = group; j < n; j += stride) {
      const auto k = static_cast<std::size_t>(j);
      y[k] = y0[k];
      yp[k] = yp0[k];
    }
    if (e != Evaluation::ok) return e;
    for (std::int32_t j = group; j < n; j += stride) {
      const auto k = static_cast<std::size_t>(j);
      for (std::int32_t i = shape.first_row(j); i <= shape.last_row(j); ++i) {
        const auto r = static_cast<std::size_t>(i);
        store(i, j, (gp[r] - g[r]) / increments[k]);
      }
    }
  }
  return Evaluation::ok;
}

}  // namespace

Evaluation form_newton_matrix(const Problem& problem, double t, const std::vector<double>& y,
                              const std::vector<double>& yp, const std::vector<double>& g,
                              const std::vector<bool>& on_y,
                              const std::vector<double>& increments, NewtonMatrix& m) {
  m.zero();
  const std::int32_t n = m.size();
  if (!problem.has_jacobian()) {
    return difference_columns(problem, t, y, yp, g, on_y, increments, m,
                              [&](std::int32_t i, std::int32_t j, double q) { m.at(i, j) = q; });
  }
  // PD(0) = dG/dy is the matrix itself for the columns of y; the columns of
  // y' are (PD(c) - PD(0)) / c.
  problem.jacobian()(t, y, yp, 0.0, m.view());
  const bool any_yprime = std::find(on_y.begin(), on_y.end(), false) != on_y.end();
  if (!any_yprime) return Evaluation::ok;
  NewtonMatrix with_c(n, m.band());
  problem.jacobian()(t, y, yp, yprime_coefficient, with_c.view());
  for (std::int32_t j = 0; j < n; ++j) {
    if (on_y[static_cast<std::size_t>(j)]) continue;
    for (std::int32_t i = m.first_row(j); i <= m.last_row(j); ++i) {
      m.at(i, j) = (with_c.at(i, j) - m.at(i, j)) / yprime_coefficient;
    }
  }
  return Evaluation::ok;
}

Evaluation zero_yprime_columns(const Problem& problem, double t, const std::vector<double>& y,
                               const std::vector<double>& yp, const std::vector<double>& g,
                               const std::vector<double>& increments,
                               std::optional<Band> band, std::vector<bool>& zero) {
  const auto n = static_cast<std::int32_t>(y.size());
  const std::vector<bool> on_yprime(static_cast<std::size_t>(n), false);
  NewtonMatrix b(n, band);
  zero.assign(static_cast<std::size_t>(n), true);
  const Evaluation first = form_newton_matrix(problem, t, y, yp, g, on_yprime, increments, b);
  if (first != Evaluation::ok) return first;
  for (std::int32_t j = 0; j < n; ++j) {
    for (std::int32_t i = b.first_row(j); i <= b.last_row(j); ++i) {
      if (b.at(i, j) != 0.0) zero[static_cast<std::size_t>(j)] = false;
    }
  }
  if (problem.has_jacobian()) return Evaluation::ok;
  // By differences, a second probe with a larger increment: a dependence
  // on y'_j that the first increment was too small to show appears here.
  std::vector<double> large(static_cast<std::size_t>(n));
  for (std::size_t j = 0; j < large.size(); ++j) {
    large[j] = increment_for(yp[j], probe_increment * std::max(1.0, std::fabs(yp[j])));
  }
  const Evaluation second = form_newton_matrix(problem, t, y, yp, g, on_yprime, large, b);
  if (second != Evaluation::ok) return Evaluation::ok;  // the first probe stands
  for (std::int32_t j = 0; j < n; ++j) {
    for (std::int32_t i = b.first_row(j); i <= b.last_row(j); ++i) {
      if (b.at(i, j) != 0.0) zero[static_cast<std::size_t>(j)] = false;
    }
  }
  return Evaluation::ok;
}

}  // namespace dae::detail
