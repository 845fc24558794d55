// Forming, factoring and solving with the iteration matrix
// PD = dG/dY + jac_coef * dG/dYPRIME, by the user's Jacobian and by finite
// differences, in dense and band storage.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "core/routines.h"

namespace {

// The test model, a nonlinear residual whose dependence on Y and YPRIME
// lies inside a band of lower width model_ml and upper width model_mu:
//   G_i = (1 + Y_i^2 / 2) P_i + Y_i^3 + T i + sum_{j in band, j != i} c_ij Y_i Y_j
//         + 0.2 P_{i-1}   (when model_ml >= 1 and i > 1)
// with c_ij = 0.3 + 0.1 (j - i) + 0.05 i.  Y_j and P_j are Y(j) and
// YPRIME(j), except that a "dead" column z reads the constants 0.7 and 0.3
// instead, so that G does not depend on Y(z), YPRIME(z) at all.
//
// user_ints carries the model and the bookkeeping of the test.
enum UserInt {
  kNeq,
  kModelMl,
  kModelMu,
  kBandLayout,   // the Jacobian stores in band layout (with ML, MU below)
  kMl,
  kMu,
  kDeadColumn,   // 0: none
  kFailAt,       // the residual sets IRES = -1 on this call (0: never)
  kResidualCalls,
  kJacobianCalls,
  kUserInts
};

double coupling(int32_t i, int32_t j) { return 0.3 + 0.1 * (j - i) + 0.05 * i; }

struct ModelView {
  const int32_t* ints;
  const double* y;
  const double* yp;
  int32_t neq() const { return ints[kNeq]; }
  bool in_band(int32_t i, int32_t j) const {
    return j >= i - ints[kModelMl] && j <= i + ints[kModelMu] && j >= 1 && j <= neq();
  }
  double Y(int32_t j) const { return j == ints[kDeadColumn] ? 0.7 : y[j - 1]; }
  double P(int32_t j) const { return j == ints[kDeadColumn] ? 0.3 : yp[j - 1]; }
  double g(double t, int32_t i) const {
    double s = (1.0 + Y(i) * Y(i) / 2.0) * P(i) + Y(i) * Y(i) * Y(i) + t * i;
    for (int32_t j = i - ints[kModelMl]; j <= i + ints[kModelMu]; ++j) {
      if (j != i && in_band(i, j)) s += coupling(i, j) * Y(i) * Y(j);
    }
    if (ints[kModelMl] >= 1 && i > 1) s += 0.2 * P(i - 1);
    return s;
  }
  // dG_i/dY(j) and dG_i/dYPRIME(j).
  double dg_dy(int32_t i, int32_t j) const {
    if (j == ints[kDeadColumn] || !in_band(i, j)) return 0.0;
    if (j != i) return coupling(i, j) * Y(i);
    double s = Y(i) * P(i) + 3.0 * Y(i) * Y(i);
    for (int32_t l = i - ints[kModelMl]; l <= i + ints[kModelMu]; ++l) {
      if (l != i && in_band(i, l)) s += coupling(i, l) * Y(l);
    }
    return s;
  }
  double dg_dyp(int32_t i, int32_t j) const {
    if (j == ints[kDeadColumn]) return 0.0;
    if (j == i) return 1.0 + Y(i) * Y(i) / 2.0;
    if (j == i - 1 && ints[kModelMl] >= 1) return 0.2;
    return 0.0;
  }
  double pd(int32_t i, int32_t j, double cj) const {
    return dg_dy(i, j) + cj * dg_dyp(i, j);
  }
};

// What the callbacks saw, for the checks of the tests.
struct Seen {
  std::vector<std::vector<double>> y, yp;
  const double* t = nullptr;
  const double* reals = nullptr;
  const int32_t* ints = nullptr;
  const double* delta_out = nullptr;
  const double* matrix = nullptr;
  std::size_t matrix_size = 0;
  bool arguments_passed_through = true;
  bool matrix_zero_on_entry = true;
  double jac_coef = 0.0;
};
Seen seen;

void model_residual(const double* t, const double* y, const double* yprime,
                    double* delta, int32_t* ires, double* user_reals,
                    int32_t* user_ints) {
  if (t != seen.t || user_reals != seen.reals || user_ints != seen.ints ||
      delta != seen.delta_out) {
    seen.arguments_passed_through = false;
  }
  const int32_t n = user_ints[kNeq];
  seen.y.emplace_back(y, y + n);
  seen.yp.emplace_back(yprime, yprime + n);
  user_ints[kResidualCalls] += 1;
  const ModelView model{user_ints, y, yprime};
  for (int32_t i = 1; i <= n; ++i) delta[i - 1] = model.g(*t, i);
  if (user_ints[kResidualCalls] == user_ints[kFailAt]) *ires = -1;
}

void model_jacobian(const double* t, const double* y, const double* yprime,
                    double* iter_matrix, const double* jac_coef,
                    double* user_reals, int32_t* user_ints) {
  if (t != seen.t || user_reals != seen.reals || user_ints != seen.ints ||
      iter_matrix != seen.matrix) {
    seen.arguments_passed_through = false;
  }
  for (std::size_t p = 0; p < seen.matrix_size; ++p) {
    if (iter_matrix[p] != 0.0) seen.matrix_zero_on_entry = false;
  }
  seen.jac_coef = *jac_coef;
  user_ints[kJacobianCalls] += 1;
  const int32_t n = user_ints[kNeq];
  const ModelView model{user_ints, y, yprime};
  const int32_t ml = user_ints[kMl];
  const int32_t mu = user_ints[kMu];
  for (int32_t j = 1; j <= n; ++j) {
    for (int32_t i = 1; i <= n; ++i) {
      const double v = model.pd(i, j, *jac_coef);
      if (v == 0.0) continue;  // only the non-zero entries are stored
      if (user_ints[kBandLayout]) {
        iter_matrix[(j - 1) * (2 * ml + mu + 1) + (i - j + ml + mu + 1) - 1] = v;
      } else {
        iter_matrix[(j - 1) * n + i - 1] = v;
      }
    }
  }
}

constexpr double kSentinel = -12345.678;
constexpr int32_t kPivotSentinel = -777;
constexpr int32_t kGuard = 8;  // positions behind the workspace that stay untouched

class IterationMatrix : public ::testing::Test {
 protected:
  int32_t neq = 0;
  int32_t type = 0;
  int32_t ml = 0;
  int32_t mu = 0;
  int32_t save_start = 1;
  double t = 0.5;
  double h = 0.01;
  double cj = 150.0;
  double u = std::ldexp(1.0, -52);
  int32_t ires = 0;
  int32_t factor_status = 0;
  std::vector<double> y, yp, wt, delta, error_acc, iter_matrix, reals;
  std::vector<int32_t> iwork, ints;

  // A problem of n equations; the model's band is (model_ml, model_mu).
  void setup(int32_t n, int32_t matrix_type, int32_t model_ml, int32_t model_mu,
             int32_t lower = 0, int32_t upper = 0) {
    neq = n;
    type = matrix_type;
    ml = lower;
    mu = upper;
    y.resize(n);
    yp.resize(n);
    wt.resize(n);
    for (int32_t i = 1; i <= n; ++i) {
      y[i - 1] = 0.1 * i - 0.35 + 0.01 * i * i;
      yp[i - 1] = (i % 2 == 0 ? -1.0 : 1.0) * (0.3 + 0.7 * i);
      wt[i - 1] = 1e-5 * std::fabs(y[i - 1]) + 1e-5;
    }
    iwork.assign(DAE_IWORK_PIVOTS - 1 + n + kGuard, 0);
    set_iwork(DAE_IWORK_ML, ml);
    set_iwork(DAE_IWORK_MU, mu);
    set_iwork(DAE_IWORK_MATRIX_TYPE, matrix_type);
    for (int32_t k = 1; k <= n + kGuard; ++k) iwork[DAE_IWORK_PIVOTS - 2 + k] = kPivotSentinel;
    const bool banded = type == DAE_MATRIX_BAND_USER || type == DAE_MATRIX_BAND_DIFFERENCES;
    const int32_t size = banded ? (2 * ml + mu + 1) * n : n * n;
    const int32_t save = type == DAE_MATRIX_BAND_DIFFERENCES ? 2 * (n / (ml + mu + 1) + 1) : 0;
    save_start = size + 1;
    iter_matrix.assign(size + save + kGuard, kSentinel);
    error_acc.assign(n, kSentinel);
    reals.assign(1, 3.25);
    ints.assign(kUserInts, 0);
    ints[kNeq] = n;
    ints[kModelMl] = model_ml;
    ints[kModelMu] = model_mu;
    ints[kBandLayout] = banded ? 1 : 0;
    ints[kMl] = ml;
    ints[kMu] = mu;
    delta.assign(n, 0.0);
    seen = Seen{};
    seen.t = &t;
    seen.reals = reals.data();
    seen.ints = ints.data();
    seen.delta_out = error_acc.data();
    seen.matrix = iter_matrix.data();
    seen.matrix_size = static_cast<std::size_t>(size);
  }
  void set_iwork(int32_t position, int32_t value) { iwork[position - 1] = value; }
  int32_t pivot(int32_t k) const { return iwork[DAE_IWORK_PIVOTS - 2 + k]; }

  // G at the unperturbed point, as the caller evaluates it first.
  void evaluate_delta() {
    const ModelView model{ints.data(), y.data(), yp.data()};
    for (int32_t i = 1; i <= neq; ++i) delta[i - 1] = model.g(t, i);
  }

  void form() {
    evaluate_delta();
    factor_status = 99;
    seen.y.clear();
    seen.yp.clear();
    ints[kResidualCalls] = 0;
    dae_iteration_matrix(&neq, &t, y.data(), yp.data(), delta.data(), &cj, &h,
                         &factor_status, wt.data(), error_acc.data(),
                         iter_matrix.data(), iwork.data(), model_residual, &ires,
                         &u, model_jacobian, reals.data(), ints.data(), &save_start);
  }

  std::vector<double> solve(std::vector<double> b) const {
    dae_solve(&neq, b.data(), iter_matrix.data(), iwork.data());
    return b;
  }

  // max over i of |PD * (PD_formed^-1 e_i) - e_i|, PD the analytic matrix.
  double inverse_residual() const {
    const ModelView model{ints.data(), y.data(), yp.data()};
    double worst = 0.0;
    for (int32_t c = 1; c <= neq; ++c) {
      std::vector<double> e(neq, 0.0);
      e[c - 1] = 1.0;
      const std::vector<double> x = solve(e);
      for (int32_t i = 1; i <= neq; ++i) {
        double s = 0.0;
        for (int32_t j = 1; j <= neq; ++j) s += model.pd(i, j, cj) * x[j - 1];
        worst = std::max(worst, std::fabs(s - e[i - 1]));
      }
    }
    return worst;
  }

  void expect_guards_untouched() const {
    for (int32_t g = 1; g <= kGuard; ++g) {
      EXPECT_EQ(iter_matrix[iter_matrix.size() - g], kSentinel);
      EXPECT_EQ(iwork[iwork.size() - g], kPivotSentinel);
    }
  }
};

struct FormCase {
  const char* name;
  int32_t neq, type, model_ml, model_mu, ml, mu;
  double tolerance;      // on PD * PD_formed^-1 - I
  int32_t residual_calls;
  int32_t jacobian_calls;
};
void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }

class FormsTheIterationMatrix : public IterationMatrix,
                                public ::testing::WithParamInterface<FormCase> {};

TEST_P(FormsTheIterationMatrix, AsTheAnalyticJacobian) {
  const FormCase& c = GetParam();
  setup(c.neq, c.type, c.model_ml, c.model_mu, c.ml, c.mu);
  const std::vector<double> y0 = y, yp0 = yp;
  form();
  EXPECT_EQ(factor_status, 0);
  EXPECT_EQ(ires, 0);
  EXPECT_EQ(ints[kResidualCalls], c.residual_calls);
  EXPECT_EQ(ints[kJacobianCalls], c.jacobian_calls);
  EXPECT_TRUE(seen.arguments_passed_through);
  if (c.jacobian_calls > 0) {
    EXPECT_TRUE(seen.matrix_zero_on_entry);
    EXPECT_EQ(seen.jac_coef, cj);
  }
  // Y and YPRIME come back bit for bit.
  for (int32_t i = 0; i < neq; ++i) {
    EXPECT_EQ(y[i], y0[i]);
    EXPECT_EQ(yp[i], yp0[i]);
  }
  EXPECT_LT(inverse_residual(), c.tolerance);
  for (int32_t k = 1; k <= neq; ++k) {
    EXPECT_GE(pivot(k), k);
    EXPECT_LE(pivot(k), neq);
  }
  expect_guards_untouched();
}

INSTANTIATE_TEST_SUITE_P(
    Types, FormsTheIterationMatrix,
    ::testing::Values(
        // Dense model (every G_i depends on every component).
        FormCase{"DenseUser", 5, DAE_MATRIX_DENSE_USER, 4, 4, 0, 0, 1e-12, 0, 1},
        FormCase{"DenseDifferences", 5, DAE_MATRIX_DENSE_DIFFERENCES, 4, 4, 0, 0, 1e-5, 5, 0},
        FormCase{"UnknownTypeIsDenseUser", 5, 0, 4, 4, 0, 0, 1e-12, 0, 1},
        // Banded model with ML = 2, MU = 1: groups {1, 5}, {2, 6}, {3, 7}, {4}.
        FormCase{"BandUser", 7, DAE_MATRIX_BAND_USER, 2, 1, 2, 1, 1e-12, 0, 1},
        FormCase{"BandDifferences", 7, DAE_MATRIX_BAND_DIFFERENCES, 2, 1, 2, 1, 1e-5, 4, 0},
        FormCase{"DenseDifferencesOfBand", 7, DAE_MATRIX_DENSE_DIFFERENCES, 2, 1, 0, 0, 1e-5, 7, 0},
        // Declared band wider than the model's.
        FormCase{"BandDifferencesWide", 9, DAE_MATRIX_BAND_DIFFERENCES, 1, 1, 2, 2, 1e-5, 5, 0},
        // ML + MU + 1 >= NEQ: one column per group.
        FormCase{"BandDifferencesOneColumnGroups", 3, DAE_MATRIX_BAND_DIFFERENCES, 2, 1, 2, 1, 1e-5, 3, 0},
        // Upper triangular band, no lower band.
        FormCase{"BandDifferencesUpper", 8, DAE_MATRIX_BAND_DIFFERENCES, 0, 2, 0, 2, 1e-5, 3, 0},
        FormCase{"BandUserUpper", 8, DAE_MATRIX_BAND_USER, 0, 2, 0, 2, 1e-12, 0, 1}),
    [](const ::testing::TestParamInfo<FormCase>& info) { return info.param.name; });

TEST_F(IterationMatrix, DenseAndBandDifferencesAgreeBitwise) {
  // Before factoring: an upper triangular band factors without any
  // elimination (every multiplier is 0), so the factors are the differenced
  // matrix itself and the two layouts can be compared element by element.
  setup(8, DAE_MATRIX_DENSE_DIFFERENCES, 0, 2);
  form();
  ASSERT_EQ(factor_status, 0);
  const std::vector<double> dense = iter_matrix;
  setup(8, DAE_MATRIX_BAND_DIFFERENCES, 0, 2, 0, 2);
  form();
  ASSERT_EQ(factor_status, 0);
  const int32_t rows = 2 * ml + mu + 1;
  const ModelView model{ints.data(), y.data(), yp.data()};
  for (int32_t j = 1; j <= neq; ++j) {
    for (int32_t i = std::max(1, j - mu); i <= std::min(neq, j + ml); ++i) {
      const double band = iter_matrix[(j - 1) * rows + (i - j + ml + mu + 1) - 1];
      EXPECT_EQ(band, dense[(j - 1) * neq + i - 1]) << i << "," << j;
      EXPECT_NEAR(band, model.pd(i, j, cj), 1e-6 * (1.0 + std::fabs(model.pd(i, j, cj))));
    }
  }
}

TEST_F(IterationMatrix, DenseAndBandDifferencesSolveAlikeWithLowerBand) {
  // ML = 2, MU = 1 with pivoting: both factorisations perform the same
  // operations on the same values, so the solutions agree bit for bit.
  const std::vector<double> b{1.0, -2.0, 0.5, 3.0, -0.25, 1.5, 2.0};
  setup(7, DAE_MATRIX_DENSE_DIFFERENCES, 2, 1);
  form();
  ASSERT_EQ(factor_status, 0);
  const std::vector<double> x_dense = solve(b);
  setup(7, DAE_MATRIX_BAND_DIFFERENCES, 2, 1, 2, 1);
  form();
  ASSERT_EQ(factor_status, 0);
  const std::vector<double> x_band = solve(b);
  for (int32_t i = 0; i < 7; ++i) EXPECT_EQ(x_band[i], x_dense[i]) << i;
}

TEST_F(IterationMatrix, GroupsPerturbColumnsTogether) {
  // ML = 2, MU = 1, NEQ = 7: group j perturbs columns j and j + 4 only.
  setup(7, DAE_MATRIX_BAND_DIFFERENCES, 2, 1, 2, 1);
  const std::vector<double> y0 = y;
  form();
  ASSERT_EQ(seen.y.size(), 4u);
  for (int32_t g = 1; g <= 4; ++g) {
    for (int32_t c = 1; c <= 7; ++c) {
      const bool in_group = (c - g) % 4 == 0 && c >= g;
      EXPECT_EQ(seen.y[g - 1][c - 1] != y0[c - 1], in_group) << "group " << g << " column " << c;
    }
  }
}

TEST_F(IterationMatrix, IncrementIsTheExactChangeOfY) {
  // YPRIME is moved by jac_coef times the very change that Y undergoes.
  for (int32_t type : {DAE_MATRIX_DENSE_DIFFERENCES, DAE_MATRIX_BAND_DIFFERENCES}) {
    setup(5, type, 1, 1, 1, 1);
    for (int32_t i = 0; i < 5; ++i) y[i] = 1.0 / (3.0 + i) + 10.0 * i;
    const std::vector<double> y0 = y, yp0 = yp;
    form();
    ASSERT_FALSE(seen.y.empty());
    for (std::size_t call = 0; call < seen.y.size(); ++call) {
      for (int32_t c = 0; c < 5; ++c) {
        const double sy = seen.y[call][c];
        if (sy == y0[c]) continue;
        EXPECT_EQ(seen.yp[call][c], yp0[c] + cj * (sy - y0[c]))
            << "type " << type << " column " << c;
      }
    }
  }
}

TEST_F(IterationMatrix, IncrementFollowsTheSignOfHTimesYprime) {
  // Y = 0 and WT = 1 with |H * YPRIME| < 1: the increment is +-sqrt(u),
  // the sign that of H * YPRIME, zero of either sign counting as positive.
  struct Case { double h, yp, sign; };
  const Case cases[] = {{0.01, 0.0, 1.0},  {0.01, -0.0, 1.0}, {-0.01, 0.0, 1.0},
                        {0.01, 5.0, 1.0},  {0.01, -5.0, -1.0}, {-0.01, 5.0, -1.0},
                        {-0.01, -5.0, 1.0}};
  for (int32_t type : {DAE_MATRIX_DENSE_DIFFERENCES, DAE_MATRIX_BAND_DIFFERENCES}) {
    for (const Case& c : cases) {
      setup(1, type, 0, 0, 0, 0);
      y[0] = 0.0;
      yp[0] = c.yp;
      wt[0] = 1.0;
      h = c.h;
      form();
      ASSERT_EQ(seen.y.size(), 1u);
      EXPECT_EQ(seen.y[0][0], c.sign * std::sqrt(u)) << "h " << c.h << " yp " << c.yp;
    }
  }
  // The size is the largest of |Y|, |H * YPRIME| and |WT|.
  setup(1, DAE_MATRIX_DENSE_DIFFERENCES, 0, 0);
  y[0] = 0.0;
  yp[0] = -400.0;
  wt[0] = 1.0;
  h = 0.01;
  form();
  EXPECT_EQ(seen.y[0][0], -(std::sqrt(u) * (0.01 * 400.0)));
}

TEST_F(IterationMatrix, RestoresSignedZerosBitForBit) {
  setup(3, DAE_MATRIX_DENSE_DIFFERENCES, 2, 2);
  y[1] = -0.0;
  yp[2] = -0.0;
  form();
  EXPECT_TRUE(std::signbit(y[1]));
  EXPECT_TRUE(std::signbit(yp[2]));
  EXPECT_EQ(y[1], 0.0);
}

TEST_F(IterationMatrix, SingleEquationDenseDifferences) {
  setup(1, DAE_MATRIX_DENSE_DIFFERENCES, 0, 0);
  form();
  ASSERT_EQ(ints[kResidualCalls], 1);
  EXPECT_EQ(factor_status, 0);
  EXPECT_EQ(pivot(1), 1);
  // The matrix is the single difference quotient.
  const ModelView perturbed{ints.data(), seen.y[0].data(), seen.yp[0].data()};
  const double del = seen.y[0][0] - y[0];
  EXPECT_EQ(iter_matrix[0], (perturbed.g(t, 1) - delta[0]) * (1.0 / del));
  const ModelView model{ints.data(), y.data(), yp.data()};
  EXPECT_NEAR(iter_matrix[0], model.pd(1, 1, cj), 1e-5 * std::fabs(iter_matrix[0]));
  expect_guards_untouched();
}

struct FailCase {
  const char* name;
  int32_t type, ml, mu, fail_at;
  std::vector<int32_t> perturbed;  // columns left perturbed, from 1
};
void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }

class StopsOnIresMinusOne : public IterationMatrix,
                            public ::testing::WithParamInterface<FailCase> {};

TEST_P(StopsOnIresMinusOne, LeavingTheCurrentColumnsPerturbed) {
  const FailCase& c = GetParam();
  setup(7, c.type, 2, 1, c.ml, c.mu);
  ints[kFailAt] = c.fail_at;
  const std::vector<double> y0 = y, yp0 = yp;
  form();
  EXPECT_EQ(ires, -1);
  EXPECT_EQ(factor_status, 0);
  EXPECT_EQ(ints[kResidualCalls], c.fail_at);
  for (int32_t k = 1; k <= 7; ++k) EXPECT_EQ(pivot(k), kPivotSentinel) << "factored";
  for (int32_t col = 1; col <= 7; ++col) {
    const bool perturbed =
        std::find(c.perturbed.begin(), c.perturbed.end(), col) != c.perturbed.end();
    if (perturbed) {
      // Y and YPRIME hold what the failing evaluation saw.
      EXPECT_NE(y[col - 1], y0[col - 1]) << col;
      EXPECT_EQ(y[col - 1], seen.y.back()[col - 1]) << col;
      EXPECT_EQ(yp[col - 1], seen.yp.back()[col - 1]) << col;
    } else {
      EXPECT_EQ(y[col - 1], y0[col - 1]) << col;
      EXPECT_EQ(yp[col - 1], yp0[col - 1]) << col;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Types, StopsOnIresMinusOne,
    ::testing::Values(
        FailCase{"DenseFirstColumn", DAE_MATRIX_DENSE_DIFFERENCES, 0, 0, 1, {1}},
        FailCase{"DenseThirdColumn", DAE_MATRIX_DENSE_DIFFERENCES, 0, 0, 3, {3}},
        FailCase{"BandFirstGroup", DAE_MATRIX_BAND_DIFFERENCES, 2, 1, 1, {1, 5}},
        FailCase{"BandSecondGroup", DAE_MATRIX_BAND_DIFFERENCES, 2, 1, 2, {2, 6}},
        FailCase{"BandLastGroup", DAE_MATRIX_BAND_DIFFERENCES, 2, 1, 4, {4}}),
    [](const ::testing::TestParamInfo<FailCase>& info) { return info.param.name; });

TEST_F(IterationMatrix, DifferencingResetsIres) {
  setup(4, DAE_MATRIX_DENSE_DIFFERENCES, 1, 1);
  ires = 5;  // a positive value left over is treated like 0 and cleared
  form();
  EXPECT_EQ(ires, 0);
  EXPECT_EQ(ints[kResidualCalls], 4);
}

TEST_F(IterationMatrix, UserJacobianLeavesIresAlone) {
  setup(4, DAE_MATRIX_DENSE_USER, 1, 1);
  ires = 5;
  form();
  EXPECT_EQ(ires, 5);
  EXPECT_EQ(ints[kResidualCalls], 0);
}

struct DeadColumnCase {
  const char* name;
  int32_t type, ml, mu;
};
void PrintTo(const DeadColumnCase& c, std::ostream* os) { *os << c.name; }

class ZeroColumn : public IterationMatrix,
                   public ::testing::WithParamInterface<DeadColumnCase> {};

TEST_P(ZeroColumn, GivesNonZeroFactorStatus) {
  const DeadColumnCase& c = GetParam();
  setup(6, c.type, 2, 1, c.ml, c.mu);
  ints[kDeadColumn] = 3;
  form();
  EXPECT_EQ(ires, 0);
  EXPECT_GE(factor_status, 3);
  EXPECT_LE(factor_status, 6);
}

INSTANTIATE_TEST_SUITE_P(
    Types, ZeroColumn,
    ::testing::Values(DeadColumnCase{"DenseUser", DAE_MATRIX_DENSE_USER, 0, 0},
                      DeadColumnCase{"DenseDifferences", DAE_MATRIX_DENSE_DIFFERENCES, 0, 0},
                      DeadColumnCase{"BandUser", DAE_MATRIX_BAND_USER, 2, 1},
                      DeadColumnCase{"BandDifferences", DAE_MATRIX_BAND_DIFFERENCES, 2, 1}),
    [](const ::testing::TestParamInfo<DeadColumnCase>& info) { return info.param.name; });

TEST_F(IterationMatrix, NoMatrixTouchesNothing) {
  setup(4, DAE_MATRIX_NONE, 1, 1);
  ires = 3;
  const std::vector<double> y0 = y, yp0 = yp;
  form();
  EXPECT_EQ(factor_status, 0);
  EXPECT_EQ(ires, 3);
  EXPECT_EQ(ints[kResidualCalls], 0);
  EXPECT_EQ(ints[kJacobianCalls], 0);
  for (double v : iter_matrix) EXPECT_EQ(v, kSentinel);
  for (int32_t k = 1; k <= 4; ++k) EXPECT_EQ(pivot(k), kPivotSentinel);
  for (double v : error_acc) EXPECT_EQ(v, kSentinel);
  EXPECT_EQ(y, y0);
  EXPECT_EQ(yp, yp0);
  const std::vector<double> b{kSentinel, 1.0, -2.0, kSentinel};
  EXPECT_EQ(solve(b), b);
}

}  // namespace
