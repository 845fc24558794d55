// The C++ interface of the DAE integrator: dae::Integrator over dae_integrate.
//
//   dae::Integrator robertson({residual, jacobian}, 0.0, {1.0, 0.0, 0.0},
//                             {-0.04, 0.04, 0.0}, {.rtol = 1e-4, .atol = 1e-8});
//   dae::Result r = robertson.advance_to(40.0);
//   if (r.ok()) use(robertson.y());
//
// The class owns the workspace, fills INFO, RWORK and IWORK from named
// options, continues the integrator's 500-step calls by itself, collects the
// integrator's messages into the result instead of the console, and turns
// illegal input into an exception.  Every number it computes is the one that
// the same problem gives through dae.h: the class adds no arithmetic of its
// own to the integration.
//
// Thread safety: one Integrator is used by one thread at a time; any number
// of Integrators may run at once, on one thread (interleaved) or on many,
// without affecting each other's results or messages.  A call that would
// change an Integrator while one of its calls is running (from one of its own
// callables, or from another thread) throws std::logic_error and changes
// nothing: advance_to, step, restart, set_tstop and set_events.
//
// Compatibility: structs here only ever gain fields at their end, with
// defaults that keep today's behaviour; initialise them with designated
// initialisers (.rtol = ...) so that new fields never break a caller.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "dae/dae.h"
#include "dae/events.hpp"
#include "dae/extensions.hpp"
#include "dae/interpolant.hpp"
#include "dae/krylov.hpp"
#include "dae/option_names.hpp"
#include "dae/sparse.hpp"

namespace dae {

// ---- What the residual callable returns ---------------------------------

// The IRES codes.  A residual callable may return void (always ok) or one
// of these.
enum class ResidualStatus : std::int32_t {
  ok = 0,
  // G cannot be evaluated at this point (outside the model's domain): the
  // step is retried with a smaller step size; if that keeps happening the
  // integration ends with Status::residual_cannot_evaluate.
  reduce_step = -1,
  // End the integration now: Status::stopped_by_residual (or
  // Status::initial_yprime_failed while computing the initial derivative).
  stop = -2,
};

// ---- Outcome of a call: every IDID code ---------------------------------

enum class Status : std::int32_t {
  step_taken = DAE_IDID_STEP_TAKEN,          // one step, TOUT not yet reached
  tstop_reached = DAE_IDID_TSTOP_REACHED,    // t() is TSTOP
  tout_reached = DAE_IDID_TOUT_REACHED,      // t() is TOUT, y() interpolated
  too_many_steps = DAE_IDID_TOO_MANY_STEPS,  // Options::max_steps used up
  too_much_accuracy = DAE_IDID_TOO_MUCH_ACCURACY,  // tolerances were raised
  bad_weight = DAE_IDID_BAD_WEIGHT,          // an error weight became <= 0
  step_below_resolution = DAE_IDID_STEP_BELOW_RESOLUTION,  // T + H == T
  // y or y' interpolated at TOUT not finite; t() is the end of the step
  output_not_finite = DAE_IDID_OUTPUT_NOT_FINITE,
  error_test_failed = DAE_IDID_ERROR_TEST_FAILED,
  corrector_failed = DAE_IDID_CORRECTOR_FAILED,
  singular_matrix = DAE_IDID_SINGULAR_MATRIX,
  corrector_and_error_test = DAE_IDID_CORRECTOR_AND_ERROR_TEST,
  residual_cannot_evaluate = DAE_IDID_IRES_MINUS_ONE,  // reduce_step, repeatedly
  stopped_by_residual = DAE_IDID_IRES_MINUS_TWO,       // ResidualStatus::stop
  initial_yprime_failed = DAE_IDID_INITIAL_YPRIME_FAILED,
  // Not an IDID code: a terminal event function ended the call at its zero
  // (Result::events, dae/events.hpp).
  terminal_event = 4,
  // Not an IDID code: the integrator refused (IDID = -33) to go on from
  // values it had computed itself (after steps of this call, or a Y, YPRIME
  // or step size of its own that is not finite); Result::messages says why.
  // t() is the last point reached.
  refused_to_continue = -34,
  // Not an IDID code: on the Krylov route (Options::krylov), psetup or
  // psolve returned PreconditionerStatus::fail (IDID -11 underneath).
  preconditioner_failed = -35,
  // Never in a Result: illegal input throws IllegalInput instead.
  illegal_input = DAE_IDID_ILLEGAL_INPUT,
};

// The enumerator's name, "tout_reached"; "unknown" for other values.
const char* to_string(Status status);

// True for the three codes of a successful call (1, 2, 3).
constexpr bool succeeded(Status status) { return static_cast<std::int32_t>(status) > 0; }

// ---- The iteration matrix as the Jacobian callable sees it --------------

// A view of PD = dG/dY + jac_coef * dG/dY', indexed from 0: pd(i, j) is
// row i (equation), column j (unknown).  The integrator has set every
// element to 0 before the call; store only the non-zero ones.  In a banded
// view only j - upper <= i <= j + lower may be touched: any other (i, j), and
// any index outside 0 .. size() - 1, throws std::out_of_range.
class MatrixView {
 public:
  // Dense: size x size, column by column.
  MatrixView(double* data, std::int32_t size);
  // Banded with the given bandwidths, in the integrator's band storage.
  MatrixView(double* data, std::int32_t size, std::int32_t lower, std::int32_t upper);

  double& operator()(std::int32_t i, std::int32_t j) const;

  std::int32_t size() const { return size_; }
  bool banded() const { return banded_; }
  std::int32_t lower_bandwidth() const { return lower_; }
  std::int32_t upper_bandwidth() const { return upper_; }
  // Whether (i, j) lies in the stored part of the matrix.
  bool contains(std::int32_t i, std::int32_t j) const;

 private:
  double* data_;
  std::int32_t size_;
  std::int32_t lower_;
  std::int32_t upper_;
  bool banded_;
};

// ---- The problem ----------------------------------------------------------

// residual(t, y, yprime, delta) stores G(t, y, yprime) into delta.
using ResidualFunction =
    std::function<ResidualStatus(double t, std::span<const double> y,
                                 std::span<const double> yprime, std::span<double> delta)>;
// jacobian(t, y, yprime, jac_coef, pd) stores dG/dY + jac_coef * dG/dY'.
using JacobianFunction =
    std::function<void(double t, std::span<const double> y, std::span<const double> yprime,
                       double jac_coef, MatrixView pd)>;
// The same on the sparse route (Options::sparsity): pd views the values of
// the pattern with its diagonal added, zeroed before the call; pd(i, j)
// outside it throws std::out_of_range (dae/sparse.hpp).
using SparseJacobianFunction =
    std::function<void(double t, std::span<const double> y, std::span<const double> yprime,
                       double jac_coef, SparseMatrixView pd)>;

// A residual and, optionally, a Jacobian: any callables of the shapes above
// (lambdas capture their own data).  A residual that returns void is taken as
// always returning ResidualStatus::ok.  Without a Jacobian the iteration
// matrix is formed by finite differences of the residual.  A Jacobian whose
// last parameter is a SparseMatrixView (and not a MatrixView) is a sparse
// one, for Options::sparsity; any other is the dense or banded one.
class Problem {
 public:
  template <class Residual>
    requires(!std::is_same_v<std::remove_cvref_t<Residual>, Problem>)
  Problem(Residual residual)  // NOLINT: implicit, so a lambda is a Problem
      : residual_(wrap_residual(std::move(residual))) {}

  template <class Residual, class Jacobian>
  Problem(Residual residual, Jacobian jacobian) : residual_(wrap_residual(std::move(residual))) {
    if constexpr (fills_sparse_view<Jacobian>) {
      sparse_jacobian_ = std::move(jacobian);
    } else {
      jacobian_ = std::move(jacobian);
    }
  }

  const ResidualFunction& residual() const { return residual_; }
  const JacobianFunction& jacobian() const { return jacobian_; }
  // The dense or banded Jacobian.
  bool has_jacobian() const { return static_cast<bool>(jacobian_); }
  const SparseJacobianFunction& sparse_jacobian() const { return sparse_jacobian_; }
  bool has_sparse_jacobian() const { return static_cast<bool>(sparse_jacobian_); }

 private:
  template <class Residual>
  static ResidualFunction wrap_residual(Residual residual) {
    using Result = std::invoke_result_t<Residual&, double, std::span<const double>,
                                        std::span<const double>, std::span<double>>;
    if constexpr (std::is_void_v<Result>) {
      return [r = std::move(residual)](double t, std::span<const double> y,
                                       std::span<const double> yp,
                                       std::span<double> delta) mutable {
        r(t, y, yp, delta);
        return ResidualStatus::ok;
      };
    } else {
      static_assert(std::is_convertible_v<Result, ResidualStatus>,
                    "a residual returns void or dae::ResidualStatus");
      return ResidualFunction(std::move(residual));
    }
  }

  template <class Jacobian>
  static constexpr bool fills_sparse_view =
      std::is_invocable_v<Jacobian&, double, std::span<const double>, std::span<const double>,
                          double, SparseMatrixView> &&
      !std::is_invocable_v<Jacobian&, double, std::span<const double>, std::span<const double>,
                           double, MatrixView>;

  ResidualFunction residual_;
  JacobianFunction jacobian_;
  SparseJacobianFunction sparse_jacobian_;
};

// ---- Options ----------------------------------------------------------------

// A tolerance: one value for every equation, or one per equation.
class Tolerance {
 public:
  Tolerance(double value) : values_{value} {}  // NOLINT: implicit, .rtol = 1e-6
  Tolerance(std::vector<double> values) : values_(std::move(values)) {}  // NOLINT
  Tolerance(std::initializer_list<double> values) : values_(values) {}

  // One value (INFO(2) = 0) or one per equation (INFO(2) = 1).
  bool scalar() const { return values_.size() == 1; }
  const std::vector<double>& values() const { return values_; }

 private:
  std::vector<double> values_;
};

// Lower and upper bandwidths of a banded iteration matrix: PD(i, j) is zero
// unless j - upper <= i <= j + lower.  Both within 0 .. NEQ - 1.
struct Band {
  std::int32_t lower = 0;  // ML
  std::int32_t upper = 0;  // MU
};

// Consistent initial values computed before the integration starts
// (dae/initial_conditions.hpp, docs/initial-conditions.md).
enum class InitialCondition : std::int32_t {
  // The values as given (Options::compute_initial_yprime repairs y' alone).
  given = 0,
  // y of the differential components given: compute the algebraic
  // components of y and y' of the differential ones.
  algebraic = 1,
  // y' given: compute y.
  derivative = 2,
};

// Every option of the integrator, with its default.  Each field names the
// INFO, RWORK or IWORK position it fills (docs/user-guide.md explains them).
struct Options {
  // Error weight of component i: rtol_i * |y_i| + atol_i, and every weight
  // must stay > 0.  When either is given per equation both are passed per
  // equation (INFO(2) = 1).  After Status::too_much_accuracy these hold the
  // raised values (see Integrator::options()).
  Tolerance rtol = 1e-6;
  Tolerance atol = 1e-6;
  // Never step past this point (INFO(4), RWORK(1)); Status::tstop_reached.
  std::optional<double> tstop = std::nullopt;
  // Bound on |h| (INFO(7), RWORK(2)), applied before every step.
  std::optional<double> hmax = std::nullopt;
  // First step size (INFO(8), RWORK(3)); default: chosen by the integrator.
  std::optional<double> h0 = std::nullopt;
  // Maximum BDF order, 1 to 5 (INFO(9), IWORK(3)).
  std::int32_t max_order = 5;
  // Banded iteration matrix (INFO(6), IWORK(1), IWORK(2)); default dense.
  std::optional<Band> band = std::nullopt;
  // Keep every component of y >= 0 (INFO(10)).
  bool nonnegative = false;
  // The initial y' is only a guess: compute consistent values by one
  // backward Euler step before integrating (INFO(11)).
  bool compute_initial_yprime = false;
  // advance_to returns after every step with Status::step_taken until a
  // step reaches TOUT (INFO(3)).
  bool return_every_step = false;
  // At most this many steps in one advance_to or step call, then
  // Status::too_many_steps with a message naming the limit (>= 1).
  // std::nullopt: no limit.  The integrator's own limit of 500 steps per
  // dae_integrate call is continued past by the class either way.
  std::optional<std::int64_t> max_steps = 100000;
  // Changes of the algorithm itself, each off by default (dae/extensions.hpp,
  // docs/extensions.md).  With all off the results are bit for bit those of
  // dae_integrate.
  Extensions extensions = Extensions();
  // Compute consistent initial values when the problem starts (the first
  // call after construction or restart), by dae::consistent_initial_values
  // with these tolerances and band; a failure is Status::initial_yprime_failed
  // with the diagnosis in Result::messages.  Not with compute_initial_yprime.
  InitialCondition initial_condition = InitialCondition::given;
  // With InitialCondition::algebraic: algebraic[i] says that y_i is an
  // algebraic component; empty: derived from the zero columns of dG/dy'.
  std::vector<bool> algebraic = {};
  // The method: Method::classic is dae_integrate's algorithm with
  // `extensions`; Method::robust adds the rules of the robust preset
  // (Extensions::with_robust_rules, docs/extensions.md).
  Method method = Method::classic;
  // The sparse route (docs/sparse.md): the positions of the non-zero
  // entries of dG/dY and dG/dY' together, size x size; the diagonal is
  // added.  The iteration matrix is stored on it and factored by the sparse
  // direct solver (KLU), formed by the Problem's sparse Jacobian or, without
  // one, by differences over the pattern's column colouring (one residual
  // per colour).  Not with `band` or `initial_condition`.
  std::optional<SparsityPattern> sparsity = std::nullopt;
  // The Krylov route (dae/krylov.hpp, docs/large-systems.md): the
  // corrector's linear systems solved by restarted GMRES, no matrix formed.
  // Not with `band`; Problem's Jacobian is then not used.
  std::optional<Krylov> krylov = std::nullopt;

  // Every problem of these options for a problem of `size` equations (with
  // or without a Jacobian, which decides the workspace's length), one line
  // of words each, naming the option and its value ("max_order = 7: must
  // be 1 to 5", "atol has 2 values for 3 equations"); empty when there is
  // none.  The constructor, restart and set_tstop throw IllegalInput with
  // all of them before anything changes.  Inputs that depend on the call
  // (TOUT, a TSTOP behind it) are checked by the call.
  std::vector<std::string> problems(std::int32_t size, bool has_jacobian) const;
  std::vector<std::string> problems(std::int32_t size, bool has_jacobian,
                                    const OptionNames& names) const;
};

// ---- Results ------------------------------------------------------------

struct Result {
  Status status = Status::tout_reached;
  // The point that y() and yprime() belong to.
  double t = 0.0;
  // The integrator's messages of this call, one line each ended by '\n', as
  // they would have appeared on the console; empty when there were none.
  std::string messages;
  // The events located in this call, in time order (Integrator::set_events),
  // each within [t() before the call, t]; with Status::terminal_event the
  // last one is terminal and lies at t (others at the same time precede it).
  // Events located by a call that then threw (a callable's exception, or a
  // search refused for its sample_spacing) come first: they were kept for
  // the next call, and lie before the t() that call started from.
  std::vector<Event> events = {};
  // What went wrong, when the call failed in a step or in the initial
  // derivative (Diagnosis::text() says it in words).
  std::optional<Diagnosis> diagnosis = std::nullopt;
  // The outcome in words, with its values in place ("the error test failed
  // repeatedly, or with the smallest step size, at t = 0.000180412 with
  // step size 3.1e-12"), followed by the diagnosis's lines; each line ended
  // by '\n'.  The options are named by option_names().  `messages` keeps
  // the integrator's own lines.
  std::string message = {};

  bool ok() const { return succeeded(status); }
};

// Counters since the start of the problem (construction or restart) and the
// integrator's current order and step size.
struct Statistics {
  std::int64_t steps = 0;                  // IWORK(11)
  std::int64_t residual_evaluations = 0;   // IWORK(12); not those of difference Jacobians
  std::int64_t jacobian_evaluations = 0;   // IWORK(13): iteration matrices formed
  std::int64_t error_test_failures = 0;    // IWORK(14)
  std::int64_t convergence_failures = 0;   // IWORK(15)
  std::int32_t last_order = 0;             // IWORK(8): order of the last step
  std::int32_t next_order = 0;             // IWORK(7): order of the next step
  double last_step_size = 0.0;             // RWORK(7): size of the last step
  double next_step_size = 0.0;             // RWORK(3): size to be tried next
  // The Krylov route's counters (Options::krylov); zero without it.
  KrylovStatistics krylov = {};
};

// The interval covered by the last successful step, in the direction of
// integration: from `begin` to `end`, `end` being the point the integration
// has reached.  value_at interpolates anywhere in it.  `begin` is where the
// step started when the class saw it start (a call that took just this
// step, as with events, step() or max_steps reached step by step); after a
// call of several steps it is end less the step size, which for a step far
// longer than |t| may differ from the start by a rounding of end.
struct StepInterval {
  double begin = 0.0;
  double end = 0.0;
};

// Solution and derivative at a point.
struct State {
  double t = 0.0;
  std::vector<double> y;
  std::vector<double> yprime;
};

// ---- Errors -----------------------------------------------------------------

// Illegal input: a programming error.  Options with problems are reported
// by the class in the options' names (Options::problems), one line each;
// other input of a call the integrator refuses by its own message (what()
// is its text, lines ended by '\n').  Nothing was integrated
// and the integrator's state is as before the call.  Also thrown by the class
// for inputs it checks itself (mismatched vector lengths, a size or a
// workspace too large for 32-bit positions, a T or TOUT that is not finite,
// an h0 pointing away from TOUT), with its own message.
class IllegalInput : public std::invalid_argument {
 public:
  explicit IllegalInput(const std::string& message) : std::invalid_argument(message) {}
};

// ---- The integrator -----------------------------------------------------

namespace detail {

struct Storage;  // the arrays of one start of the problem (integrator.cpp)

// Whether an Integrator holds a problem (it has not been moved from) and
// whether one of its calls is running.  Moving hands the problem over; the
// running flag stays with the object (an object is not moved while busy).
// The sparse solver of an integration on the sparse route
// (src/cpp/sparse_route.h).
struct SparseRoute;
struct SparseRouteDeleter {
  void operator()(SparseRoute* route) const noexcept;
};
using SparseRoutePointer = std::unique_ptr<SparseRoute, SparseRouteDeleter>;

class UseState {
 public:
  UseState() = default;
  UseState(UseState&& other) noexcept : live_(std::exchange(other.live_, false)) {}
  UseState& operator=(UseState&& other) noexcept {
    live_ = std::exchange(other.live_, false);
    return *this;
  }
  UseState(const UseState&) = delete;
  UseState& operator=(const UseState&) = delete;

  bool live() const { return live_; }
  // True when no call was running; it is running now.
  bool enter() {
    bool idle = false;
    return running_.compare_exchange_strong(idle, true);
  }
  void leave() { running_.store(false); }

 private:
  bool live_ = true;
  std::atomic<bool> running_{false};
};

}  // namespace detail

namespace detail {
class KrylovRoute;  // integrator_krylov.cpp
}  // namespace detail

class Integrator {
 public:
  // A problem of NEQ = y0.size() equations starting at t0 with y0 and
  // yprime0 (which must satisfy G = 0 unless
  // options.compute_initial_yprime).  Nothing is integrated yet.  The
  // options are checked here (Options::problems; IllegalInput lists every
  // problem); input the integrator checks for a call (TOUT, y, y') is
  // checked by the first advance_to or step.
  Integrator(Problem problem, double t0, std::vector<double> y0,
             std::vector<double> yprime0, Options options = {});

  Integrator(Integrator&&) noexcept;
  Integrator& operator=(Integrator&&) noexcept;
  Integrator(const Integrator&) = delete;
  Integrator& operator=(const Integrator&) = delete;
  ~Integrator();

  // Integrates until TOUT is reached (y() interpolated at TOUT, t() = TOUT),
  // or TSTOP, or after one step when return_every_step, or until a failure.
  // A failure is a status, never an exception; calling again after one
  // continues from t() (the problem starts again if it failed before the
  // step set up its history).  Throws IllegalInput for illegal input and
  // rethrows what the problem's callables threw (the integration then ends
  // at t(); events located before are reported by the next call).  Throws
  // std::logic_error when called while this integrator is integrating, or
  // on an Integrator that has been moved from.
  Result advance_to(double tout);

  // One step towards tout: returns at the end of the step (step_taken) or
  // at tout once a step reaches it (tout_reached).  After an interpolated
  // return the next call returns the end of the step already taken.
  Result step(double tout);
  // One step towards the last TOUT given to advance_to or step; throws
  // std::logic_error when there has been none.
  Result step();

  // One step towards a bound that may lie far ahead, such as the end of the
  // whole interval: the step that step(bound) would take, without letting
  // the distance to the bound set the integrator's smallest step size
  // 4 u max(|t|, |TOUT|), which would end a stiff start far from it
  // (Robertson's over 4e10).  Each call asks for a point a thousand step
  // sizes ahead (before the first step, a thousand times h0, or twice the
  // distance at which the integrator's own first step is 0.5 / ||y'0||),
  // at least 16 u |t| from t so that it differs from t, and never beyond
  // the bound; an answer interpolated there is no step of its own, and the
  // call asks again.  The steps, and every number they compute, are those
  // of step(bound) whenever that succeeds.  Returns step_taken at the end of
  // the step, tout_reached once a step reaches the bound (y interpolated
  // there), or a failure; events located on the way are all in the result.
  Result step_toward(double bound);

  // The steps of repeated step_toward(bound) calls, with every number they
  // compute, without returning between them: after each step such a call
  // would return as step_taken, `go_on` sees the integrator as that call
  // leaves it (t(), y(), yprime(), last_step(), value_at(), interpolant(),
  // statistics()) and returns true for the next step.  Returns the Result of
  // the last of those calls: step_taken once go_on returned false,
  // tout_reached at the bound, tstop_reached, or a failure.  An exception
  // from go_on ends the steps at that step and goes on to the caller.
  // Events are reported in Results, which these steps do not make: an
  // integrator with events throws std::logic_error (call step_toward).
  Result steps_toward(double bound, const std::function<bool(const Integrator&)>& go_on);

  // Solution and derivative at t, interpolated in the last successful step
  // (last_step(), ends included).  After the first step of a problem whose
  // initial y' was computed, also between t0 and that step's start (the
  // backward Euler step that made the initial values consistent): there the
  // values are those of the first step's polynomial, which is how the
  // integrator itself answers a TOUT that lies there.  The values are the
  // polynomial's everywhere, also at the step's end, where they may differ
  // from the y() and yprime() a step returned by a few roundings (the events
  // are located on these values; interpolant() gives the step's own there).
  // Throws std::logic_error before the first step and std::out_of_range for
  // a t outside that interval.  The spans must have size() elements.
  void value_at(double t, std::span<double> y, std::span<double> yprime) const;
  State value_at(double t) const;
  // The last successful step; throws std::logic_error before the first.
  StepInterval last_step() const;
  // The polynomial of the last successful step over the interval value_at
  // accepts, with the values value_at gives (it is what value_at and the
  // events evaluate), except at the step's end after a call that returned
  // there: the interpolant then holds the y() and yprime() returned and
  // gives them at its end, bit for bit, where value_at gives the
  // polynomial's (a few roundings apart).  Collect one after every step for
  // a dae::Solution.  Throws std::logic_error before the first step.
  Interpolant interpolant() const;

  // The names the texts of this integrator give the options (problems,
  // Result::message, diagnoses); the C++ names by default.
  void set_option_names(OptionNames names);
  const OptionNames& option_names() const { return names_; }

  // The point reached by the last return, and y, y' there.
  double t() const { return t_; }
  std::span<const double> y() const { return y_; }
  std::span<const double> yprime() const { return yprime_; }
  std::int32_t size() const { return neq_; }

  Statistics statistics() const;
  // The options in use, with tolerances as the integrator may have raised them.
  const Options& options() const { return options_; }

  // Move or drop the stop point; takes effect on the next call.  A TSTOP
  // between t() and the end of the step already taken is reached from that
  // step's history (Status::tstop_reached, y() interpolated there).
  void set_tstop(std::optional<double> tstop);

  // Event functions, located after every step from the next call on
  // (dae/events.hpp, docs/events.md); an empty list switches events off.
  // They stay set across restarts.  Their values at t() (or, when the
  // initial y' is computed, at the start of the first step) are never events.
  void set_events(std::vector<EventFunction> functions, EventOptions options = {});
  EventStatistics event_statistics() const { return events_.statistics(); }
  // Whether set_events gave this integrator event functions.
  bool has_events() const { return events_.active(); }

  // Start the problem again from t(), y(), y' (after a change of the problem
  // the callables see, such as a parameter that jumps): the history, the
  // counters and events not yet reported are discarded, as for a new
  // problem.
  void restart();
  // Start again from new values (and options, if given).  Everything is
  // checked before anything changes: after an IllegalInput the integrator
  // goes on as if the call had not been made.
  void restart(double t0, std::vector<double> y0, std::vector<double> yprime0);
  void restart(double t0, std::vector<double> y0, std::vector<double> yprime0,
               Options options);

 private:
  friend class detail::EventSearch;
  class Entry;

  // Replaces the arrays by those of a new start (restart's common part).
  void commit_start(detail::Storage& storage) noexcept;
  Result call_aiming_at(double tout, bool one_step);
  struct StepsToward;  // steps_toward's state while the integrator runs
  Result call(double tout, bool one_step, StepsToward* steps = nullptr);
  Result call_without_events(double tout, bool one_step);
  Result call_once(double tout, bool every_step, std::int32_t step_limit = 0,
                   StepsToward* steps = nullptr);
  Result call_with_events(double tout, bool one_step);
  std::optional<Result> answer_before_tstop(double tout);
  Result step_limit_reached() const;
  // The TOUT step_toward asks for next.
  double step_target(double bound) const;
  void check_call_input(double tout) const;
  bool has_history() const;
  // Y, YPRIME and the next step size are finite (and the step size not 0).
  bool own_values_usable() const;
  // last_step(), reaching back to t0 for the first step after a computed
  // initial y' (see value_at).
  StepInterval interpolation_interval() const;
  void check_live() const;
  // The polynomial of the last step copied from the workspace after a call
  // (`stepped`: the call took a step).
  void keep_history(bool stepped);
  void keep_end_values();
  std::string message_of(const Result& result) const;

  detail::UseState use_;
  Problem problem_;
  Options options_;
  std::int32_t neq_ = 0;
  double t_ = 0.0;
  std::vector<double> y_;
  std::vector<double> yprime_;
  std::vector<double> rtol_;
  std::vector<double> atol_;
  std::vector<std::int32_t> info_;
  std::vector<double> rwork_;
  std::vector<std::int32_t> iwork_;
  // The state of the extensions that keep it (dae_extensions::work).
  std::vector<double> extension_work_;
  // The sparse solver with Options::sparsity, made again for every start.
  detail::SparseRoutePointer sparse_;
  std::int32_t idid_ = 0;
  std::optional<double> last_tout_;
  // Where the problem started (construction or restart), where the last
  // step started, and the step count when the running call began.
  double start_t_ = 0.0;
  double step_begin_ = 0.0;
  std::int64_t steps_at_call_ = 0;
  detail::EventSearch events_;
  // Events located by a call that then threw, for the next call.
  std::vector<Event> pending_events_;
  // Options::initial_condition is still to be applied to this start
  // (integrator_initial.cpp).
  bool initial_values_pending_ = false;
  std::optional<Result> compute_initial_values();
  // The last step's polynomial, for value_at, the events and interpolant().
  Interpolant history_;
  OptionNames names_;
  // The Krylov route's solver, workspace and preconditioner (Options::krylov).
  std::unique_ptr<detail::KrylovRoute> krylov_;
};

}  // namespace dae
