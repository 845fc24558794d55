// Restarted GMRES through dae_krylov_solve: solutions against dense LU on
// small nonsymmetric systems, the restart path, the counters, the failure
// reports and the reorthogonalisation test.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "dae/krylov.h"
#include "krylov_models.h"

namespace {

using krylov_test::LinearModel;
using krylov_test::weighted_rms;

// One linear solve J x = b at y = y' = 0 (G = -f there) with the model's
// residual, the options given and a Jacobi preconditioner when asked.
struct Harness {
  LinearModel& model;
  dae_krylov_options options = dae_krylov_options_default();
  dae_krylov_problem problem{};
  dae_krylov_counters counters{};
  std::vector<double> pdata;
  std::vector<double> y, yp, g, wt, b, x, work;
  double t = 0.0;
  double cj = 2.0;
  double newton_tolerance = 1e-9;
  double residual_norm = -1.0;

  explicit Harness(LinearModel& m) : model(m) {
    const int32_t n = m.n;
    y.assign(n, 0.0);
    yp.assign(n, 0.0);
    g.assign(n, 0.0);
    wt.assign(n, 1.0);
    b.assign(n, 0.0);
    x.assign(n, 0.0);
    problem.residual = krylov_test::linear_residual;
    problem.preconditioner_data = &pdata;
    problem.user_reals = m.reals();
    for (int32_t i = 0; i < n; ++i) b[i] = std::sin(1.0 + i) + 0.5;
  }
  void jacobi() {
    problem.psetup = krylov_test::jacobi_psetup;
    problem.psolve = krylov_test::jacobi_psolve;
  }
  int32_t solve() {
    const int32_t n = model.n;
    int32_t ires = 0;
    krylov_test::linear_residual(&t, y.data(), yp.data(), g.data(), &ires, model.reals(),
                                 nullptr);
    work.assign(static_cast<size_t>(dae_krylov_workspace_size(n, options.max_dimension)), 0.0);
    const int64_t length = static_cast<int64_t>(work.size());
    const int32_t setup = dae_krylov_setup(&problem, &n, &t, y.data(), yp.data(), g.data(), &cj,
                                           wt.data(), &counters);
    if (setup != DAE_KRYLOV_SUCCESS) return setup;
    return dae_krylov_solve(&problem, &options, &n, &t, y.data(), yp.data(), g.data(), &cj,
                            wt.data(), b.data(), x.data(), &newton_tolerance, work.data(),
                            &length, &counters, &residual_norm);
  }
  // The residual b - J x, preconditioned when the side is left, in the
  // weighted norm: what the stopping test bounds.
  double tested_residual() {
    std::vector<double> r = model.multiply(cj, x);
    for (size_t i = 0; i < r.size(); ++i) r[i] = b[i] - r[i];
    if (problem.psolve != nullptr && options.preconditioning == DAE_PRECONDITION_LEFT) {
      std::vector<double> z(r.size());
      int32_t ier = 0;
      problem.psolve(&t, y.data(), yp.data(), g.data(), r.data(), z.data(), &cj, wt.data(),
                     &ier, &pdata, model.reals(), nullptr);
      r = z;
    }
    return weighted_rms(r, wt);
  }
  double linear_tolerance() const { return options.tolerance_factor * newton_tolerance; }
};

struct SolveCase {
  std::string name;
  int32_t n;
  double convection;
  int32_t side;
  bool jtimes;
  bool precondition;
  bool graded_weights;
  int32_t maxl;
  int32_t restarts;
};

class GmresAgainstLu : public ::testing::TestWithParam<SolveCase> {};

TEST_P(GmresAgainstLu, SolvesToTheTolerance) {
  const SolveCase& c = GetParam();
  LinearModel model = krylov_test::convection_diffusion(c.n, c.convection, 7u + c.n);
  Harness h(model);
  h.options.preconditioning = c.side;
  h.options.max_dimension = c.maxl;
  h.options.max_restarts = c.restarts;
  if (c.jtimes) h.problem.jtimes = krylov_test::linear_jtimes;
  if (c.precondition) h.jacobi();
  if (c.graded_weights) {
    // Components whose units differ by orders of magnitude: the test is
    // in the weighted norm, not in the plain 2-norm.
    for (int32_t i = 0; i < c.n; ++i) h.wt[i] = std::pow(10.0, (i % 5) - 2);
  }
  ASSERT_EQ(h.solve(), DAE_KRYLOV_SUCCESS);
  EXPECT_LE(h.tested_residual(), 1.01 * h.linear_tolerance());
  EXPECT_LE(h.residual_norm, h.linear_tolerance());
  const std::vector<double> exact = model.dense_solution(h.cj, h.b);
  std::vector<double> error(c.n);
  for (int32_t i = 0; i < c.n; ++i) error[i] = h.x[i] - exact[i];
  // J is well conditioned: the error is of the residual's order.
  EXPECT_LE(weighted_rms(error, h.wt), 100.0 * h.linear_tolerance());
  EXPECT_EQ(h.counters.linear_iterations, h.counters.jv_evaluations);
  EXPECT_EQ(h.counters.jv_residuals, c.jtimes ? 0 : h.counters.jv_evaluations);
  EXPECT_EQ(h.counters.convergence_failures, 0);
  if (c.precondition && c.side != DAE_PRECONDITION_NONE) {
    // One solve per iteration, and one for b (left) or for the final
    // x = P^-1 u (right).
    EXPECT_EQ(h.counters.preconditioner_solves, h.counters.linear_iterations + 1);
    EXPECT_EQ(h.counters.preconditioner_setups, 1);
  } else {
    EXPECT_EQ(h.counters.preconditioner_solves, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GmresAgainstLu,
    ::testing::Values(
        SolveCase{"plain_full_dimension", 8, 0.7, DAE_PRECONDITION_NONE, true, false, false, 8, 0},
        SolveCase{"differences_no_preconditioner", 12, 0.5, DAE_PRECONDITION_NONE, false, false,
                  false, 12, 2},
        SolveCase{"left_jacobi_jtimes", 12, 0.9, DAE_PRECONDITION_LEFT, true, true, false, 6, 10},
        SolveCase{"right_jacobi_differences", 12, 0.9, DAE_PRECONDITION_RIGHT, false, true, false,
                  6, 10},
        SolveCase{"left_graded_weights", 15, 0.4, DAE_PRECONDITION_LEFT, false, true, true, 15, 3},
        SolveCase{"right_graded_weights", 15, 0.4, DAE_PRECONDITION_RIGHT, true, true, true, 15, 3},
        SolveCase{"side_given_no_psolve", 10, 0.3, DAE_PRECONDITION_LEFT, true, false, false, 10,
                  2}),
    [](const ::testing::TestParamInfo<SolveCase>& info) { return info.param.name; });

TEST(GmresRestarts, SmallDimensionConvergesAfterRestartsAndCounts) {
  LinearModel model = krylov_test::convection_diffusion(40, 0.6, 3u);
  Harness h(model);
  h.options.preconditioning = DAE_PRECONDITION_NONE;
  h.options.max_dimension = 3;
  h.options.max_restarts = 200;
  ASSERT_EQ(h.solve(), DAE_KRYLOV_SUCCESS);
  EXPECT_GT(h.counters.restarts, 0);
  // Every cycle before the last runs its full dimension.
  EXPECT_GT(h.counters.linear_iterations, 3 * h.counters.restarts);
  EXPECT_LE(h.counters.linear_iterations, 3 * (h.counters.restarts + 1));
  EXPECT_EQ(h.counters.linear_iterations, h.counters.jv_evaluations);
  // The residual carried into each cycle comes from the rotations, not
  // from a fresh product: it must still be the true one.
  EXPECT_LE(h.tested_residual(), 1.01 * h.linear_tolerance());
  const std::vector<double> exact = model.dense_solution(h.cj, h.b);
  for (int32_t i = 0; i < model.n; ++i) EXPECT_NEAR(h.x[i], exact[i], 1e-8) << i;
}

TEST(GmresRestarts, TooFewIterationsIsARecoverableFailureWithABetterIterate) {
  LinearModel model = krylov_test::convection_diffusion(40, 0.6, 3u);
  Harness h(model);
  h.options.preconditioning = DAE_PRECONDITION_NONE;
  h.options.max_dimension = 3;
  h.options.max_restarts = 1;
  EXPECT_EQ(h.solve(), DAE_KRYLOV_NOT_CONVERGED);
  EXPECT_EQ(h.counters.linear_iterations, 6);
  EXPECT_EQ(h.counters.restarts, 1);
  EXPECT_EQ(h.counters.convergence_failures, 1);
  EXPECT_GT(h.residual_norm, h.linear_tolerance());
  // The iterate returned is GMRES's own: its residual is the one reported,
  // and smaller than that of x = 0.
  EXPECT_NEAR(h.tested_residual(), h.residual_norm, 1e-9 * h.residual_norm);
  EXPECT_LT(h.tested_residual(), weighted_rms(h.b, h.wt));
}

TEST(GmresStart, ARightHandSideThatPassesOnTheRightGivesThePreconditionedSolve) {
  LinearModel model = krylov_test::convection_diffusion(6, 0.2, 1u);
  Harness h(model);
  h.jacobi();
  h.options.preconditioning = DAE_PRECONDITION_RIGHT;
  for (double& v : h.b) v *= 1e-14;
  ASSERT_EQ(h.solve(), DAE_KRYLOV_SUCCESS);
  EXPECT_EQ(h.counters.linear_iterations, 0);
  for (int32_t i = 0; i < model.n; ++i) EXPECT_EQ(h.x[i], h.b[i] / h.pdata[i]);
  // And b = 0 gives x = 0 at once, on either side.
  for (int32_t side : {DAE_PRECONDITION_RIGHT, DAE_PRECONDITION_LEFT}) {
    h.options.preconditioning = side;
    for (double& v : h.b) v = 0.0;
    const int64_t before = h.counters.linear_iterations;
    ASSERT_EQ(h.solve(), DAE_KRYLOV_SUCCESS);
    EXPECT_EQ(h.counters.linear_iterations, before);
    for (double v : h.x) EXPECT_EQ(v, 0.0);
  }
}

// Jacobi scaled up a thousandfold: P^-1 J = 1e-3 D^-1 J, so that a small
// preconditioned residual says little about the error.
void inflated_jacobi_psetup(const double* t, const double* y, const double* yp,
                            const double* g, const double* cj, const double* wt, int32_t* ier,
                            void* pdata, double* reals, int32_t* ints) {
  krylov_test::jacobi_psetup(t, y, yp, g, cj, wt, ier, pdata, reals, ints);
  for (double& d : *static_cast<std::vector<double>*>(pdata)) d *= 1e3;
}

// Left, the preconditioned residual bounds the error only through
// ||(P^-1 J)^-1||: the test must measure it rather than take x = P^-1 b
// because P^-1 b is small.
TEST(GmresStart, ALeftPreconditionerThatShrinksTheResidualStillGivesTheSolution) {
  LinearModel model = krylov_test::convection_diffusion(6, 0.2, 1u);
  Harness h(model);
  h.jacobi();
  h.problem.psetup = inflated_jacobi_psetup;
  h.options.max_dimension = 6;
  // ||J^-1 b|| ~ 10 linear tolerances, ||P^-1 b|| ~ 1e-2 of one.
  for (double& v : h.b) v *= 40.0 * h.linear_tolerance();
  ASSERT_EQ(h.solve(), DAE_KRYLOV_SUCCESS);
  EXPECT_GE(h.counters.linear_iterations, 1);
  const std::vector<double> exact = model.dense_solution(h.cj, h.b);
  std::vector<double> error(model.n);
  for (int32_t i = 0; i < model.n; ++i) error[i] = h.x[i] - exact[i];
  EXPECT_LE(weighted_rms(error, h.wt), h.linear_tolerance());
}

// Callbacks that fail with the code held in user_ints[0].
void failing_psetup(const double*, const double*, const double*, const double*, const double*,
                    const double*, int32_t* ier, void*, double*, int32_t* ints) {
  *ier = ints[0];
}
void failing_psolve(const double*, const double*, const double*, const double*, const double*,
                    double*, const double*, const double*, int32_t* ier, void*, double*,
                    int32_t* ints) {
  *ier = ints[0];
}
// The residual fails (ires = user_ints[1]) except when y = 0 exactly.
void residual_failing_off_base(const double* t, const double* y, const double* yp, double* delta,
                               int32_t* ires, double* reals, int32_t* ints) {
  krylov_test::linear_residual(t, y, yp, delta, ires, reals, ints);
  for (int32_t i = 0; i < static_cast<int32_t>(reals[0]); ++i)
    if (y[i] != 0.0) *ires = ints[1];
}

struct FailureCase {
  std::string name;
  int32_t stage;  // 0 psetup, 1 psolve, 2 residual in J v
  int32_t code;
  int32_t expected;
};

class KrylovFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(KrylovFailures, AreReportedAsTheirKind) {
  const FailureCase& c = GetParam();
  LinearModel model = krylov_test::convection_diffusion(6, 0.2, 1u);
  Harness h(model);
  int32_t ints[2] = {0, 0};
  h.problem.user_ints = ints;
  h.problem.psetup = krylov_test::jacobi_psetup;
  h.problem.psolve = krylov_test::jacobi_psolve;
  if (c.stage == 0) h.problem.psetup = failing_psetup;
  if (c.stage == 1) h.problem.psolve = failing_psolve;
  if (c.stage == 2) h.problem.residual = residual_failing_off_base;
  if (c.stage == 0) {
    ints[0] = c.code;
    h.pdata.assign(6, 1.0);
  }
  if (c.stage == 1) ints[0] = c.code;
  if (c.stage == 2) ints[1] = c.code;
  EXPECT_EQ(h.solve(), c.expected);
  EXPECT_EQ(h.counters.convergence_failures, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KrylovFailures,
    ::testing::Values(
        FailureCase{"setup_recoverable", 0, 1, DAE_KRYLOV_PRECONDITIONER_RECOVERABLE},
        FailureCase{"setup_fatal", 0, -1, DAE_KRYLOV_PRECONDITIONER_FAILED},
        FailureCase{"solve_recoverable", 1, 3, DAE_KRYLOV_PRECONDITIONER_RECOVERABLE},
        FailureCase{"solve_fatal", 1, -5, DAE_KRYLOV_PRECONDITIONER_FAILED},
        FailureCase{"residual_recoverable", 2, -1, DAE_KRYLOV_RESIDUAL_RECOVERABLE},
        FailureCase{"residual_fatal", 2, -2, DAE_KRYLOV_RESIDUAL_FAILED}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST(KrylovInput, IllegalOptionsAndShortWorkspaceAreRefused) {
  LinearModel model = krylov_test::convection_diffusion(6, 0.2, 1u);
  Harness h(model);
  const int32_t n = 6;
  std::vector<double> work(static_cast<size_t>(dae_krylov_workspace_size(n, 5)));
  const int64_t short_length = static_cast<int64_t>(work.size()) - 1;
  const int64_t length = static_cast<int64_t>(work.size());
  dae_krylov_options o = dae_krylov_options_default();
  EXPECT_EQ(dae_krylov_solve(&h.problem, &o, &n, &h.t, h.y.data(), h.yp.data(), h.g.data(),
                             &h.cj, h.wt.data(), h.b.data(), h.x.data(), &h.newton_tolerance,
                             work.data(), &short_length, &h.counters, nullptr),
            DAE_KRYLOV_ILLEGAL_INPUT);
  dae_krylov_options bad[4] = {o, o, o, o};
  bad[0].max_dimension = 0;
  bad[1].tolerance_factor = 0.0;
  bad[2].preconditioning = 3;
  bad[3].size = 0;
  for (const dae_krylov_options& b : bad) {
    EXPECT_EQ(dae_krylov_solve(&h.problem, &b, &n, &h.t, h.y.data(), h.yp.data(), h.g.data(),
                               &h.cj, h.wt.data(), h.b.data(), h.x.data(), &h.newton_tolerance,
                               work.data(), &length, &h.counters, nullptr),
              DAE_KRYLOV_ILLEGAL_INPUT);
  }
  EXPECT_EQ(dae_krylov_workspace_size(0, 5), -1);
  EXPECT_EQ(dae_krylov_workspace_size(10, 0), -1);
  EXPECT_EQ(dae_krylov_workspace_size(10, 5), 11 * 10 + 6 * 9);
}

// J = I + eps R: each new Krylov vector is the last one plus a part of
// relative size eps, so one Gram-Schmidt pass cancels all but about eps of
// it (a nearly dependent, ill-conditioned Krylov basis).
LinearModel near_identity(int32_t n, double eps) {
  LinearModel model(n);
  std::mt19937 rng(11u);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int32_t c = 0; c < n; ++c)
    for (int32_t r = 0; r < n; ++r) model.k(r, c) = (r == c ? 1.0 : 0.0) + eps * u(rng);
  return model;
}

TEST(GmresReorthogonalisation, HeavyCancellationTriggersASecondPass) {
  const int32_t n = 16;
  for (double ratio : {0.0, 1e-3, 1.0}) {
    LinearModel model = near_identity(n, 1e-5);
    Harness h(model);
    h.cj = 0.0;
    h.problem.jtimes = krylov_test::linear_jtimes;
    h.options.preconditioning = DAE_PRECONDITION_NONE;
    h.options.max_dimension = n;
    h.options.max_restarts = 0;
    h.options.reorthogonalise_ratio = ratio;
    h.newton_tolerance = 1e-13 / h.options.tolerance_factor;
    ASSERT_EQ(h.solve(), DAE_KRYLOV_SUCCESS) << ratio;
    if (ratio == 0.0) {
      EXPECT_EQ(h.counters.reorthogonalisations, 0);
    }
    // The first step cancels to about eps (< 1e-3) and is always
    // reorthogonalised under the default ratio.
    if (ratio == 1e-3) {
      EXPECT_GE(h.counters.reorthogonalisations, 1);
    }
    if (ratio == 1.0) {
      EXPECT_EQ(h.counters.reorthogonalisations, h.counters.linear_iterations);
    }
    const std::vector<double> exact = model.dense_solution(0.0, h.b);
    for (int32_t i = 0; i < n; ++i) EXPECT_NEAR(h.x[i], exact[i], 1e-12) << ratio << " " << i;
  }
}

}  // namespace
