// The Krylov route of dae_integrate_ext: a reaction-diffusion problem
// solved by GMRES (with and without the built-in preconditioners) agrees
// with the dense route to the tolerance; a preconditioner that fails asks
// for smaller steps; an unrecoverable failure ends the integration; a
// solver of the wrong size is refused.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "dae/dae.h"
#include "dae/krylov.h"

namespace {

// Integrates one stiff test problem to t = 1 by several linear-algebra routes and compares the
// outcomes. KrylovSetup builds a solver together with the memory and preconditioner it points
// into, integrate() runs the problem once with that solver (or with the dense route when given
// null) and returns an Outcome, and the tests then read the status, the step counts and the
// solver's own counters. A KrylovSetup has to stay alive and in place for the whole run, because
// the solver calls back through addresses inside it.
constexpr int32_t kN = 40;

// y_i' = (y_{i-1} - 2 y_i + y_{i+1}) / dx^2 - y_i^2 + sin(t), y = 0 at the
// ends: G = y' - that.
void reaction_diffusion(const double* t, const double* y, const double* yp, double* g, int32_t*,
                        double*, int32_t*) {
  // The kN unknowns are interior points, so there are kN + 1 intervals: 1 / dx^2 = 41^2 = 1681,
  // which makes the diffusion term stiff.
  const double dx = 1.0 / (kN + 1);
  for (int32_t i = 0; i < kN; ++i) {
    const double left = i > 0 ? y[i - 1] : 0.0;
    const double right = i + 1 < kN ? y[i + 1] : 0.0;
    g[i] = yp[i] - (left - 2.0 * y[i] + right) / (dx * dx) + y[i] * y[i] - std::sin(*t);
  }
}

// Holds copies of what the tests inspect, since the arrays inside integrate() are gone once it
// returns.
struct Outcome {
  std::vector<double> y;
  int32_t idid = 0;
  std::vector<int32_t> iwork;
};

// To t = 1 at rtol = atol = tol from consistent initial values.
Outcome integrate(dae_krylov_solver* krylov, double tol) {
  std::vector<int32_t> info(20, 0);
  double t = 0.0;
  const double tout = 1.0;
  std::vector<double> y(kN), yp(kN, 0.0);
  for (int32_t i = 0; i < kN; ++i) {
    const double x = (i + 1.0) / (kN + 1);
    // The starting profile vanishes at x = 0 and x = 1, matching the zero ends in the residual.
    y[i] = std::sin(3.14159265358979 * x);
  }
  // y' from the residual at y' = 0.
  {
    std::vector<double> g(kN);
    int32_t ires = 0;
    reaction_diffusion(&t, y.data(), yp.data(), g.data(), &ires, nullptr, nullptr);
    // y' enters G with coefficient one, so G at y' = 0 is minus the wanted derivative, and
    // negating it makes G(t, y, y') = 0 at the start.
    for (int32_t i = 0; i < kN; ++i) yp[i] = -g[i];
  }
  double rtol = tol, atol = tol;
  // The two routes need different real workspace: the Krylov route stores no n x n matrix here, so
  // it is sized by the sparse formula.
  const int64_t lrw = krylov != nullptr ? dae_required_lrw_sparse(kN, 5)
                                        : dae_required_lrw(kN, 5, 0, 0, 0, 0);
  std::vector<double> rwork(static_cast<size_t>(lrw), 0.0);
  std::vector<int32_t> iwork(static_cast<size_t>(dae_required_liw(kN)), 0);
  const int32_t neq = kN, lrw32 = static_cast<int32_t>(lrw),
                liw = static_cast<int32_t>(iwork.size());
  dae_extensions ext = dae_extensions_default();
  // A null pointer leaves the dense route in charge; the reference runs depend on this.
  ext.krylov_solver = krylov;
  // The integrator is called once and never resumed, so the limit has to cover even the 1e-11
  // reference run; stopping at a step limit would return before t = 1.
  ext.max_steps_per_call = 100000;
  Outcome run;
  dae_integrate_ext(reaction_diffusion, &neq, &t, y.data(), yp.data(), &tout, info.data(), &rtol,
                    &atol, &run.idid, rwork.data(), &lrw32, iwork.data(), &liw, nullptr, nullptr,
                    nullptr, &ext);
  run.y = y;
  run.iwork = iwork;
  return run;
}

// A Krylov solver with its workspace and preconditioner storage.
struct KrylovSetup {
  std::vector<double> work, storage;
  std::vector<int32_t> pivots;
  dae_block_diagonal_preconditioner block{};
  dae_banded_preconditioner band{};
  dae_krylov_solver solver{};

  KrylovSetup(const std::string& preconditioner, int32_t maxl, dae_psetup_fn psetup = nullptr,
              dae_psolve_fn psolve = nullptr) {
    dae_krylov_options o = dae_krylov_options_default();
    o.max_dimension = maxl;
    dae_krylov_problem p{};
    // Sized for every kind, since the "custom" case is given its band factorisation by the test
    // afterwards and uses these pivots too.
    pivots.resize(kN);
    // Any other name, such as "none", matches no branch and leaves the callbacks null.
    if (preconditioner == "block") {
      // Blocks of 4 split the 40 unknowns into 10 blocks; the coupling between neighbouring blocks
      // is left for GMRES.
      storage.resize(static_cast<size_t>(dae_block_diagonal_storage(kN, 4)));
      dae_block_diagonal_init(&block, kN, 4, reaction_diffusion, storage.data(), pivots.data());
      p.psetup = dae_block_diagonal_psetup;
      p.psolve = dae_block_diagonal_psolve;
      p.preconditioner_data = &block;
    } else if (preconditioner == "band") {
      // Half-bandwidths of 1 and 1 cover the whole tridiagonal Jacobian of this residual.
      storage.resize(static_cast<size_t>(dae_banded_storage(kN, 1, 1)));
      dae_banded_init(&band, kN, 1, 1, nullptr, reaction_diffusion, storage.data(),
                      pivots.data());
      p.psetup = dae_banded_psetup;
      p.psolve = dae_banded_psolve;
      p.preconditioner_data = &band;
    } else if (preconditioner == "custom") {
      p.psetup = psetup;
      p.psolve = psolve;
      // The custom callbacks cast this pointer back to KrylovSetup, so a copied or moved object
      // would leave them working on the old one.
      p.preconditioner_data = this;
    }
    work.resize(static_cast<size_t>(dae_krylov_solver_workspace_size(kN, maxl)));
    // EXPECT rather than ASSERT, because googletest's fatal assertions cannot be used in a
    // constructor.
    EXPECT_EQ(dae_krylov_solver_init(&solver, &p, &o, kN, work.data(),
                                     static_cast<int64_t>(work.size())),
              DAE_KRYLOV_SUCCESS);
  }
};

double max_difference(const std::vector<double>& a, const std::vector<double>& b) {
  double m = 0.0;
  for (size_t i = 0; i < a.size(); ++i) m = std::max(m, std::fabs(a[i] - b[i]));
  return m;
}

TEST(KrylovIntegrate, AgreesWithTheDenseRouteToTheTolerance) {
  const double tol = 1e-6;
  // Five orders tighter than tol, so a difference from this run is practically the other run's own
  // error.
  const Outcome reference = integrate(nullptr, 1e-11);
  const Outcome dense = integrate(nullptr, tol);
  ASSERT_EQ(reference.idid, DAE_IDID_TOUT_REACHED);
  ASSERT_EQ(dense.idid, DAE_IDID_TOUT_REACHED);
  const double dense_error = max_difference(dense.y, reference.y);
  for (const std::string preconditioner : {"none", "block", "band"}) {
    // Without a preconditioner the Laplacian needs a large Krylov space.
    KrylovSetup k(preconditioner, preconditioner == "none" ? 40 : 5);
    const Outcome run = integrate(&k.solver, tol);
    ASSERT_EQ(run.idid, DAE_IDID_TOUT_REACHED) << preconditioner;
    const double error = max_difference(run.y, reference.y);
    // Of the dense route's order: both are held to the same local
    // tolerance, by different paths.
    EXPECT_LE(error, std::max(4.0 * dense_error, 2.0 * tol)) << preconditioner << " " << error << " " << dense_error;
    // The DAE_IWORK_ constants count from 1, hence the - 1 here and below.
    EXPECT_EQ(run.iwork[DAE_IWORK_MATRIX_TYPE - 1], DAE_MATRIX_KRYLOV);
    const dae_krylov_counters& c = k.solver.counters;
    EXPECT_GT(c.linear_iterations, 0);
    EXPECT_EQ(c.jv_evaluations, c.linear_iterations);
    if (preconditioner != "none") {
      // One set-up where the direct route would form a matrix.
      EXPECT_EQ(c.preconditioner_setups, run.iwork[DAE_IWORK_JACOBIAN_COUNT - 1]);
      EXPECT_GT(c.preconditioner_solves, c.linear_iterations);
    }
  }
}

// The band preconditioner, failing recoverably for large steps (cj < 200).
void picky_psetup(const double* t, const double* y, const double* yp, const double* g,
                  const double* cj, const double* wt, int32_t* ier, void* pdata, double* reals,
                  int32_t* ints) {
  auto* k = static_cast<KrylovSetup*>(pdata);
  // The test is on cj = alpha / h, so a long step gives a small cj and is turned down before
  // anything is factored.
  if (*cj < 200.0) {
    *ier = 1;
    return;
  }
  // The built-in routine expects its own structure as data, so the band member is passed on
  // instead of pdata.
  dae_banded_psetup(t, y, yp, g, cj, wt, ier, &k->band, reals, ints);
}
void picky_psolve(const double* t, const double* y, const double* yp, const double* g,
                  const double* r, double* z, const double* cj, const double* wt, int32_t* ier,
                  void* pdata, double* reals, int32_t* ints) {
  auto* k = static_cast<KrylovSetup*>(pdata);
  dae_banded_psolve(t, y, yp, g, r, z, cj, wt, ier, &k->band, reals, ints);
}
void fatal_psetup(const double*, const double*, const double*, const double*, const double*,
                  const double*, int32_t* ier, void*, double*, int32_t*) {
  *ier = -1;
}

TEST(KrylovIntegrate, AFailingPreconditionerAsksForSmallerSteps) {
  KrylovSetup k("custom", 5, picky_psetup, picky_psolve);
  // The "custom" branch neither sizes the storage nor sets up the band, so both must happen before
  // integrate(); the resize comes first because init receives the storage's address.
  k.storage.resize(static_cast<size_t>(dae_banded_storage(kN, 1, 1)));
  dae_banded_init(&k.band, kN, 1, 1, nullptr, reaction_diffusion, k.storage.data(),
                  k.pivots.data());
  const Outcome free_run = [] {
    KrylovSetup plain("band", 5);
    return integrate(&plain.solver, 1e-4);
  }();
  const Outcome run = integrate(&k.solver, 1e-4);
  ASSERT_EQ(run.idid, DAE_IDID_TOUT_REACHED);
  // Steps of at most about 1 / 200 (cj = alpha / h): more steps than the
  // unhindered run, which grows its steps beyond that.
  EXPECT_GT(run.iwork[DAE_IWORK_STEP_COUNT - 1], free_run.iwork[DAE_IWORK_STEP_COUNT - 1]);
  // With cj at 200 or more over an interval of length 1, alpha = 1 would mean about 200 steps and
  // alpha = 2 about 100.
  EXPECT_GE(run.iwork[DAE_IWORK_STEP_COUNT - 1], 100);
  EXPECT_EQ(k.solver.last_result, DAE_KRYLOV_SUCCESS);
}

TEST(KrylovIntegrate, AnUnrecoverablePreconditionerFailureEndsTheIntegration) {
  KrylovSetup k("custom", 5, fatal_psetup, picky_psolve);
  const Outcome run = integrate(&k.solver, 1e-4);
  // The status is the one named for ires = -2, so last_result is what identifies the
  // preconditioner as the cause.
  EXPECT_EQ(run.idid, DAE_IDID_IRES_MINUS_TWO);
  EXPECT_EQ(k.solver.last_result, DAE_KRYLOV_PRECONDITIONER_FAILED);
}

TEST(KrylovIntegrate, ASolverOfAnotherSizeIsRefused) {
  // The solver is valid for 41 unknowns, so the refusal below comes from the mismatch with the
  // problem's 40.
  std::vector<double> work(static_cast<size_t>(dae_krylov_solver_workspace_size(kN + 1, 5)));
  dae_krylov_solver solver{};
  ASSERT_EQ(dae_krylov_solver_init(&solver, nullptr, nullptr, kN + 1, work.data(),
                                   static_cast<int64_t>(work.size())),
            DAE_KRYLOV_SUCCESS);
  const Outcome run = integrate(&solver, 1e-4);
  EXPECT_EQ(run.idid, DAE_IDID_ILLEGAL_INPUT);
  // Here the size fits but the stated length does not: 10 doubles cannot hold even one vector of
  // 40.
  EXPECT_EQ(dae_krylov_solver_init(&solver, nullptr, nullptr, kN, work.data(), 10),
            DAE_KRYLOV_ILLEGAL_INPUT);
}

}  // namespace
