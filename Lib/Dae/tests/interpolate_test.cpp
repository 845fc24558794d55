// Output interpolation from the table of modified divided differences.

#include <array>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "core/interface.h"
#include "core/routines.h"

namespace {

// A history of NEQ components and up to six columns, with six step sums.
struct History {
  int32_t neq;
  std::vector<double> table;  // column by column, leading dimension neq
  std::array<double, 6> psi;

  History(int32_t n, std::array<double, 6> sums)
      : neq(n), table(static_cast<std::size_t>(n) * 6, 0.0), psi(sums) {}
  double& phi(int32_t i, int32_t j) {
    return table[static_cast<std::size_t>(j - 1) * neq + (i - 1)];
  }
  void at(double t_hist, double t_out, int32_t k, std::vector<double>& y,
          std::vector<double>& yp) const {
    y.assign(neq, -99.0);
    yp.assign(neq, -99.0);
    dae_interpolate(&t_hist, &t_out, y.data(), yp.data(), &neq, &k, table.data(),
                    psi.data());
  }
};

TEST(DaeInterpolate, AtTheHistoryPointGivesPhi1AndTheScaledSum) {
  // Step sums that are powers of two make every quotient exact.
  History h(2, {0.5, 1.0, 2.0, 4.0, 8.0, 16.0});
  const double col[2][6] = {{1.0, 2.0, 3.0, 4.0, 5.0, 6.0},
                            {-1.5, 0.25, 8.0, -2.0, 0.125, 1.0}};
  for (int32_t i = 1; i <= 2; ++i)
    for (int32_t j = 1; j <= 6; ++j) h.phi(i, j) = col[i - 1][j - 1];
  std::vector<double> y, yp;
  for (int32_t k = 0; k <= 5; ++k) {
    h.at(3.0, 3.0, k, y, yp);
    for (int32_t i = 1; i <= 2; ++i) {
      double expected = 0.0;
      for (int32_t j = 2; j <= k + 1; ++j) expected += h.phi(i, j) / h.psi[j - 2];
      EXPECT_EQ(y[i - 1], h.phi(i, 1)) << "k = " << k;
      EXPECT_EQ(yp[i - 1], expected) << "k = " << k;
    }
  }
}

TEST(DaeInterpolate, OrderZeroIsConstant) {
  History h(2, {0.3, 0.7, 1.0, 1.5, 2.0, 2.5});
  h.phi(1, 1) = 4.0;
  h.phi(2, 1) = -7.0;
  h.phi(1, 2) = 100.0;  // not part of an order-0 history
  h.phi(2, 2) = 100.0;
  std::vector<double> y, yp;
  for (double t_out : {0.0, 5.0, -12.5}) {
    h.at(1.0, t_out, 0, y, yp);
    EXPECT_EQ(y[0], 4.0);
    EXPECT_EQ(y[1], -7.0);
    EXPECT_EQ(yp[0], 0.0);
    EXPECT_EQ(yp[1], 0.0);
  }
}

TEST(DaeInterpolate, OrderOneIsLinear) {
  History h(1, {0.4, 1.0, 1.0, 1.0, 1.0, 1.0});
  h.phi(1, 1) = 2.0;
  h.phi(1, 2) = 0.6;
  h.phi(1, 3) = 50.0;  // not part of an order-1 history
  std::vector<double> y, yp;
  for (double t_out : {1.0, 0.8, 1.3, 2.5}) {
    h.at(1.0, t_out, 1, y, yp);
    const double d = t_out - 1.0;
    EXPECT_EQ(y[0], 0.6 * (d / 0.4) + 2.0) << t_out;
    EXPECT_EQ(yp[0], 0.6 * (1.0 / 0.4)) << t_out;
  }
}

TEST(DaeInterpolate, OrderTwoByHand) {
  // psi = (0.5, 1.5), d = 0.25: gamma1 = 1/2; c2 = 1/2, e2 = 2;
  // gamma2 = 1/2; c3 = 1/4, e3 = (1/2)/1.5 + 1 = 4/3.
  // phi = (1, 2, 4): y = 1 + 1 + 1 = 3, yprime = 4 + 16/3 = 28/3.
  History h(1, {0.5, 1.5, 3.0, 1.0, 1.0, 1.0});
  h.phi(1, 1) = 1.0;
  h.phi(1, 2) = 2.0;
  h.phi(1, 3) = 4.0;
  std::vector<double> y, yp;
  h.at(2.0, 2.25, 2, y, yp);
  EXPECT_EQ(y[0], 3.0);
  EXPECT_DOUBLE_EQ(yp[0], 28.0 / 3.0);
}

// The modified divided differences of the polynomial p on the mesh
// t_n, t_n - psi_1, t_n - psi_2, ...: phi_j = psi_1 ... psi_{j-1} times the
// divided difference of p over the j latest mesh points.
template <class P>
void load_polynomial(History& h, int32_t i, int32_t k, double t_n, P p) {
  std::vector<double> t(k + 1), dd(k + 1);
  t[0] = t_n;
  for (int32_t j = 1; j <= k; ++j) t[j] = t_n - h.psi[j - 1];
  for (int32_t j = 0; j <= k; ++j) dd[j] = p(t[j]);
  // Newton table in place: after pass l, dd[j] = p[t_j .. t_{j-l}] for j >= l.
  for (int32_t l = 1; l <= k; ++l)
    for (int32_t j = k; j >= l; --j) dd[j] = (dd[j] - dd[j - 1]) / (t[j] - t[j - l]);
  double scale = 1.0;
  for (int32_t j = 1; j <= k + 1; ++j) {
    h.phi(i, j) = scale * dd[j - 1];
    if (j <= k) scale *= h.psi[j - 1];
  }
}

TEST(DaeInterpolate, ReproducesAPolynomialHistory) {
  // Nonuniform mesh 1.0, 0.75, 0.25, -0.5, -0.6, -1.2 (psi are the
  // distances back from 1.0).
  const std::array<double, 6> psi{0.25, 0.75, 1.5, 1.6, 2.2, 3.0};
  auto cubic = [](double t) { return ((2.0 * t - 1.0) * t + 0.5) * t - 3.0; };
  auto dcubic = [](double t) { return (6.0 * t - 2.0) * t + 0.5; };
  auto quintic = [](double t) { return ((((t - 2.0) * t + 1.0) * t + 0.0) * t - 1.5) * t + 0.25; };
  auto dquintic = [](double t) { return (((5.0 * t - 8.0) * t + 3.0) * t + 0.0) * t - 1.5; };
  auto line = [](double t) { return 3.0 - 2.0 * t; };

  for (int32_t k : {3, 5}) {
    History h(3, psi);
    load_polynomial(h, 1, k, 1.0, cubic);    // degree 3 <= k: exact
    load_polynomial(h, 2, k, 1.0, line);     // lower degree: exact too
    load_polynomial(h, 3, 5, 1.0, quintic);  // used only with k = 5
    std::vector<double> y, yp;
    for (double t_out : {1.0, 0.9, 0.3, -0.5, 1.4}) {
      h.at(1.0, t_out, k, y, yp);
      EXPECT_NEAR(y[0], cubic(t_out), 1e-13) << "k = " << k << " t = " << t_out;
      EXPECT_NEAR(yp[0], dcubic(t_out), 1e-12) << "k = " << k << " t = " << t_out;
      EXPECT_NEAR(y[1], line(t_out), 1e-14) << "k = " << k << " t = " << t_out;
      EXPECT_NEAR(yp[1], -2.0, 1e-13) << "k = " << k << " t = " << t_out;
      if (k == 5) {
        EXPECT_NEAR(y[2], quintic(t_out), 1e-12) << "t = " << t_out;
        EXPECT_NEAR(yp[2], dquintic(t_out), 1e-11) << "t = " << t_out;
      }
    }
  }
}

// The interpolation from a problem's workspace, as the C++ class uses it:
// the history of the last step's order, ending at current_t, read through
// the read-only view, gives every bit that dae_interpolate gives on the
// same table.
TEST(WorkspaceInterpolate, IsDaeInterpolateOnTheWorkspacesHistory) {
  const int32_t neq = 3;
  const int32_t maxord = 4;
  std::vector<double> rwork(static_cast<std::size_t>(
                                dae_required_lrw(neq, maxord, 0, 0, 0, 0)),
                            0.0);
  std::vector<int32_t> iwork(static_cast<std::size_t>(dae_required_liw(neq)), 0);
  iwork[DAE_IWORK_MAXORD - 1] = maxord;
  iwork[DAE_IWORK_LAST_ORDER - 1] = 3;
  rwork[DAE_RWORK_CURRENT_T - 1] = 2.0;
  const double sums[6] = {0.1, 0.25, 0.45, 0.7, 1.0, 1.5};
  for (int j = 0; j < 6; ++j) rwork[DAE_RWORK_PSI_SUMS - 1 + j] = sums[j];
  const dae::WorkspaceView view(neq, rwork.data(), iwork.data());
  // The table behind delta, error_acc and WT, filled through the layout
  // the core itself defines.
  double* table = rwork.data() + (dae::vector_layout(neq, maxord).diff_table - 1);
  for (int32_t p = 0; p < neq * (maxord + 1); ++p) table[p] = 0.5 + 0.37 * p - 0.01 * p * p;
  ASSERT_EQ(view.diff_table(), table);

  std::vector<double> y(neq), yp(neq), y_ref(neq), yp_ref(neq);
  const double t = 1.93;
  dae::core::interpolate(view, t, y.data(), yp.data());
  const double t_hist = 2.0;
  const int32_t k = 3;
  dae_interpolate(&t_hist, &t, y_ref.data(), yp_ref.data(), &neq, &k, table, sums);
  for (int32_t i = 0; i < neq; ++i) {
    EXPECT_EQ(y[i], y_ref[i]);
    EXPECT_EQ(yp[i], yp_ref[i]);
  }
  // The view only reads.
  static_assert(std::is_same_v<decltype(view.wt()), const double*>);
  static_assert(std::is_same_v<decltype(view.diff_table()), const double*>);
  static_assert(std::is_same_v<decltype(view.h()), double>);
}

}  // namespace
