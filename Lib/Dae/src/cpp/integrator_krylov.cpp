// The Krylov route of dae::Integrator: the solver of dae/krylov.h set up
// from dae::Krylov, its C callbacks over the C++ callables, and the checks
// of the options.
//
// The integrator hands every callback the call's user_reals, which is the
// call's CallContext (call_context.h): through it the callbacks reach this
// route and keep an exception a callable throws, which then ends the
// integration (ier < 0) and is rethrown by the class.
#include "cpp/integrator_krylov.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <span>

#include "cpp/call_context.h"
#include "cpp/text.h"

namespace dae::detail {

namespace {

using Span = std::span<const double>;

// Only the sign of the status reaches the solver: a status of value 2 becomes 1 and one of value
// -3 becomes -1, the value that guarded also sets for a thrown exception.
std::int32_t ier_of(PreconditionerStatus status) {
  const auto s = static_cast<std::int32_t>(status);
  return s == 0 ? 0 : (s > 0 ? 1 : -1);
}

// Runs a callable, turning an exception into the end of the integration.
template <class Call>
void guarded(CallContext& call, std::int32_t* ier, Call&& body) {
  // Once an exception is kept, the callable is not run again. Without this a later callback could
  // overwrite the first exception, and the caller would be shown a consequence instead of the
  // cause.
  if (call.error) {
    *ier = -1;
    return;
  }
  // The callers are C callbacks, so nothing may unwind out of here into the solver's C frames.
  // Hence the catch of every type, with the exception kept in the call and ier carrying the news.
  try {
    *ier = ier_of(body());
  } catch (...) {
    call.error = std::current_exception();
    *ier = -1;
  }
}

extern "C" void dae_cpp_psetup(const double* t, const double* y, const double* yprime,
                               const double* residual, const double* cj, const double* wt,
                               int32_t* ier, void* pdata, double* user_reals, int32_t*) {
  CallContext& call = from_user_reals(user_reals);
  // pdata is the KrylovRoute itself: the constructor sets preconditioner_data to this exactly when
  // it installs dae_cpp_psolve, and installs this callback only beside that one.
  const auto& k = static_cast<const KrylovRoute*>(pdata)->options();
  // The C side passes bare pointers; neq of the running call gives every span its length. The
  // spans view the solver's arrays without copying them.
  const auto n = static_cast<std::size_t>(call.neq);
  guarded(call, ier, [&] {
    return k.psetup(*t, Span(y, n), Span(yprime, n), Span(residual, n), *cj, Span(wt, n));
  });
}

extern "C" void dae_cpp_psolve(const double* t, const double* y, const double* yprime,
                               const double* residual, const double* r, double* z,
                               const double* cj, const double* wt, int32_t* ier, void* pdata,
                               double* user_reals, int32_t*) {
  CallContext& call = from_user_reals(user_reals);
  const auto& k = static_cast<const KrylovRoute*>(pdata)->options();
  const auto n = static_cast<std::size_t>(call.neq);
  guarded(call, ier, [&] {
    // r is passed read-only and z is the one writable span, so the callable delivers its solution
    // by writing z in place.
    return k.psolve(*t, Span(y, n), Span(yprime, n), Span(residual, n), Span(r, n),
                    std::span<double>(z, n), *cj, Span(wt, n));
  });
}

extern "C" void dae_cpp_jtimes(const double* t, const double* y, const double* yprime,
                               const double* residual, const double* v, double* jv,
                               const double* cj, const double* wt, int32_t* ier, void*,
                               double* user_reals, int32_t*) {
  CallContext& call = from_user_reals(user_reals);
  // The route comes from the call and not from pdata, because jtimes may be set with no
  // preconditioner at all, or next to a built-in one, when preconditioner_data points to block_ or
  // band_ instead of the route.
  const auto& k = call.krylov->options();
  const auto n = static_cast<std::size_t>(call.neq);
  guarded(call, ier, [&] {
    return k.jtimes(*t, Span(y, n), Span(yprime, n), Span(residual, n), Span(v, n),
                    std::span<double>(jv, n), *cj, Span(wt, n));
  });
}

// The banded preconditioner's approximate Jacobian and residual.
extern "C" void dae_cpp_band_jacobian(const double* t, const double* y, const double* yprime,
                                      double* band, const double* cj, double* user_reals,
                                      int32_t*) {
  CallContext& call = from_user_reals(user_reals);
  if (call.error) return;  // the next residual asks to stop
  // Dereferencing banded is valid because the constructor installs this callback only in its
  // banded branch, and krylov_ is the route's own copy of the options.
  const BandedPreconditioner& b = *call.krylov->options().banded;
  const auto n = static_cast<std::size_t>(call.neq);
  try {
    // The view lays the callable's matrix directly over the preconditioner's band array, so its
    // widths must be the same lower and upper that were given to dae_banded_init.
    b.jacobian(*t, Span(y, n), Span(yprime, n), *cj,
               MatrixView(band, call.neq, b.lower, b.upper));
  } catch (...) {
    // This callback has no ier or ires to report through, so the kept exception is the only signal
    // until a later callback tests call.error.
    call.error = std::current_exception();
  }
}

extern "C" void dae_cpp_band_residual(const double* t, const double* y, const double* yprime,
                                      double* delta, int32_t* ires, double* user_reals,
                                      int32_t*) {
  CallContext& call = from_user_reals(user_reals);
  // The same rule as in guarded, but reported through ires: a kept exception, perhaps from
  // dae_cpp_band_jacobian just before, ends the integration before the callable runs.
  if (call.error) {
    *ires = static_cast<std::int32_t>(ResidualStatus::stop);
    return;
  }
  const BandedPreconditioner& b = *call.krylov->options().banded;
  const auto n = static_cast<std::size_t>(call.neq);
  try {
    *ires = static_cast<std::int32_t>(
        b.approximate_residual(*t, Span(y, n), Span(yprime, n), std::span<double>(delta, n)));
  } catch (...) {
    call.error = std::current_exception();
    *ires = static_cast<std::int32_t>(ResidualStatus::stop);
  }
}

std::string value_text(double value) {
  // With %.6g at most six significant digits are printed, so even a text such as -1.23457e-308
  // fits the buffer easily; a NaN or an infinity is printed as a word.
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.6g", value);
  return buffer;
}

}  // namespace

// Translates the options, chooses a preconditioner, sizes its storage and initialises the solver
// last, when every address it needs exists. The solver and the built-in preconditioners work in
// the vectors' memory, so storage_, pivots_ and workspace_ must not be resized afterwards. Expects
// neq of at least 1 and options that passed check_krylov.
KrylovRoute::KrylovRoute(const Krylov& krylov, std::int32_t neq) : krylov_(krylov) {
  dae_krylov_options o = dae_krylov_options_default();
  o.max_dimension = krylov_.max_dimension;
  o.max_restarts = krylov_.max_restarts;
  o.preconditioning = static_cast<std::int32_t>(krylov_.preconditioning);
  o.tolerance_factor = krylov_.tolerance_factor;
  o.reorthogonalise_ratio = krylov_.reorthogonalise_ratio;
  o.increment_factor = krylov_.increment_factor;

  // Value initialisation leaves every callback null, so whatever is not given below stays unset;
  // having no preconditioner at all is a valid choice.
  dae_krylov_problem p{};
  if (krylov_.jtimes) p.jtimes = dae_cpp_jtimes;
  // The order of these branches matters only for options that were not checked, since check_krylov
  // allows at most one of the three kinds.
  if (krylov_.psolve) {
    p.psolve = dae_cpp_psolve;
    if (krylov_.psetup) p.psetup = dae_cpp_psetup;
    p.preconditioner_data = this;
  } else if (krylov_.block_diagonal) {
    const std::int32_t block = krylov_.block_diagonal->block;
    storage_.assign(static_cast<std::size_t>(dae_block_diagonal_storage(neq, block)), 0.0);
    pivots_.assign(static_cast<std::size_t>(neq), 0);
    dae_block_diagonal_init(&block_, neq, block, dae_cpp_residual, storage_.data(),
                            pivots_.data());
    p.psetup = dae_block_diagonal_psetup;
    p.psolve = dae_block_diagonal_psolve;
    // The built-in functions expect their own struct as data, not the route. It is a member, so
    // its address holds as long as the route stays where it is.
    p.preconditioner_data = &block_;
  } else if (krylov_.banded) {
    const BandedPreconditioner& b = *krylov_.banded;
    storage_.assign(static_cast<std::size_t>(dae_banded_storage(neq, b.lower, b.upper)), 0.0);
    pivots_.assign(static_cast<std::size_t>(neq), 0);
    // The two callables are independent: with no jacobian a null pointer is passed, and with no
    // approximate_residual the problem's own residual callback takes its place.
    dae_banded_init(&band_, neq, b.lower, b.upper, b.jacobian ? dae_cpp_band_jacobian : nullptr,
                    b.approximate_residual ? dae_cpp_band_residual : dae_cpp_residual,
                    storage_.data(), pivots_.data());
    p.psetup = dae_banded_psetup;
    p.psolve = dae_banded_psolve;
    p.preconditioner_data = &band_;
  }
  // The size function returns a negative number when the workspace would be too large.
  // check_krylov reports that case beforehand; cast to an unsigned size here it would ask for an
  // enormous vector.
  workspace_.assign(
      static_cast<std::size_t>(dae_krylov_solver_workspace_size(neq, o.max_dimension)), 0.0);
  dae_krylov_solver_init(&solver_, &p, &o, neq, workspace_.data(),
                         static_cast<std::int64_t>(workspace_.size()));
}

KrylovStatistics KrylovRoute::statistics() const {
  // The counters run on across calls and start from zero only at reset_counters, so these are
  // totals since then.
  const dae_krylov_counters& c = solver_.counters;
  KrylovStatistics s;
  s.linear_iterations = c.linear_iterations;
  s.jv_evaluations = c.jv_evaluations;
  s.jv_residuals = c.jv_residuals;
  s.preconditioner_setups = c.preconditioner_setups;
  s.preconditioner_solves = c.preconditioner_solves;
  s.linear_convergence_failures = c.convergence_failures;
  s.restarts = c.restarts;
  return s;
}

std::unique_ptr<KrylovRoute> make_krylov_route(const Options& options, std::int32_t neq) {
  // A neq below 1 also gives null, so the constructor is not asked for the storage of an empty
  // system.
  if (!options.krylov || neq < 1) return nullptr;
  return std::make_unique<KrylovRoute>(*options.krylov, neq);
}

// Appends one message per problem and does not throw, so a caller can report all of them together.
// The checks do not stop at the first failure, and therefore each one must tolerate values that
// another has already found wrong.
void check_krylov(const Options& options, std::int32_t size, const OptionNames& names,
                  std::vector<std::string>& out) {
  if (!options.krylov) return;
  const Krylov& k = *options.krylov;
  if (options.band) {
    out.push_back(names.krylov + " and " + names.band +
                  " are alternatives: the Krylov route forms no matrix (a banded "
                  "preconditioner is " + names.banded_preconditioner + ")");
  }
  if (options.sparsity) {
    out.push_back(names.krylov + " and " + names.sparsity +
                  " are alternatives: the Krylov route forms no matrix");
  }
  if (k.max_dimension < 1) {
    out.push_back(names.krylov_max_dimension + " = " + integer_text(k.max_dimension) +
                  ": must be at least 1");
  }
  if (k.max_restarts < 0) {
    out.push_back(names.krylov_max_restarts + " = " + integer_text(k.max_restarts) +
                  ": must not be negative");
  }
  const auto side = static_cast<std::int32_t>(k.preconditioning);
  // An enum can hold a number that names none of its enumerators, for instance after a cast, so
  // the range is tested on the integer.
  if (side < 0 || side > 2) {
    out.push_back(names.krylov_preconditioning + " = " + integer_text(side) +
                  ": must be none, left or right");
  }
  // Written as a negated condition so that NaN is caught too: each comparison with NaN is false,
  // which makes the whole test true. isfinite excludes infinity.
  if (!(k.tolerance_factor > 0.0 && std::isfinite(k.tolerance_factor))) {
    out.push_back(names.krylov_tolerance_factor + " = " + value_text(k.tolerance_factor) +
                  ": must be positive and finite");
  }
  if (!(k.reorthogonalise_ratio >= 0.0 && k.reorthogonalise_ratio <= 1.0)) {
    out.push_back(names.krylov_reorthogonalise_ratio + " = " +
                  value_text(k.reorthogonalise_ratio) + ": must be 0 to 1");
  }
  if (!(k.increment_factor > 0.0 && std::isfinite(k.increment_factor))) {
    out.push_back(names.krylov_increment_factor + " = " + value_text(k.increment_factor) +
                  ": must be positive and finite");
  }
  // Counts the kinds of preconditioner given: psolve together with banded makes 2 and is reported,
  // while 0 means none and is allowed.
  const int given = (k.psolve ? 1 : 0) + (k.block_diagonal ? 1 : 0) + (k.banded ? 1 : 0);
  if (given > 1) {
    out.push_back(names.psolve + ", " + names.block_diagonal + " and " +
                  names.banded_preconditioner + " are alternatives: give at most one");
  }
  if (k.psetup && !k.psolve) {
    out.push_back(names.psetup + " is given without " + names.psolve +
                  ": it would prepare a preconditioner that is never applied");
  }
  if (k.block_diagonal && k.block_diagonal->block < 1) {
    out.push_back(names.block_size + " = " + integer_text(k.block_diagonal->block) +
                  ": must be at least 1");
  }
  if (k.banded) {
    const std::pair<const std::string*, std::int32_t> widths[] = {
        {&names.banded_lower, k.banded->lower}, {&names.banded_upper, k.banded->upper}};
    for (const auto& [name, width] : widths) {
      // With 5 equations the widths 0 to 4 pass and 5 is reported. A size below 1 has no valid
      // range, so the test is skipped rather than naming a negative limit.
      if (size >= 1 && (width < 0 || width >= size)) {
        out.push_back(*name + " = " + integer_text(width) + ": must be 0 to " +
                      integer_text(size - 1) + " (the number of equations less 1)");
      }
    }
  }
  // The size is computed only from arguments that are valid in themselves; a max_dimension below 1
  // already has its own message above.
  if (size >= 1 && k.max_dimension >= 1 &&
      dae_krylov_solver_workspace_size(size, k.max_dimension) < 0) {
    out.push_back(names.krylov_max_dimension + " = " + integer_text(k.max_dimension) +
                  ": the workspace is too large");
  }
}

}  // namespace dae::detail
