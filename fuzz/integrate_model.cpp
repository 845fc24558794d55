/*
 * Turns fuzz bytes into one small system of equations and evaluates its residual and Jacobian for
 * the integrator. read_model fills a Model, which then reaches both callbacks through user_reals.
 * The callbacks also write to it: their call counters decide when a scheduled failure strikes and
 * when the run is cut off, so a result depends on the calls made before it. consistent_yprime
 * evaluates the same formula without counters or failures.
 */
#include "integrate_model.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "finding.h"

namespace fuzz {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

Model& model_of(double* user_reals) { return *reinterpret_cast<Model*>(user_reals); }

// i is the row and j the column: with ml = 1 and mu = 0, entry (2,1) is inside and (1,2) is
// outside.
bool in_band(const Model& m, int i, int j) {
  return !m.banded || (i - j <= m.ml && j - i <= m.mu);
}

// What an injected failure does to one evaluation.
void inject(const Model& m, std::uint8_t action, std::uint8_t component, double* delta,
            std::int32_t* ires) {
  // neq is at least 1 after read_model, so the remainder is defined and stays inside delta:
  // component 10 of 3 equations strikes element 1.
  const int i = component % m.neq;
  switch (action % 10) {
    case 0: *ires = -1; break;
    case 1: *ires = -2; break;
    case 2: *ires = -9; break;
    case 3: *ires = 1; break;
    case 4: *ires = 5; break;
    case 5: delta[i] = nan; break;
    case 6: delta[i] = inf; break;
    case 7:
      for (int k = 0; k < m.neq; ++k) delta[k] = nan;
      break;
    case 8: delta[i] = -inf; break;
    default: *ires = std::numeric_limits<std::int32_t>::min(); break;
  }
}

}  // namespace

void read_model(ByteReader& in, Model& m, std::int32_t neq, bool banded, std::int32_t ml,
                std::int32_t mu) {
  // Also clears the counters and user_jacobian, so user_jacobian has to be set after this call.
  m = Model{};
  // NEQ = -3 gives 1 equation and NEQ = 1000 gives 8, while ml and mu are kept as passed.
  m.neq = std::clamp(neq, 1, max_model_equations);
  m.banded = banded;
  m.ml = ml;
  m.mu = mu;
  const int n = m.neq;

  // A: the identity (an ODE), the identity with its last row empty (an
  // algebraic equation), or anything.
  const int a_kind = in.small(0, 3);
  // Kind 3 keeps the unit diagonal and reads only the other entries.
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      if (a_kind == 2) {
        m.a[i][j] = in.coefficient();
      } else {
        m.a[i][j] = i == j ? 1.0 : 0.0;
        if (a_kind == 3 && i != j) m.a[i][j] = in.coefficient();
      }
    }
  }
  if (a_kind == 1) m.a[n - 1][n - 1] = 0.0;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) m.b[i][j] = in.coefficient();
  }
  for (int i = 0; i < n; ++i) {
    m.c[i] = in.coefficient();
    m.d[i] = in.coefficient();
  }
  if (in.chance(64)) {
    for (int i = 0; i < n; ++i) m.cubic[i] = in.coefficient();
  }
  if (in.chance(64)) {
    for (int i = 0; i < n; ++i) m.root[i] = in.coefficient();
  }
  // Without this clearing, the residual keeps couplings outside the band that the banded Jacobian
  // leaves out.
  if (banded && in.chance(192)) {
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        if (!in_band(m, i, j)) m.a[i][j] = m.b[i][j] = 0.0;
      }
    }
  }

  const std::uint8_t jac = in.byte();
  // Bytes from 200 up spread evenly over the four modes: 201 doubles, 202 leaves zero, 203 gives a
  // NaN.
  m.jacobian_mode = jac < 200 ? 0 : jac % 4;
  m.jacobian_nan_call = in.small(1, 8);

  m.injection_count = in.small(0, 4);
  for (int k = 0; k < m.injection_count; ++k) {
    const std::uint8_t when = in.byte();
    // Bytes 0 to 127 strike evaluations 1 to 128 one by one; 128 to 255 reach further in steps of
    // 16, from 16 to 2048.
    m.injections[k].evaluation = when < 128 ? when + 1u : (when - 127u) * 16u;
    m.injections[k].action = in.byte();
    m.injections[k].component = in.byte();
  }
  if (in.chance(32)) {
    m.period = in.small(2, 40);
    m.period_action = in.byte();
  }
  if (in.chance(48)) {
    m.nan_from_t_on = true;
    m.nan_from_t = in.real();
    m.nan_component = in.small(0, 8);
  }
  if (in.chance(32)) m.fail_above = std::fabs(in.real());
}

void consistent_yprime(const Model& m, double t, const double* y, double* yprime) {
  for (int i = 0; i < m.neq; ++i) {
    // g gathers all of G except A y'. The root is skipped for y < 0, where the residual reports
    // IRES = -1.
    double g = m.c[i] + m.d[i] * t + m.cubic[i] * y[i] * y[i] * y[i];
    if (m.root[i] != 0.0 && y[i] >= 0.0) g = g + m.root[i] * std::sqrt(y[i]);
    for (int j = 0; j < m.neq; ++j) g = g + m.b[i][j] * y[j];
    yprime[i] = -g;
  }
}

extern "C" void model_residual(const double* t, const double* y, const double* yprime,
                               double* delta, std::int32_t* ires, double* user_reals,
                               std::int32_t* /*user_ints*/) {
  Model& m = model_of(user_reals);
  require(*ires == 0, "IRES is not 0 on entry to the residual");
  // Counted before anything can return, so the first evaluation is number 1, as the injections
  // expect.
  m.evaluations += 1;
  const int n = m.neq;
  if (m.evaluations > m.evaluation_limit) {
    // Enough for one input: ask the integrator to stop.
    for (int i = 0; i < n; ++i) delta[i] = 0.0;
    *ires = -2;
    return;
  }

  for (int i = 0; i < n; ++i) {
    double g = m.c[i] + m.d[i] * *t + m.cubic[i] * y[i] * y[i] * y[i];
    for (int j = 0; j < n; ++j) g = g + m.a[i][j] * yprime[j] + m.b[i][j] * y[j];
    if (m.root[i] != 0.0) {
      if (y[i] < 0.0) {
        *ires = -1;  // outside the model's domain: depends on Y, not on T
      } else {
        g = g + m.root[i] * std::sqrt(y[i]);
      }
    }
    delta[i] = g;
  }
  if (m.fail_above > 0.0 && std::fabs(y[0]) > m.fail_above) *ires = -1;

  // Failures apply in this order and the later one wins: an injected IRES = 1 replaces a -1 set
  // above.
  for (int k = 0; k < m.injection_count; ++k) {
    if (m.injections[k].evaluation == m.evaluations) {
      inject(m, m.injections[k].action, m.injections[k].component, delta, ires);
    }
  }
  if (m.period != 0 && m.evaluations % m.period == 0) {
    inject(m, m.period_action, 0, delta, ires);
  }
  if (m.nan_from_t_on && *t >= m.nan_from_t) {
    if (m.nan_component >= n) {
      for (int i = 0; i < n; ++i) delta[i] = nan;
    } else {
      delta[m.nan_component] = nan;
    }
  }
}

extern "C" void model_jacobian(const double* /*t*/, const double* y, const double* /*yprime*/,
                               double* pd, const double* cj, double* user_reals,
                               std::int32_t* /*user_ints*/) {
  Model& m = model_of(user_reals);
  require(m.user_jacobian, "the Jacobian is called although INFO(5) = 0");
  m.jacobian_calls += 1;
  const int n = m.neq;
  // The first ml rows of each column are never written; band storage keeps them for the fill-in of
  // row pivoting.
  const long band_rows = 2L * m.ml + m.mu + 1;
  const long area = m.banded ? band_rows * n : static_cast<long>(n) * n;
  for (long p = 0; p < area; ++p) {
    require(pd[p] == 0.0, "the matrix area is not zero on entry to the Jacobian");
  }
  if (m.jacobian_mode == 2) return;  // singular: nothing stored

  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      if (!in_band(m, i, j)) continue;
      // The matrix is dG/dy + cj dG/dy'. The cubic and root terms depend on y[i] alone, so they
      // touch only the diagonal.
      double v = m.b[i][j] + *cj * m.a[i][j];
      if (i == j) {
        v = v + 3.0 * m.cubic[i] * y[i] * y[i];
        if (m.root[i] != 0.0 && y[i] > 0.0) v = v + m.root[i] / (2.0 * std::sqrt(y[i]));
      }
      if (m.jacobian_mode == 1) v = 2.0 * v;
      if (m.jacobian_mode == 3 && m.jacobian_calls == m.jacobian_nan_call) v = nan;
      // Columns are stored one after another. With ml = mu = 1 a column has 4 rows, so entry (1,0)
      // lands at 3 and (0,1) at 5.
      const long at = m.banded ? j * band_rows + (i - j + m.ml + m.mu)
                               : static_cast<long>(j) * n + i;
      pd[at] = v;
    }
  }
}

}  // namespace fuzz
