// dae::Interpolant and dae::Solution: the polynomial of one step, evaluated
// by the integrator's own interpolation for y and y' (at the step's end, the
// values the step returned, when it has them), and the steps of an
// integration found by binary search.
#include "dae/interpolant.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/interface.h"
#include "cpp/text.h"

namespace dae {

Interpolant::Interpolant(double begin, double end, std::int32_t order, std::int32_t size,
                         std::vector<double> differences, std::vector<double> psi_sums)
    : begin_(begin),
      end_(end),
      order_(order),
      size_(size),
      differences_(std::move(differences)),
      psi_sums_(std::move(psi_sums)) {
  // The differences are stored column after column, one column of n values for each of the k + 1
  // terms: order 2 with 3 equations needs 9 differences and 3 sums. The tests read the members
  // because the parameters have been moved from. Size and order are tested first, so a negative
  // one never counts as a converted length.
  const auto columns = static_cast<std::size_t>(order) + 1;
  if (size < 1 || order < 1 || differences_.size() != columns * static_cast<std::size_t>(size) ||
      psi_sums_.size() != columns) {
    throw std::invalid_argument(
        "dae::Interpolant: a step of order k >= 1 for n >= 1 equations needs (k + 1) n "
        "differences and k + 1 step-size sums");
  }
}

Interpolant::Interpolant(double begin, double end, std::int32_t order, std::int32_t size,
                         std::vector<double> differences, std::vector<double> psi_sums,
                         std::vector<double> end_y, std::vector<double> end_yprime)
    : Interpolant(begin, end, order, size, std::move(differences), std::move(psi_sums)) {
  // The delegated constructor has already validated size, so n is at least 1 here. Both vectors
  // are checked before either is stored: an interpolant has both end values or neither.
  const auto n = static_cast<std::size_t>(size);
  if (end_y.size() != n || end_yprime.size() != n) {
    throw std::invalid_argument(
        "dae::Interpolant: the values at the step's end need n elements each");
  }
  end_y_ = std::move(end_y);
  end_yprime_ = std::move(end_yprime);
}

bool Interpolant::contains(double t) const {
  // min and max serve integration in either direction: a step from 1 to 0.5 contains 0.7. Both
  // ends belong to the step, and a NaN is never contained.
  return t >= std::min(begin_, end_) && t <= std::max(begin_, end_);
}

// Emptiness is tested first because the other tests rely on the step's data. The public
// evaluations pass through here; the unchecked ones rely on their caller having validated t, order
// and the length of the output.
void Interpolant::check(double t, std::int32_t order, std::size_t out_size) const {
  if (empty()) throw std::logic_error("dae::Interpolant: no step");
  if (!contains(t)) {
    throw std::out_of_range("dae::Interpolant: t = " + detail::real_text(t) +
                            " lies outside the step [" + detail::real_text(begin_) + ", " +
                            detail::real_text(end_) + "]");
  }
  if (order < 0) throw std::invalid_argument("dae::Interpolant: a derivative of negative order");
  if (out_size != static_cast<std::size_t>(size_)) {
    throw std::invalid_argument("dae::Interpolant: the output needs size() elements");
  }
}

void Interpolant::evaluate_unchecked(double t, std::int32_t order, double* out) const {
  const auto n = static_cast<std::size_t>(size_);
  // The comparison is meant to be exact: only at the step's end do the returned values replace the
  // polynomial, which need not reproduce them to the last bit. Derivatives of order 2 and up have
  // no stored values and always come from the polynomial.
  if (order <= 1 && t == end_ && has_end_values()) {
    const std::vector<double>& own = order == 0 ? end_y_ : end_yprime_;
    std::copy(own.begin(), own.end(), out);
    return;
  }
  if (order <= 1) {
    // y and y' by the integrator's own routine, which computes both.
    std::vector<double> other(n);
    // The routine writes both y and y', so the one not asked for goes to the scratch vector.
    double* y = order == 0 ? out : other.data();
    double* yprime = order == 0 ? other.data() : out;
    core::interpolate(end_, order_, size_, differences_.data(), psi_sums_.data(), t, y, yprime);
    return;
  }
  std::fill(out, out + n, 0.0);
  // The polynomial has degree order_, so its higher derivatives vanish and the zeros just written
  // are the answer.
  if (order > order_) return;
  // The weight of column j + 1 is P_{j+1}(d) = P_j(d) gamma_j(d), with
  // gamma_1 = d / psi_1 and gamma_j = (psi_{j-1} + d) / psi_j; its q-th
  // derivative follows by Leibniz' rule, gamma_j being linear in d with
  // slope 1 / psi_j.
  const double d = t - end_;
  // weight[q] holds the q-th derivative of the current P_j at d. It starts as the constant P_1 =
  // 1, whose derivatives are all zero.
  std::vector<double> weight(static_cast<std::size_t>(order) + 1, 0.0);
  weight[0] = 1.0;
  for (std::int32_t j = 1; j <= order_; ++j) {
    const double psi = psi_sums_[static_cast<std::size_t>(j - 1)];
    const double gamma = ((j == 1 ? 0.0 : psi_sums_[static_cast<std::size_t>(j - 2)]) + d) / psi;
    // q runs downwards so that weight[q - 1] still belongs to the previous j when it is read. For
    // order 2, d = 0 and sums 1 and 2: after j = 1 the weights are 0, 1, 0; at j = 2 gamma is 0.5
    // and they become 0, 0.5, 1. That 1 is the second derivative of d (1 + d) / 2.
    for (std::int32_t q = order; q >= 1; --q) {
      const auto qi = static_cast<std::size_t>(q);
      weight[qi] = gamma * weight[qi] + static_cast<double>(q) * weight[qi - 1] / psi;
    }
    weight[0] = gamma * weight[0];
    // Column 0 is never added: its weight is the constant 1, which contributes nothing to a
    // derivative of order 2 or more.
    const double* column = differences_.data() + static_cast<std::size_t>(j) * n;
    const double w = weight[static_cast<std::size_t>(order)];
    for (std::size_t i = 0; i < n; ++i) out[i] += column[i] * w;
  }
}

void Interpolant::evaluate_unchecked(double t, double* y, double* yprime) const {
  if (t == end_ && has_end_values()) {
    std::copy(end_y_.begin(), end_y_.end(), y);
    std::copy(end_yprime_.begin(), end_yprime_.end(), yprime);
    return;
  }
  core::interpolate(end_, order_, size_, differences_.data(), psi_sums_.data(), t, y, yprime);
}

// Unlike evaluate, this ignores stored end values, so at t = end() it gives what the polynomial
// itself yields there.
void Interpolant::polynomial(double t, std::span<double> y, std::span<double> yprime) const {
  check(t, 0, y.size());
  check(t, 1, yprime.size());
  core::interpolate(end_, order_, size_, differences_.data(), psi_sums_.data(), t, y.data(),
                    yprime.data());
}

void Interpolant::evaluate(double t, std::span<double> y, std::span<double> yprime) const {
  check(t, 0, y.size());
  check(t, 1, yprime.size());
  evaluate_unchecked(t, y.data(), yprime.data());
}

void Interpolant::derivative(double t, std::int32_t order, std::span<double> out) const {
  check(t, order, out.size());
  evaluate_unchecked(t, order, out.data());
}

void Interpolant::derivative(std::span<const double> ts, std::int32_t order,
                             std::span<double> out) const {
  const auto n = static_cast<std::size_t>(size_);
  // Row k of the output holds the size() values for ts[k]. Only the total length is checked up
  // front; each t is checked in its turn, so one outside the step throws after the rows before it
  // have been filled.
  if (out.size() != ts.size() * n) {
    throw std::invalid_argument("dae::Interpolant: the output needs size() values per t");
  }
  for (std::size_t k = 0; k < ts.size(); ++k) derivative(ts[k], order, out.subspan(k * n, n));
}

// ---- Solution ----------------------------------------------------------------

void Solution::append(Interpolant step) {
  if (step.empty()) throw std::invalid_argument("dae::Solution::append: an empty interpolant");
  if (!steps_.empty()) {
    const Interpolant& last = steps_.back();
    // The first step fixes the direction, and every later end must lie strictly beyond the last.
    // After steps ending at 1 and 3, one ending at 2 or again at 3 is refused. step_at depends on
    // this order for its binary search.
    const double direction = last.end() - steps_.front().begin();
    const bool ahead = direction > 0.0 ? step.end() > last.end() : step.end() < last.end();
    if (step.size() != last.size() || !ahead) {
      throw std::invalid_argument(
          "dae::Solution::append: the step must have the size of the others and end beyond "
          "t = " + detail::real_text(last.end()) + " in the direction of integration");
    }
  }
  steps_.push_back(std::move(step));
}

double Solution::begin() const {
  // Tested before front(), which is undefined on an empty vector; end() and size() do the same.
  if (empty()) throw std::logic_error("dae::Solution: no steps");
  return steps_.front().begin();
}

double Solution::end() const {
  if (empty()) throw std::logic_error("dae::Solution: no steps");
  return steps_.back().end();
}

std::int32_t Solution::size() const {
  if (empty()) throw std::logic_error("dae::Solution: no steps");
  return steps_.front().size();
}

const Interpolant& Solution::step_at(double t) const {
  const double first = begin();
  const double last = end();
  // The negated form also rejects NaN, for which the search below would have no meaning.
  if (!(t >= std::min(first, last) && t <= std::max(first, last))) {
    throw std::out_of_range("dae::Solution: t = " + detail::real_text(t) +
                            " lies outside the solution [" + detail::real_text(first) + ", " +
                            detail::real_text(last) + "]");
  }
  // The first step whose end is at or beyond t.
  const bool forward = last >= first;
  // With ends 1, 3 and 6, t = 3.5 finds the third step and t = 3 the second: a point shared by two
  // steps belongs to the earlier one, so the values that step returned at its end can be used.
  const auto it = std::lower_bound(steps_.begin(), steps_.end(), t,
                                   [forward](const Interpolant& s, double value) {
                                     // Backward integration stores decreasing ends, so the
                                     // comparison is reversed to keep the steps that end before t
                                     // at the front.
                                     return forward ? s.end() < value : s.end() > value;
                                   });
  return it == steps_.end() ? steps_.back() : *it;
}

std::vector<double> Solution::operator()(double t) const {
  std::vector<double> y(static_cast<std::size_t>(size()));
  derivative(t, 0, y);
  return y;
}

void Solution::evaluate(double t, std::span<double> y, std::span<double> yprime) const {
  // step_at has already checked t against the whole solution, so only the lengths remain to be
  // tested before the unchecked evaluation.
  const Interpolant& step = step_at(t);
  if (y.size() != static_cast<std::size_t>(step.size()) || yprime.size() != y.size()) {
    throw std::invalid_argument("dae::Solution: y and yprime need size() elements");
  }
  step.evaluate_unchecked(t, y.data(), yprime.data());
}

void Solution::derivative(double t, std::int32_t order, std::span<double> out) const {
  // Steps can differ in order, so a derivative above the order of the step found is zero there
  // though it may not be in its neighbour. At a shared point the earlier step decides.
  const Interpolant& step = step_at(t);
  if (order < 0) throw std::invalid_argument("dae::Solution: a derivative of negative order");
  if (out.size() != static_cast<std::size_t>(step.size())) {
    throw std::invalid_argument("dae::Solution: the output needs size() elements");
  }
  step.evaluate_unchecked(t, order, out.data());
}

void Solution::derivative(std::span<const double> ts, std::int32_t order,
                          std::span<double> out) const {
  const auto n = static_cast<std::size_t>(size());
  if (out.size() != ts.size() * n) {
    throw std::invalid_argument("dae::Solution: the output needs size() values per t");
  }
  // Each t gets its own search, so ts may come in any order and may repeat values.
  for (std::size_t k = 0; k < ts.size(); ++k) derivative(ts[k], order, out.subspan(k * n, n));
}

}  // namespace dae
