// The built-in preconditioners: block-diagonal by differences and banded
// (from a Jacobian or by differences) invert J exactly when J has their
// structure, report a singular factor, and drive GMRES.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "dae/krylov.h"
#include "krylov_models.h"

namespace {

using krylov_test::LinearModel;

// A linear model with K nonzero only where keep(i, j), M = diag(m).
template <typename Keep>
LinearModel structured(int32_t n, Keep keep, unsigned seed) {
  // K, M and f start at zero, so entries that keep rejects stay exactly zero.
  LinearModel model(n);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  // Random numbers are drawn only for kept entries, column by column, so the matrix depends on the
  // seed, the pattern and this loop order.
  for (int32_t c = 0; c < n; ++c)
    for (int32_t r = 0; r < n; ++r)
      if (keep(r, c)) model.k(r, c) = (r == c ? 4.0 : 0.0) + u(rng);
  for (int32_t i = 0; i < n; ++i) {
    // The entries of M differ from row to row, so a preconditioner that took cj M for a multiple
    // of the identity would show an error.
    model.m(i, i) = 1.0 + 0.1 * i;
    model.f(i) = 0.5;
  }
  return model;
}

// ||P^-1 J r - r|| / ||r|| for the preconditioner set up at y = y' = 0.
double inverse_error(LinearModel& model, double cj, dae_psetup_fn psetup, dae_psolve_fn psolve,
                     void* pdata, int32_t* ier_setup) {
  const int32_t n = model.n;
  std::vector<double> y(n, 0.0), yp(n, 0.0), g(n), wt(n, 1e-3), r(n), z(n);
  const double t = 0.0;
  int32_t ires = 0;
  // g has to be the residual at the same y and y' that psetup receives, because the difference
  // preconditioners subtract it from perturbed residuals.
  krylov_test::linear_residual(&t, y.data(), yp.data(), g.data(), &ires, model.reals(), nullptr);
  *ier_setup = 0;
  psetup(&t, y.data(), yp.data(), g.data(), &cj, wt.data(), ier_setup, pdata, model.reals(),
         nullptr);
  // Without a factor there is nothing to solve with; -1 cannot be mistaken for an error, which is
  // never negative, and callers look at ier_setup.
  if (*ier_setup != 0) return -1.0;
  for (int32_t i = 0; i < n; ++i) r[i] = std::cos(0.9 * i) + 1.5;
  // J r is formed from the exact matrices, so applying the preconditioner to it should give back r
  // itself.
  const std::vector<double> jr = model.multiply(cj, r);
  int32_t ier = 0;
  psolve(&t, y.data(), yp.data(), g.data(), jr.data(), z.data(), &cj, wt.data(), &ier, pdata,
         model.reals(), nullptr);
  EXPECT_EQ(ier, 0);
  double e = 0.0, s = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    e = std::max(e, std::fabs(z[i] - r[i]));
    s = std::max(s, std::fabs(r[i]));
  }
  // The divisor cannot be zero, since r[0] = cos(0) + 1.5 = 2.5.
  return e / s;
}

TEST(BlockDiagonalPreconditioner, InvertsABlockDiagonalJacobian) {
  // 11 = 3 + 3 + 3 + 2: the last block is shorter.
  for (int32_t block : {1, 3, 4, 11}) {
    // Size 1 reduces the preconditioner to the diagonal and size 11 makes it one full matrix,
    // while 4 splits as 4 + 4 + 3.
    const int32_t n = 11;
    // Integer division gives the block number: for size 3, rows 3 to 5 are all in block 1, and
    // rows 9 and 10 share block 3.
    LinearModel model = structured(n, [&](int32_t r, int32_t c) { return r / block == c / block; },
                                   5u);
    std::vector<double> storage(static_cast<size_t>(dae_block_diagonal_storage(n, block)));
    std::vector<int32_t> pivots(n);
    dae_block_diagonal_preconditioner pc{};
    ASSERT_EQ(dae_block_diagonal_init(&pc, n, block, krylov_test::linear_residual,
                                      storage.data(), pivots.data()),
              DAE_KRYLOV_SUCCESS);
    int32_t ier = 0;
    const double e = inverse_error(model, 3.0, dae_block_diagonal_psetup,
                                   dae_block_diagonal_psolve, &pc, &ier);
    ASSERT_EQ(ier, 0) << block;
    // Differences of a linear residual: exact up to rounding over the
    // increment.
    EXPECT_LE(e, 1e-6) << block;
  }
}

TEST(BlockDiagonalPreconditioner, ASingularBlockFailsRecoverablyAndIsNamed) {
  const int32_t n = 9;
  LinearModel model = structured(n, [](int32_t r, int32_t c) { return r / 3 == c / 3; }, 2u);
  // Block 2 (rows 4 to 6 from 1): K zero there and M zero: J's block is 0.
  for (int32_t r = 3; r < 6; ++r) {
    for (int32_t c = 3; c < 6; ++c) model.k(r, c) = 0.0;
    // K alone is not enough: J = K + 3 M, so M's diagonal would otherwise keep the block regular.
    model.m(r, r) = 0.0;
  }
  std::vector<double> storage(static_cast<size_t>(dae_block_diagonal_storage(n, 3)));
  std::vector<int32_t> pivots(n);
  dae_block_diagonal_preconditioner pc{};
  ASSERT_EQ(dae_block_diagonal_init(&pc, n, 3, krylov_test::linear_residual, storage.data(),
                                    pivots.data()),
            DAE_KRYLOV_SUCCESS);
  int32_t ier = 0;
  // The returned error is ignored, because the set-up is meant to fail and only ier and pc matter.
  inverse_error(model, 3.0, dae_block_diagonal_psetup, dae_block_diagonal_psolve, &pc, &ier);
  EXPECT_EQ(ier, 1);
  // Blocks are counted from 1, so rows 3 to 5 from 0 give 3 / 3 + 1 = 2.
  EXPECT_EQ(pc.singular_block, 2);
  // Through the solver: a recoverable preconditioner failure.
  std::vector<double> y(n, 0.0), yp(n, 0.0), g(n, 0.0), wt(n, 1.0);
  dae_krylov_problem problem{krylov_test::linear_residual, nullptr, dae_block_diagonal_psetup,
                             dae_block_diagonal_psolve, &pc, model.reals(), nullptr};
  dae_krylov_counters counters{};
  const double t = 0.0, cj = 3.0;
  EXPECT_EQ(dae_krylov_setup(&problem, &n, &t, y.data(), yp.data(), g.data(), &cj, wt.data(),
                             &counters),
            DAE_KRYLOV_PRECONDITIONER_RECOVERABLE);
  // An attempted set-up counts even when it fails.
  EXPECT_EQ(counters.preconditioner_setups, 1);
}

// The banded part of K + cj M in the layout of dae_jacobian_fn, from the
// model (ML = 2, MU = 1).
void banded_jacobian(const double*, const double*, const double*, double* band,
                     const double* cj, double* reals, int32_t*) {
  const auto n = static_cast<int32_t>(reals[0]);
  const double* kk = reals + 1;
  const double* mm = kk + static_cast<size_t>(n) * n;
  // This gives 6 rows per column: 4 for the band itself and ml = 2 more on top, kept for the
  // fill-in that row interchanges create.
  const int32_t ml = 2, mu = 1, rows = 2 * ml + mu + 1;
  // The diagonal lands in row ml + mu = 3 from 0, the entry above it in row 2 and the lowest
  // subdiagonal in row 5, so rows 0 and 1 are not written here.
  for (int32_t c = 0; c < n; ++c)
    for (int32_t r = std::max(0, c - mu); r <= std::min(n - 1, c + ml); ++r)
      band[static_cast<size_t>(c) * rows + (r - c + ml + mu)] =
          kk[static_cast<size_t>(c) * n + r] + *cj * mm[static_cast<size_t>(c) * n + r];
}

TEST(BandedPreconditioner, InvertsABandedJacobianFromEitherSource) {
  const int32_t n = 13, ml = 2, mu = 1;
  // The pattern matches ml = 2 and mu = 1 exactly; an entry outside it would be missing from the
  // factor and spoil the inverse.
  LinearModel model = structured(n, [](int32_t r, int32_t c) { return r - c <= 2 && c - r <= 1; },
                                 9u);
  for (bool by_jacobian : {true, false}) {
    std::vector<double> storage(static_cast<size_t>(dae_banded_storage(n, ml, mu)));
    std::vector<int32_t> pivots(n);
    dae_banded_preconditioner pc{};
    // Exactly one source is given in each pass, either the Jacobian or the residual to difference.
    ASSERT_EQ(dae_banded_init(&pc, n, ml, mu, by_jacobian ? banded_jacobian : nullptr,
                              by_jacobian ? nullptr : krylov_test::linear_residual,
                              storage.data(), pivots.data()),
              DAE_KRYLOV_SUCCESS);
    int32_t ier = 0;
    const double e = inverse_error(model, 2.0, dae_banded_psetup, dae_banded_psolve, &pc, &ier);
    ASSERT_EQ(ier, 0);
    // The supplied Jacobian is exact up to rounding, whereas differences divide the rounding error
    // by a small increment and so lose digits.
    EXPECT_LE(e, by_jacobian ? 1e-13 : 1e-6) << by_jacobian;
  }
}

TEST(BandedPreconditioner, ASingularBandFailsRecoverably) {
  const int32_t n = 6;
  LinearModel model(n);  // K = M = 0: J = 0
  std::vector<double> storage(static_cast<size_t>(dae_banded_storage(n, 1, 1)));
  std::vector<int32_t> pivots(n);
  dae_banded_preconditioner pc{};
  ASSERT_EQ(dae_banded_init(&pc, n, 1, 1, nullptr, krylov_test::linear_residual, storage.data(),
                            pivots.data()),
            DAE_KRYLOV_SUCCESS);
  int32_t ier = 0;
  inverse_error(model, 2.0, dae_banded_psetup, dae_banded_psolve, &pc, &ier);
  EXPECT_EQ(ier, 1);
  // Columns are counted from 1, so a positive value means that one was named.
  EXPECT_GT(pc.singular_column, 0);
  // A lower half-bandwidth of 6 is too large for order 6, where the farthest subdiagonal is 5.
  EXPECT_EQ(dae_banded_init(&pc, n, 6, 1, nullptr, krylov_test::linear_residual, storage.data(),
                            pivots.data()),
            DAE_KRYLOV_ILLEGAL_INPUT);
  // With neither a Jacobian nor a residual there is nothing to build the band from.
  EXPECT_EQ(dae_banded_init(&pc, n, 1, 1, nullptr, nullptr, storage.data(), pivots.data()),
            DAE_KRYLOV_ILLEGAL_INPUT);
}

TEST(BlockDiagonalPreconditioner, CutsTheIterationsOfABlockDominatedSystem) {
  // Strong 4 x 4 blocks with a weak coupling between them: the
  // block-diagonal preconditioner leaves GMRES only the coupling to do.
  const int32_t n = 48;
  // Besides the blocks, entries at distance 4 are kept, which tie each unknown to the same
  // position in the neighbouring blocks.
  LinearModel model =
      structured(n, [](int32_t r, int32_t c) { return r / 4 == c / 4 || std::abs(r - c) == 4; },
                 4u);
  for (int32_t c = 0; c < n; ++c)
    for (int32_t r = 0; r < n; ++r)
      if (r / 4 != c / 4) model.k(r, c) *= 0.05;
  // Filled in loop order: [0] without the preconditioner, [1] with it.
  std::vector<int64_t> iterations;
  for (bool precondition : {false, true}) {
    std::vector<double> storage(static_cast<size_t>(dae_block_diagonal_storage(n, 4)));
    std::vector<int32_t> pivots(n);
    dae_block_diagonal_preconditioner pc{};
    ASSERT_EQ(dae_block_diagonal_init(&pc, n, 4, krylov_test::linear_residual, storage.data(),
                                      pivots.data()),
              DAE_KRYLOV_SUCCESS);
    // Both passes initialise pc, but the null callbacks in the first keep it out of the solve.
    dae_krylov_problem problem{krylov_test::linear_residual, nullptr,
                               precondition ? dae_block_diagonal_psetup : nullptr,
                               precondition ? dae_block_diagonal_psolve : nullptr, &pc,
                               model.reals(), nullptr};
    std::vector<double> y(n, 0.0), yp(n, 0.0), g(n), wt(n, 1.0), b(n), x(n);
    const double t = 0.0, cj = 1.0, tol = 1e-8;
    int32_t ires = 0;
    krylov_test::linear_residual(&t, y.data(), yp.data(), g.data(), &ires, model.reals(),
                                 nullptr);
    for (int32_t i = 0; i < n; ++i) b[i] = 1.0 + std::sin(0.4 * i);
    dae_krylov_options o = dae_krylov_options_default();
    // Ten directions are far fewer than the 48 unknowns, so restarts are allowed for the run
    // without a preconditioner; the workspace below must be sized for the same 10.
    o.max_dimension = 10;
    o.max_restarts = 20;
    std::vector<double> work(static_cast<size_t>(dae_krylov_workspace_size(n, 10)));
    const int64_t length = static_cast<int64_t>(work.size());
    dae_krylov_counters counters{};
    // The set-up has to come before the solve, because psolve uses the factors it leaves in pc.
    ASSERT_EQ(dae_krylov_setup(&problem, &n, &t, y.data(), yp.data(), g.data(), &cj, wt.data(),
                               &counters),
              DAE_KRYLOV_SUCCESS);
    ASSERT_EQ(dae_krylov_solve(&problem, &o, &n, &t, y.data(), yp.data(), g.data(), &cj,
                               wt.data(), b.data(), x.data(), &tol, work.data(), &length,
                               &counters, nullptr),
              DAE_KRYLOV_SUCCESS);
    const std::vector<double> exact = model.dense_solution(cj, b);
    // The bound is looser than tol because tol applies to a norm and not to single components: an
    // RMS of 1e-8 over 48 values still allows one of about 6.9e-8.
    for (int32_t i = 0; i < n; ++i) EXPECT_NEAR(x[i], exact[i], 1e-7) << precondition << i;
    iterations.push_back(counters.linear_iterations);
  }
  // The count must fall to less than half: 9 against 20 would pass, 10 against 20 would not.
  EXPECT_LT(2 * iterations[1], iterations[0]);
}

}  // namespace
