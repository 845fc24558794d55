// The Krylov route of dae::Integrator (Options::krylov): the corrector's
// linear systems J x = G, J = dG/dy + cj dG/dy', solved by restarted GMRES
// with J v by residual differences (or the caller's jtimes) and a
// preconditioner P ~ J: the caller's psetup/psolve, or a built-in one.  No
// iteration matrix is formed or stored; the memory is O(NEQ x
// max_dimension).  dae/krylov.h is the C interface underneath;
// docs/large-systems.md says when the route pays.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace dae {

class MatrixView;
enum class ResidualStatus : std::int32_t;

// What psetup, psolve and jtimes return.
enum class PreconditionerStatus : std::int32_t {
  ok = 0,
  // The step is retried smaller, with a fresh set-up.
  recoverable = 1,
  // The integration ends: Status::preconditioner_failed.
  fail = -1,
};

// Prepares P ~ J at (t, y, yprime) and cj; residual = G(t, y, yprime),
// weights the error weights.
using PsetupFunction = std::function<PreconditionerStatus(
    double t, std::span<const double> y, std::span<const double> yprime,
    std::span<const double> residual, double cj, std::span<const double> weights)>;
// z = P^-1 r with the preconditioner last set up.
using PsolveFunction = std::function<PreconditionerStatus(
    double t, std::span<const double> y, std::span<const double> yprime,
    std::span<const double> residual, std::span<const double> r, std::span<double> z, double cj,
    std::span<const double> weights)>;
// jv = J v at (t, y, yprime) and cj.
using JtimesFunction = std::function<PreconditionerStatus(
    double t, std::span<const double> y, std::span<const double> yprime,
    std::span<const double> residual, std::span<const double> v, std::span<double> jv,
    double cj, std::span<const double> weights)>;

enum class Preconditioning : std::int32_t {
  none = 0,
  left = 1,   // GMRES on P^-1 J x = P^-1 b (the default)
  right = 2,  // GMRES on J P^-1 u = b, x = P^-1 u
};

// Built-in: the diagonal blocks of J, `block` rows and columns each (the
// last may be shorter), by differences of the problem's residual, each
// factored densely.
struct BlockDiagonalPreconditioner {
  std::int32_t block = 1;
};

// Built-in: a banded approximation of J with the given bandwidths, filled
// by `jacobian` (a banded MatrixView at jac_coef = cj, zeroed before) or,
// when that is empty, by differences of `approximate_residual` (for
// instance only the stiff local terms of G; empty: the problem's residual).
struct BandedPreconditioner {
  std::int32_t lower = 0;
  std::int32_t upper = 0;
  std::function<void(double t, std::span<const double> y, std::span<const double> yprime,
                     double jac_coef, MatrixView pd)>
      jacobian = {};
  std::function<ResidualStatus(double t, std::span<const double> y,
                               std::span<const double> yprime, std::span<double> delta)>
      approximate_residual = {};
};

struct Krylov {
  // Largest Krylov dimension of one GMRES cycle, and restarts after the
  // first: at most (max_restarts + 1) max_dimension iterations per solve.
  std::int32_t max_dimension = 5;
  std::int32_t max_restarts = 5;
  // With no preconditioner given, nothing is preconditioned.
  Preconditioning preconditioning = Preconditioning::left;
  // A linear solve is done when its error, as the preconditioned residual
  // bounds it, is at most tolerance_factor times the corrector's
  // convergence threshold, in the weighted norm.
  double tolerance_factor = 0.05;
  // A second Gram-Schmidt pass when one has shrunk the new vector below
  // this ratio of its norm (0 never, 1 always).
  double reorthogonalise_ratio = 1e-3;
  // J v by differences moves y by a change of this weighted size.
  double increment_factor = 1.0;
  // Empty: J v by residual differences.
  JtimesFunction jtimes = {};
  // At most one preconditioner: psolve (with an optional psetup), or one
  // of the built-in ones.
  PsetupFunction psetup = {};
  PsolveFunction psolve = {};
  std::optional<BlockDiagonalPreconditioner> block_diagonal = std::nullopt;
  std::optional<BandedPreconditioner> banded = std::nullopt;
};

// What the Krylov route has done (Statistics::krylov).
struct KrylovStatistics {
  std::int64_t linear_iterations = 0;      // GMRES iterations, over all cycles
  std::int64_t jv_evaluations = 0;         // products J v
  std::int64_t jv_residuals = 0;           // residual evaluations for them
  std::int64_t preconditioner_setups = 0;
  std::int64_t preconditioner_solves = 0;
  std::int64_t linear_convergence_failures = 0;  // solves that did not converge
  std::int64_t restarts = 0;
};

}  // namespace dae
