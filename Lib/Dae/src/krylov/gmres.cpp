// Restarted GMRES with modified Gram-Schmidt and Givens rotations.
//
// The system is solved in the scaled variables of D = diag(1 / weights):
// GMRES runs on  Abar xbar = bbar  with
//   left:  Abar = D P^-1 A D^-1,  bbar = D P^-1 b,  x = D^-1 xbar
//   right: Abar = D A P^-1 D^-1,  bbar = D b,       x = P^-1 D^-1 xbar
//   none:  Abar = D A D^-1,       bbar = D b,       x = D^-1 xbar
// so that the 2-norm of the scaled residual is the weighted norm the
// caller's tolerance is stated in (times sqrt(n)), whatever the units of the
// components.  xbar accumulates in x over the cycles and is turned into x
// once, at the end.

#include "krylov/gmres.h"

#include <algorithm>
#include <cmath>

namespace dae::krylov {

namespace {

double dot(int32_t n, const double* a, const double* b) {
  double s = 0.0;
  for (int32_t i = 0; i < n; ++i) s += a[i] * b[i];
  return s;
}

// The 2-norm, scaled by the largest magnitude so that the squares neither
// overflow nor underflow.
double norm2(int32_t n, const double* a) {
  double m = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    const double v = std::fabs(a[i]);
    if (v > m || std::isnan(v)) m = v;
  }
  if (m == 0.0 || !std::isfinite(m)) return m;
  double s = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    const double v = a[i] / m;
    s += v * v;
  }
  return std::sqrt(s) * m;
}

void axpy(int32_t n, double alpha, const double* a, double* b) {
  for (int32_t i = 0; i < n; ++i) b[i] += alpha * a[i];
}

GmresStatus failure(int code, bool preconditioner) {
  if (preconditioner) {
    return code > 0 ? GmresStatus::precondition_failed : GmresStatus::precondition_stopped;
  }
  return code > 0 ? GmresStatus::apply_failed : GmresStatus::apply_stopped;
}

// Everything one solve uses, carved out of the caller's workspace.
struct Work {
  int32_t n;
  int32_t maxl;
  double* basis;   // maxl + 1 vectors of n
  double* t1;
  double* t2;
  double* hess;    // (maxl + 1) x maxl, column-major
  double* cosines;
  double* sines;
  double* g;       // maxl + 1
  double* coef;    // maxl
  double* v(int32_t k) const { return basis + static_cast<int64_t>(k) * n; }
  double& h(int32_t i, int32_t j) const { return hess[static_cast<int64_t>(j) * (maxl + 1) + i]; }
};

class Solver {
 public:
  Solver(int32_t n, const LinearOperator& op, const GmresSettings& settings,
         const double* weights, double* workspace)
      : op_(op), settings_(settings), weights_(weights) {
    const int64_t nl = n;
    const int32_t maxl = settings.max_dimension;
    w_.n = n;
    w_.maxl = maxl;
    w_.basis = workspace;
    w_.t1 = w_.basis + (maxl + 1) * nl;
    w_.t2 = w_.t1 + nl;
    w_.hess = w_.t2 + nl;
    w_.cosines = w_.hess + static_cast<int64_t>(maxl + 1) * maxl;
    w_.sines = w_.cosines + maxl;
    w_.g = w_.sines + maxl;
    w_.coef = w_.g + maxl + 1;
  }

  GmresReport run(const double* b, double* x, double tolerance);

 private:
  bool preconditioned() const {
    return settings_.side != Side::none && op_.precondition != nullptr;
  }
  int apply(const double* in, double* out) {
    ++report_.applications;
    return op_.apply(op_.context, in, out);
  }
  int precondition(const double* in, double* out) {
    ++report_.preconditionings;
    return op_.precondition(op_.context, in, out);
  }
  // out = Abar in; out is a basis vector, in another.
  int apply_scaled(const double* in, double* out);
  // The modified Gram-Schmidt pass over v(0) .. v(j) of the vector w,
  // adding the coefficients to column j of H; returns the norm after.
  double orthogonalise(double* w, int32_t j);
  // Column j of H after the earlier rotations; the new rotation; g.
  void rotate(int32_t j);
  // An estimate of the smallest singular value of the triangle R of the
  // first k columns of H (the rotated Hessenberg matrix), from above.
  double smallest_singular_value(int32_t k);
  // Adds V y, y the solution of the triangular system of size k, to x.
  bool update(int32_t k, double* x);
  // The scaled residual V_{k+1} Q^T (g(k) e_{k+1}) into t1, from the
  // rotations of the cycle just ended (k steps).
  void cycle_residual(int32_t k);
  // x = D^-1 xbar (right: P^-1 D^-1 xbar); returns false on a failure.
  bool unscale(double* x);

  const LinearOperator& op_;
  const GmresSettings& settings_;
  const double* weights_;
  Work w_{};
  GmresReport report_{};
};

double Solver::smallest_singular_value(int32_t k) {
  // Inverse iteration on R^T R from the vector of ones, in the
  // coefficients' place (update() fills them afresh).  Six passes: the
  // estimate approaches sigma_min from above, and what matters is its
  // order of magnitude.
  double* x = w_.coef;
  for (int32_t i = 0; i < k; ++i) {
    if (w_.h(i, i) == 0.0) return 0.0;
    x[i] = 1.0 / std::sqrt(static_cast<double>(k));
  }
  double growth = 1.0;
  for (int pass = 0; pass < 6; ++pass) {
    for (int32_t i = 0; i < k; ++i) {  // R^T z = x
      double s = x[i];
      for (int32_t l = 0; l < i; ++l) s -= w_.h(l, i) * x[l];
      x[i] = s / w_.h(i, i);
    }
    for (int32_t i = k - 1; i >= 0; --i) {  // R w = z
      double s = x[i];
      for (int32_t l = i + 1; l < k; ++l) s -= w_.h(i, l) * x[l];
      x[i] = s / w_.h(i, i);
    }
    growth = norm2(k, x);
    if (!(growth > 0.0) || !std::isfinite(growth)) return 0.0;
    for (int32_t i = 0; i < k; ++i) x[i] /= growth;
  }
  return 1.0 / std::sqrt(growth);
}

int Solver::apply_scaled(const double* in, double* out) {
  const int32_t n = w_.n;
  for (int32_t i = 0; i < n; ++i) w_.t1[i] = in[i] * weights_[i];
  int code = 0;
  if (!preconditioned()) {
    code = apply(w_.t1, w_.t2);
    if (code != 0) return report_.status = failure(code, false), code;
    for (int32_t i = 0; i < n; ++i) out[i] = w_.t2[i] / weights_[i];
    return 0;
  }
  if (settings_.side == Side::left) {
    code = apply(w_.t1, w_.t2);
    if (code != 0) return report_.status = failure(code, false), code;
    code = precondition(w_.t2, w_.t1);
    if (code != 0) return report_.status = failure(code, true), code;
  } else {
    code = precondition(w_.t1, w_.t2);
    if (code != 0) return report_.status = failure(code, true), code;
    code = apply(w_.t2, w_.t1);
    if (code != 0) return report_.status = failure(code, false), code;
  }
  for (int32_t i = 0; i < n; ++i) out[i] = w_.t1[i] / weights_[i];
  return 0;
}

double Solver::orthogonalise(double* w, int32_t j) {
  const int32_t n = w_.n;
  const double before = norm2(n, w);
  for (int32_t i = 0; i <= j; ++i) {
    const double c = dot(n, w, w_.v(i));
    w_.h(i, j) = c;
    axpy(n, -c, w_.v(i), w);
  }
  double after = norm2(n, w);
  // Heavy cancellation leaves w with the rounding errors of the
  // projections, which are not orthogonal to the basis: a second pass
  // removes them (and its coefficients belong to H as well).
  if (after <= settings_.reorthogonalise_ratio * before) {
    ++report_.reorthogonalisations;
    for (int32_t i = 0; i <= j; ++i) {
      const double c = dot(n, w, w_.v(i));
      w_.h(i, j) += c;
      axpy(n, -c, w_.v(i), w);
    }
    after = norm2(n, w);
  }
  return after;
}

void Solver::rotate(int32_t j) {
  for (int32_t i = 0; i < j; ++i) {
    const double c = w_.cosines[i];
    const double s = w_.sines[i];
    const double a = w_.h(i, j);
    const double b = w_.h(i + 1, j);
    w_.h(i, j) = c * a + s * b;
    w_.h(i + 1, j) = -s * a + c * b;
  }
  const double a = w_.h(j, j);
  const double b = w_.h(j + 1, j);
  double c = 1.0;
  double s = 0.0;
  if (b != 0.0) {
    // The larger of |a|, |b| divides, so that no square overflows.
    if (std::fabs(b) > std::fabs(a)) {
      const double tau = a / b;
      s = 1.0 / std::sqrt(1.0 + tau * tau);
      c = s * tau;
    } else {
      const double tau = b / a;
      c = 1.0 / std::sqrt(1.0 + tau * tau);
      s = c * tau;
    }
  }
  w_.cosines[j] = c;
  w_.sines[j] = s;
  w_.h(j, j) = c * a + s * b;
  w_.h(j + 1, j) = 0.0;
  const double gj = w_.g[j];
  w_.g[j] = c * gj;
  w_.g[j + 1] = -s * gj;
}

bool Solver::update(int32_t k, double* x) {
  for (int32_t i = k - 1; i >= 0; --i) {
    double s = w_.g[i];
    for (int32_t l = i + 1; l < k; ++l) s -= w_.h(i, l) * w_.coef[l];
    const double d = w_.h(i, i);
    if (d == 0.0) return false;
    w_.coef[i] = s / d;
  }
  for (int32_t l = 0; l < k; ++l) axpy(w_.n, w_.coef[l], w_.v(l), x);
  return true;
}

void Solver::cycle_residual(int32_t k) {
  // e = Q^T (g(k) e_{k+1}): the rotations transposed, the last first.
  // g has the k + 1 places needed; its last holds g(k) already.
  double* c = w_.g;
  for (int32_t i = 0; i < k; ++i) c[i] = 0.0;
  for (int32_t i = k - 1; i >= 0; --i) {
    const double cs = w_.cosines[i];
    const double sn = w_.sines[i];
    const double a = c[i];
    const double b = c[i + 1];
    c[i] = cs * a - sn * b;
    c[i + 1] = sn * a + cs * b;
  }
  const int32_t n = w_.n;
  for (int32_t i = 0; i < n; ++i) w_.t1[i] = 0.0;
  for (int32_t l = 0; l <= k; ++l) axpy(n, c[l], w_.v(l), w_.t1);
}

bool Solver::unscale(double* x) {
  const int32_t n = w_.n;
  if (preconditioned() && settings_.side == Side::right) {
    for (int32_t i = 0; i < n; ++i) w_.t1[i] = x[i] * weights_[i];
    const int code = precondition(w_.t1, x);
    if (code != 0) {
      report_.status = failure(code, true);
      return false;
    }
    return true;
  }
  for (int32_t i = 0; i < n; ++i) x[i] *= weights_[i];
  return true;
}

GmresReport Solver::run(const double* b, double* x, double tolerance) {
  const int32_t n = w_.n;
  const int32_t maxl = w_.maxl;
  double* v0 = w_.v(0);

  // bbar into v(0).
  if (preconditioned() && settings_.side == Side::left) {
    const int code = precondition(b, w_.t1);
    if (code != 0) {
      report_.status = failure(code, true);
      return report_;
    }
    for (int32_t i = 0; i < n; ++i) v0[i] = w_.t1[i] / weights_[i];
  } else {
    for (int32_t i = 0; i < n; ++i) v0[i] = b[i] / weights_[i];
  }
  for (int32_t i = 0; i < n; ++i) x[i] = 0.0;

  double beta = norm2(n, v0);
  report_.residual_norm = beta;
  if (std::isnan(beta) || std::isinf(beta)) {
    report_.status = GmresStatus::not_converged;
    return report_;
  }
  // Left (and unpreconditioned), the residual bounds the error only through
  // ||Abar^-1||, which the Krylov space has yet to measure: x = P^-1 b would
  // be a poor answer exactly when P^-1 J is far from I along b.  Only the
  // true residual of the right side is trusted as it stands.
  const bool residual_bounds_error = preconditioned() && settings_.side == Side::right;
  if (beta == 0.0 || (residual_bounds_error && beta <= tolerance)) {
    if (preconditioned() && beta > 0.0) {
      for (int32_t i = 0; i < n; ++i) x[i] = v0[i];
      if (!unscale(x)) return report_;
    }
    report_.status = GmresStatus::converged;
    return report_;
  }

  double sigma_min = 1.0;
  double test = tolerance;
  for (int32_t cycle = 0; cycle <= settings_.max_restarts; ++cycle) {
    if (cycle > 0) ++report_.restarts;
    for (int32_t i = 0; i < n; ++i) v0[i] /= beta;
    w_.g[0] = beta;
    int32_t k = 0;
    bool done = false;
    bool broken = false;
    for (int32_t j = 0; j < maxl; ++j) {
      double* next = w_.v(j + 1);
      if (apply_scaled(w_.v(j), next) != 0) return report_;
      ++report_.iterations;
      const double h_next = orthogonalise(next, j);
      w_.h(j + 1, j) = h_next;
      rotate(j);
      k = j + 1;
      const double estimate = std::fabs(w_.g[j + 1]);
      // The error of xbar is at most ||Abar^-1|| times the residual, and
      // 1 / sigma_min(R) estimates that norm (from below, so the smallest
      // value met in the solve is kept); a factor above 1 is never used to
      // relax the test.
      if (!residual_bounds_error) {
        sigma_min = std::min(sigma_min, smallest_singular_value(k));
        test = tolerance * std::min(1.0, sigma_min);
      }
      if (std::isnan(estimate) || std::isnan(h_next)) {
        // Keep the iterate of the earlier cycles.
        broken = true;
        break;
      }
      report_.residual_norm = estimate;
      if (estimate <= test) {
        done = true;
        break;
      }
      // An exactly invariant subspace: the least-squares solution is
      // exact, whatever the estimate says.
      if (h_next == 0.0) {
        done = true;
        break;
      }
      for (int32_t i = 0; i < n; ++i) next[i] /= h_next;
    }
    if (broken) break;
    if (!update(k, x)) break;  // a singular triangle: stop with x as it is
    if (done) {
      report_.status = GmresStatus::converged;
      unscale(x);
      return report_;
    }
    if (cycle == settings_.max_restarts) break;
    // The next cycle starts from the residual of this one, which the
    // rotations give without another product with A.
    cycle_residual(k);
    for (int32_t i = 0; i < n; ++i) v0[i] = w_.t1[i];
    beta = norm2(n, v0);
    if (!(beta > 0.0) || std::isinf(beta)) break;
  }
  report_.status = GmresStatus::not_converged;
  unscale(x);  // a failure here replaces the status
  return report_;
}

}  // namespace

int64_t gmres_workspace_size(int32_t n, int32_t maxl) {
  if (n < 1 || maxl < 1) return -1;
  return (static_cast<int64_t>(maxl) + 3) * n + (static_cast<int64_t>(maxl) + 1) * (maxl + 4);
}

GmresReport gmres_solve(int32_t n, const LinearOperator& op, const GmresSettings& settings,
                        const double* weights, const double* b, double* x, double tolerance,
                        double* workspace) {
  Solver solver(n, op, settings, weights, workspace);
  return solver.run(b, x, tolerance);
}

}  // namespace dae::krylov
