// The diagnosis of a failed integration.  It runs only on the failure path
// and reads what the failed call left in the workspace:
//   - error-test failures: error_acc holds the last attempt's accumulated
//     correction, the local error estimate, and WT its weights;
//   - corrector failures: delta holds the last Newton update;
//   - a singular matrix: the factorisation's status is the elimination step
//     whose pivot was exactly zero.
// For matrices formed by differences it also looks for columns whose
// increments were lost: an equation whose difference quotient in column j is
// exactly zero with the integrator's increment, but not with an increment as
// large as the weight of y_j.
#include "cpp/diagnose.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <span>
#include <string>

#include "core/routines.h"
#include "core/workspace.h"

namespace dae::detail {

namespace {

constexpr std::size_t components_shown = 5;
constexpr std::int32_t largest_neq_for_columns = 1000;

// The largest |v_i| / WT_i, largest first; zeros are not blamed.
std::vector<Blame> largest_weighted(const double* v, const double* wt, std::int32_t neq) {
  std::vector<Blame> all;
  for (std::int32_t i = 0; i < neq; ++i) {
    const double w = std::fabs(v[i]) / wt[i];
    if (w > 0.0 || std::isnan(w)) all.push_back({i, w});
  }
  const auto larger = [](const Blame& a, const Blame& b) {
    if (std::isnan(a.weighted) != std::isnan(b.weighted)) return std::isnan(a.weighted);
    return a.weighted > b.weighted;
  };
  std::stable_sort(all.begin(), all.end(), larger);
  if (all.size() > components_shown) all.resize(components_shown);
  return all;
}

std::vector<std::int32_t> lost_increment_columns(const Problem& problem, double t,
                                                 const std::vector<double>& y0,
                                                 const std::vector<double>& yprime0,
                                                 const Workspace& ws, bool weight_floor) {
  const std::int32_t n = ws.neq();
  const auto size = static_cast<std::size_t>(n);
  std::vector<double> y = y0;
  std::vector<double> yp = yprime0;
  std::vector<double> g0(size), g_small(size), g_large(size);
  const auto evaluate = [&](std::vector<double>& out) {
    std::fill(out.begin(), out.end(), 0.0);
    problem.residual()(t, y, yp, out);
  };
  evaluate(g0);
  const double cj = ws.jac_coef();
  const double h = ws.h();
  const double u = ws.unit_roundoff();
  std::vector<std::int32_t> lost;
  for (std::int32_t j = 0; j < n; ++j) {
    const double wt = ws.wt()[j];
    const double small =
        difference_increment(y0[j], yprime0[j], wt, h, std::sqrt(u), weight_floor);
    const double large = (y0[j] + wt) - y0[j];
    if (!(std::fabs(large) > std::fabs(small))) continue;
    y[j] = y0[j] + small;
    yp[j] = yprime0[j] + cj * small;
    evaluate(g_small);
    y[j] = y0[j] + large;
    yp[j] = yprime0[j] + cj * large;
    evaluate(g_large);
    y[j] = y0[j];
    yp[j] = yprime0[j];
    for (std::size_t i = 0; i < size; ++i) {
      if (g_small[i] - g0[i] == 0.0 && g_large[i] - g0[i] != 0.0) {
        lost.push_back(j);
        break;
      }
    }
  }
  return lost;
}

}  // namespace

dae_extensions c_extensions(const Extensions& e) {
  dae_extensions c = dae_extensions_default();
  c.increment_floor = e.increment_floor ? 1 : 0;
  c.hmin_rule = static_cast<std::int32_t>(e.hmin_rule);
  c.hmin = e.hmin;
  c.max_steps_per_call = e.steps_per_call.value_or(0);
  return c;
}

bool has_diagnosis(Status status) {
  switch (status) {
    case Status::error_test_failed:
    case Status::corrector_failed:
    case Status::singular_matrix:
    case Status::corrector_and_error_test:
    case Status::residual_cannot_evaluate:
    case Status::initial_yprime_failed:
      return true;
    default:
      return false;
  }
}

Diagnosis diagnose(const Problem& problem, const Extensions& extensions, double t,
                   const std::vector<double>& y, const std::vector<double>& yprime,
                   const std::vector<std::int32_t>& info, const std::vector<double>& rwork,
                   const std::vector<std::int32_t>& iwork, std::int32_t idid,
                   bool asked_smaller_step) {
  // The view only reads; it takes non-const pointers because the integrator
  // writes through the same view.
  const auto neq = static_cast<std::int32_t>(y.size());
  Workspace ws(neq, const_cast<std::int32_t*>(info.data()), const_cast<double*>(rwork.data()),
               const_cast<std::int32_t*>(iwork.data()));
  ws.place_vectors();

  Diagnosis d;
  d.idid = idid;
  d.residual_asked_smaller_step = asked_smaller_step;
  const auto status = static_cast<Status>(idid);
  if (status == Status::error_test_failed) {
    d.components = largest_weighted(ws.error_acc(), ws.wt(), neq);
  } else {
    d.components = largest_weighted(ws.delta(), ws.wt(), neq);
  }
  if (status == Status::singular_matrix) {
    d.zero_pivot_column = ws.step_factor_status() - 1;
  } else if (status == Status::initial_yprime_failed && ws.initial_factor_status() != 0) {
    d.zero_pivot_column = ws.initial_factor_status() - 1;
  }

  const bool differences = ws.matrix_type() == DAE_MATRIX_DENSE_DIFFERENCES ||
                           ws.matrix_type() == DAE_MATRIX_BAND_DIFFERENCES;
  const bool matrix_trouble = status != Status::error_test_failed;
  if (differences && matrix_trouble && neq <= largest_neq_for_columns) {
    try {
      d.lost_increment_columns =
          lost_increment_columns(problem, t, y, yprime, ws, extensions.increment_floor);
    } catch (...) {
      // The residual failed at the probe points: the diagnosis goes without.
    }
  }
  return d;
}

}  // namespace dae::detail

namespace dae {

namespace {

std::string index_list(const std::vector<std::int32_t>& indices) {
  std::string s;
  for (std::size_t k = 0; k < indices.size(); ++k) {
    if (k > 0) s += ", ";
    s += "y[" + std::to_string(indices[k]) + "]";
  }
  return s;
}

}  // namespace

std::string Diagnosis::text() const { return text(OptionNames{}); }

std::string Diagnosis::text(const OptionNames& names) const {
  std::string s;
  const auto status = static_cast<Status>(idid);
  if (zero_pivot_column >= 0) {
    s += "the iteration matrix is singular: the factorisation found a zero pivot in column " +
         std::to_string(zero_pivot_column) + " (y[" + std::to_string(zero_pivot_column) +
         "])\n";
  }
  if (!lost_increment_columns.empty()) {
    s += "difference quotients exactly zero although the residual depends on " +
         index_list(lost_increment_columns) +
         ": their increments were lost against larger terms (try " +
         names.increment_floor + ", a larger " + names.atol + " for them, or a Jacobian)\n";
  }
  if (!components.empty()) {
    s += status == Status::error_test_failed ? "largest weighted local error estimates:"
                                             : "largest weighted Newton updates:";
    for (const Blame& b : components) {
      char value[32];
      std::snprintf(value, sizeof value, "%.3g", b.weighted);
      s += " y[" + std::to_string(b.index) + "] " + value + ";";
    }
    s.back() = '\n';
  }
  if (residual_asked_smaller_step) s += "the residual asked for a smaller step\n";
  return s;
}

}  // namespace dae
