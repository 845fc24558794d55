// Dense output of dae::Integrator: the polynomial of one step
// (dae::Interpolant) and of a sequence of steps (dae::Solution).
//
//   dae::Solution solution;
//   while (integrator.t() < t_end && integrator.step(t_end).ok()) {
//     solution.append(integrator.interpolant());
//   }
//   std::vector<double> y = solution(0.37);           // y at any t covered
//
// A step's polynomial is the one the integrator itself interpolates with at
// TOUT: the modified divided differences of the step's order and the past
// step-size sums, ending at the point the step reached.  Its values of y and
// y' are those of value_at, bit for bit, except at the step's end when the
// step returned there: there y and y' are the values the step returned
// (Integrator::y() and yprime() after it), which the polynomial holds only to
// within a few roundings (its differences are updated by sums of their own).
//
// Included by dae/integrator.hpp; not meant to be included alone.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace dae {

class Integrator;
class Solution;

class Interpolant {
 public:
  // No step: empty(), and every evaluation throws std::logic_error.
  Interpolant() = default;
  // The step from `begin` to `end` (in the direction of integration) of
  // order `order` >= 1 for `size` equations: `differences` holds the
  // order + 1 columns of the history, `size` values each, and `psi_sums`
  // the order + 1 past step-size sums (as dae_interpolate reads them).
  Interpolant(double begin, double end, std::int32_t order, std::int32_t size,
              std::vector<double> differences, std::vector<double> psi_sums);
  // The same with the values y and y' that the step returned at `end`
  // (`size` each), given there instead of the polynomial's.
  Interpolant(double begin, double end, std::int32_t order, std::int32_t size,
              std::vector<double> differences, std::vector<double> psi_sums,
              std::vector<double> end_y, std::vector<double> end_yprime);

  bool empty() const { return size_ == 0; }
  double begin() const { return begin_; }
  double end() const { return end_; }
  std::int32_t order() const { return order_; }
  std::int32_t size() const { return size_; }
  // Whether t lies in [begin, end] (ends included).
  bool contains(double t) const;
  // Whether y and y' at end() are the values the step returned, kept with
  // the polynomial: a step that a call returned at its end has them; the
  // last step of a call that returned inside it (an interpolated TOUT, an
  // event) or after a failure has not, and end() is the polynomial's too.
  bool has_end_values() const { return !end_y_.empty(); }
  // Those values (empty without them).
  std::span<const double> end_y() const { return end_y_; }
  std::span<const double> end_yprime() const { return end_yprime_; }

  // y and y' at t in the interval (at end(), the step's own values when it
  // has them).  Throws std::out_of_range outside it and
  // std::invalid_argument unless both spans have size() elements.
  void evaluate(double t, std::span<double> y, std::span<double> yprime) const;
  // The derivative of the given order at t (0: y, 1: y', up to order();
  // the polynomial's derivatives of higher order are zero).  At end(), y
  // and y' are the step's own values when it has them; the higher
  // derivatives are always the polynomial's.
  void derivative(double t, std::int32_t order, std::span<double> out) const;
  // Vectorised: out holds ts.size() columns of size() values, column k the
  // derivative at ts[k].
  void derivative(std::span<const double> ts, std::int32_t order, std::span<double> out) const;

 private:
  friend class Solution;
  // The integrator refills its copy of the last step in place after every
  // call, reusing the storage.
  friend class Integrator;
  // Without the interval check: Solution evaluates a step's polynomial from
  // the end of the step before, which may differ from begin() by a rounding.
  // y and y' at end() are the step's own values when it has them.
  void evaluate_unchecked(double t, std::int32_t order, double* out) const;
  void evaluate_unchecked(double t, double* y, double* yprime) const;
  // The polynomial alone, also at end(): value_at and the events, whose
  // values at a step's end are the polynomial's.
  void polynomial(double t, std::span<double> y, std::span<double> yprime) const;
  void check(double t, std::int32_t order, std::size_t out_size) const;

  double begin_ = 0.0;
  double end_ = 0.0;
  std::int32_t order_ = 0;
  std::int32_t size_ = 0;
  std::vector<double> differences_;
  std::vector<double> psi_sums_;
  // The values the step returned at end_; empty when it has none.
  std::vector<double> end_y_;
  std::vector<double> end_yprime_;
};

// The polynomials of consecutive steps, as scipy's OdeSolution: step k
// covers t from the end of step k - 1 (or the first step's begin) to its
// end; a t at a step's end is evaluated in that step, so that the values
// there are the ones the step returned, bit for bit (the step's end values,
// Interpolant::has_end_values).  Found by binary search.
class Solution {
 public:
  // The next step: of the same size, ending beyond the last one's end in the
  // direction of integration; std::invalid_argument otherwise.
  void append(Interpolant step);

  bool empty() const { return steps_.empty(); }
  std::size_t steps() const { return steps_.size(); }
  const Interpolant& step(std::size_t k) const { return steps_.at(k); }
  // The interval covered; std::logic_error when empty.
  double begin() const;
  double end() const;
  std::int32_t size() const;

  // The step whose polynomial gives the values at t; std::out_of_range for
  // a t outside [begin(), end()].
  const Interpolant& step_at(double t) const;

  std::vector<double> operator()(double t) const;  // y at t
  void evaluate(double t, std::span<double> y, std::span<double> yprime) const;
  void derivative(double t, std::int32_t order, std::span<double> out) const;
  void derivative(std::span<const double> ts, std::int32_t order, std::span<double> out) const;

 private:
  std::vector<Interpolant> steps_;
};

}  // namespace dae
