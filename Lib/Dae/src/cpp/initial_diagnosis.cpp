// Which equations are not satisfied and which unknowns are not determined,
// when the initial-value computation fails.
//
// An equation's residual is measured against its sensitivity to the
// unknowns: |G_i| / sum_j |M_ij| w_j, the change of G_i when every unknown
// moves by its weight, so that equations in different units compare.  An
// unknown is undetermined where the factorisation met an exactly zero
// pivot, where its column of M is zero, or where the pivot of M scaled by
// the weights (columns) and by each row's largest element (rows) is below
// 1e-10: its column is then, to that level, a combination of the columns
// before it.
#include "cpp/initial_diagnosis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "cpp/text.h"

namespace dae::detail {

namespace {

constexpr std::size_t equations_shown = 5;
constexpr double smallest_scaled_pivot = 1e-10;

std::vector<Blame> least_satisfied(const NewtonMatrix* m, const std::vector<double>& g,
                                   const std::vector<double>& w) {
  const auto n = static_cast<std::int32_t>(g.size());
  std::vector<double> sensitivity(g.size(), 0.0);
  if (m != nullptr) {
    for (std::int32_t j = 0; j < n; ++j) {
      for (std::int32_t i = m->first_row(j); i <= m->last_row(j); ++i) {
        sensitivity[static_cast<std::size_t>(i)] +=
            std::fabs(m->at(i, j)) * w[static_cast<std::size_t>(j)];
      }
    }
  }
  std::vector<Blame> all;
  for (std::int32_t i = 0; i < n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    if (g[k] == 0.0) continue;
    const double s = sensitivity[k];
    const double weighted =
        s > 0.0 ? std::fabs(g[k]) / s : std::numeric_limits<double>::infinity();
    all.push_back({i, weighted});
  }
  const auto larger = [](const Blame& a, const Blame& b) {
    if (std::isnan(a.weighted) != std::isnan(b.weighted)) return std::isnan(a.weighted);
    return a.weighted > b.weighted;
  };
  std::stable_sort(all.begin(), all.end(), larger);
  if (all.size() > equations_shown) all.resize(equations_shown);
  return all;
}

std::vector<std::int32_t> undetermined_columns(const NewtonMatrix& m,
                                               const std::vector<double>& w,
                                               std::int32_t zero_pivot_step) {
  const std::int32_t n = m.size();
  std::vector<bool> blamed(static_cast<std::size_t>(n), false);
  if (zero_pivot_step > 0) blamed[static_cast<std::size_t>(zero_pivot_step - 1)] = true;

  NewtonMatrix scaled = m;
  std::vector<double> row_max(static_cast<std::size_t>(n), 0.0);
  for (std::int32_t j = 0; j < n; ++j) {
    bool zero_column = true;
    for (std::int32_t i = m.first_row(j); i <= m.last_row(j); ++i) {
      const double v = m.at(i, j) * w[static_cast<std::size_t>(j)];
      scaled.at(i, j) = v;
      row_max[static_cast<std::size_t>(i)] =
          std::max(row_max[static_cast<std::size_t>(i)], std::fabs(v));
      if (m.at(i, j) != 0.0) zero_column = false;
    }
    if (zero_column) blamed[static_cast<std::size_t>(j)] = true;
  }
  for (std::int32_t j = 0; j < n; ++j) {
    for (std::int32_t i = m.first_row(j); i <= m.last_row(j); ++i) {
      const double r = row_max[static_cast<std::size_t>(i)];
      if (r > 0.0) scaled.at(i, j) /= r;
    }
  }
  scaled.factor();
  for (std::int32_t k = 0; k < n; ++k) {
    if (!(std::fabs(scaled.pivot(k)) >= smallest_scaled_pivot)) {
      blamed[static_cast<std::size_t>(k)] = true;
    }
  }
  std::vector<std::int32_t> out;
  for (std::int32_t j = 0; j < n; ++j) {
    if (blamed[static_cast<std::size_t>(j)]) out.push_back(j);
  }
  return out;
}

}  // namespace

std::string unknown_name(std::int32_t j, bool derivative) {
  std::string name = derivative ? "y'[" : "y[";
  name += integer_text(j);
  name += ']';
  return name;
}

InitialDiagnosis diagnose_initial(const NewtonMatrix* matrix, const std::vector<double>& g,
                                  const std::vector<double>& w, const std::vector<bool>& on_y,
                                  InitialFailure failure, std::int32_t zero_pivot_step,
                                  bool mask_derived) {
  InitialDiagnosis d;
  d.failure = failure;
  d.mask_derived = mask_derived;
  d.equations = least_satisfied(matrix, g, w);
  if (matrix != nullptr) {
    d.undetermined = undetermined_columns(*matrix, w, zero_pivot_step);
    for (std::int32_t j : d.undetermined) {
      d.undetermined_is_derivative.push_back(!on_y[static_cast<std::size_t>(j)]);
    }
  }
  return d;
}

}  // namespace dae::detail

namespace dae {

std::string InitialDiagnosis::text() const {
  std::string s;
  if (!equations.empty()) {
    s += "equations least satisfied (|G_i| over its change when the unknowns move by their "
         "weights):";
    for (const Blame& b : equations) {
      char value[32];
      std::snprintf(value, sizeof value, "%.3g", b.weighted);
      s += " G[";
      s += detail::integer_text(b.index);
      s += "] ";
      s += std::isinf(b.weighted) ? "(depends on no unknown)" : value;
      s += ';';
    }
    s.back() = '\n';
  }
  if (!undetermined.empty()) {
    s += "unknowns the equations do not determine:";
    for (std::size_t k = 0; k < undetermined.size(); ++k) {
      s += ' ';
      s += detail::unknown_name(undetermined[k], undetermined_is_derivative[k]);
      s += ',';
    }
    s.back() = '\n';
  }
  // An undetermined derivative under a derived mask: dG/dy' restricted to
  // the components taken as differential is singular.
  const bool derivative_undetermined =
      std::find(undetermined_is_derivative.begin(), undetermined_is_derivative.end(), true) !=
      undetermined_is_derivative.end();
  if (mask_derived && derivative_undetermined) {
    s += "the algebraic components were derived from the zero columns of dG/dy' at t0; "
         "where dG/dy' is singular without zero columns they cannot be: give them "
         "(algebraic)\n";
  }
  return s;
}

}  // namespace dae
