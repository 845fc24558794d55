// The integrator's typed view of one problem's workspace.
//
// Every formula of the integrator counts workspace positions from 1, as the
// public header documents them.  This file is the one place that turns such
// a position into a C++ element, and the one place that knows where the
// vectors lie behind the fixed heads of RWORK and IWORK: the rest of the
// integrator names slots (ws.current_t(), ws.order()) and vectors
// (ws.wt(), ws.phi(j), ws.iter_matrix()), never positions.  The view owns
// nothing and allocates nothing; dae_integrate builds one per call.
#pragma once

#include <cstdint>

#include "common/one_based.h"
#include "core/failure_record.h"
#include "dae/dae.h"

namespace dae {

// INFO(position), counted from 1.
inline std::int32_t& info_at(std::int32_t* info, int position) { return info[position - 1]; }

// The options of INFO(2) to INFO(11), read once at the start of a call by
// one rule: an option is on when its element is 1.  The first call of a
// problem accepts only 0 and 1; later calls are not checked again, and any
// value but 1 then reads as off.
struct Flags {
  bool vector_tolerances = false;  // INFO(2)
  bool every_step = false;         // INFO(3)
  bool use_tstop = false;          // INFO(4)
  bool user_jacobian = false;      // INFO(5)
  bool banded = false;             // INFO(6)
  bool use_hmax = false;           // INFO(7)
  bool use_h0 = false;             // INFO(8)
  bool use_maxord = false;         // INFO(9)
  bool nonnegative = false;        // INFO(10)
  bool compute_yprime = false;     // INFO(11)
};

inline Flags read_flags(std::int32_t* info) {
  auto on = [info](int position) { return info_at(info, position) == 1; };
  Flags flags;
  flags.vector_tolerances = on(DAE_INFO_VECTOR_TOLERANCES);
  flags.every_step = on(DAE_INFO_EVERY_STEP);
  flags.use_tstop = on(DAE_INFO_USE_TSTOP);
  flags.user_jacobian = on(DAE_INFO_USER_JACOBIAN);
  flags.banded = on(DAE_INFO_BANDED);
  flags.use_hmax = on(DAE_INFO_USE_HMAX);
  flags.use_h0 = on(DAE_INFO_USE_H0);
  flags.use_maxord = on(DAE_INFO_USE_MAXORD);
  flags.nonnegative = on(DAE_INFO_NONNEGATIVE);
  flags.compute_yprime = on(DAE_INFO_COMPUTE_YPRIME);
  return flags;
}

// The user's callbacks and the arrays passed through to them.
struct Callbacks {
  dae_residual_fn residual;
  dae_jacobian_fn jacobian;
  double* user_reals;
  std::int32_t* user_ints;
};

// Where the vectors of RWORK begin, from NEQ and MAXORD:
//   delta, error_acc and WT of NEQ reals each, the NEQ x (MAXORD + 1)
//   difference table, then the iteration matrix.
struct VectorLayout {
  std::int64_t delta;
  std::int64_t error_acc;
  std::int64_t wt;
  std::int64_t diff_table;
  std::int64_t iter_matrix;
};

inline VectorLayout vector_layout(std::int32_t neq, std::int32_t maxord) {
  const std::int64_t n = neq;
  VectorLayout layout;
  layout.delta = DAE_RWORK_DELTA;
  layout.error_acc = layout.delta + n;
  layout.wt = layout.delta + 2 * n;
  layout.diff_table = layout.delta + 3 * n;
  layout.iter_matrix = layout.diff_table + (std::int64_t{maxord} + 1) * n;
  return layout;
}

// A read-only view of a problem's RWORK and IWORK, for code that only reads
// them (the C++ class's interpolation and failure diagnosis): every accessor
// returns a value or a pointer to const.  The vectors need MAXORD (IWORK(3))
// to be set, as after any call that passed the checks of a new problem.
class WorkspaceView {
 public:
  WorkspaceView(std::int32_t neq, const double* rwork, const std::int32_t* iwork)
      : neq_(neq), rwork_(rwork), iwork_(iwork),
        vectors_(vector_layout(neq, iwork_(DAE_IWORK_MAXORD))) {}

  std::int32_t neq() const { return neq_; }

  double h() const { return rwork_(DAE_RWORK_H); }
  double current_t() const { return rwork_(DAE_RWORK_CURRENT_T); }
  double jac_coef() const { return rwork_(DAE_RWORK_JAC_COEF); }
  double jac_coef_old() const { return rwork_(DAE_RWORK_JAC_COEF_OLD); }
  double h_old() const { return rwork_(DAE_RWORK_H_OLD); }
  double unit_roundoff() const { return rwork_(DAE_RWORK_UNIT_ROUNDOFF); }
  const double* psi_sums() const { return rwork_.at(DAE_RWORK_PSI_SUMS); }

  const double* delta() const { return rwork_.at(vectors_.delta); }
  const double* error_acc() const { return rwork_.at(vectors_.error_acc); }
  const double* wt() const { return rwork_.at(vectors_.wt); }
  const double* diff_table() const { return rwork_.at(vectors_.diff_table); }

  std::int32_t maxord() const { return iwork_(DAE_IWORK_MAXORD); }
  std::int32_t matrix_type() const { return iwork_(DAE_IWORK_MATRIX_TYPE); }
  std::int32_t order() const { return iwork_(DAE_IWORK_ORDER); }
  std::int32_t last_order() const { return iwork_(DAE_IWORK_LAST_ORDER); }
  std::int32_t step_state() const { return iwork_(DAE_IWORK_STEP_STATE); }
  std::int32_t step_factor_status() const { return iwork_(DAE_IWORK_STEP_FACTOR_STATUS); }
  std::int32_t initial_factor_status() const {
    return iwork_(DAE_IWORK_INITIAL_FACTOR_STATUS);
  }

 private:
  std::int32_t neq_;
  Vector1<const double> rwork_;
  Vector1<const std::int32_t> iwork_;
  VectorLayout vectors_;
};

// The integrator's own view, through which it writes: its accessors are
// const because the view is, not the workspace behind it.
class Workspace {
 public:
  // The fixed slots can be used at once; the vectors once place_vectors()
  // has been called, which needs MAXORD (IWORK(3)) and `matrix_size`
  // (IWORK(16)) to be set.
  Workspace(std::int32_t neq, std::int32_t* info, double* rwork, std::int32_t* iwork)
      : neq_(neq), info_(info), rwork_(rwork), iwork_(iwork) {}

  void place_vectors() {
    vectors_ = vector_layout(neq_, maxord());
    save_start_ = matrix_size() + 1;
  }

  std::int32_t neq() const { return neq_; }

  // INFO(1): 0 until the step has set up a new problem, then 1; -1 after an
  // error.  The other elements are read once, into flags.
  std::int32_t& start() const { return info_at(info_, DAE_INFO_START); }
  Flags flags{};
  // The extensions of this call; all off for dae_integrate.
  dae_extensions extensions = dae_extensions_default();
  // Where the step and the initial-derivative computation record a failed
  // attempt; none for dae_integrate.
  FailureRecord* record = nullptr;

  // ---- RWORK: fixed slots ----
  double& tstop() const { return rwork_(DAE_RWORK_TSTOP); }
  double& hmax() const { return rwork_(DAE_RWORK_HMAX); }
  double& h() const { return rwork_(DAE_RWORK_H); }
  double& current_t() const { return rwork_(DAE_RWORK_CURRENT_T); }
  double& jac_coef() const { return rwork_(DAE_RWORK_JAC_COEF); }
  double& jac_coef_old() const { return rwork_(DAE_RWORK_JAC_COEF_OLD); }
  double& h_old() const { return rwork_(DAE_RWORK_H_OLD); }
  double& rate_factor() const { return rwork_(DAE_RWORK_RATE_FACTOR); }
  double& unit_roundoff() const { return rwork_(DAE_RWORK_UNIT_ROUNDOFF); }

  // The six-element coefficient arrays, element j counted from 1.
  Vector1<double> alpha() const { return Vector1<double>(rwork_.at(DAE_RWORK_ALPHA_COEF)); }
  Vector1<double> beta() const { return Vector1<double>(rwork_.at(DAE_RWORK_BETA_COEF)); }
  Vector1<double> gamma() const { return Vector1<double>(rwork_.at(DAE_RWORK_GAMMA_COEF)); }
  Vector1<double> psi() const { return Vector1<double>(rwork_.at(DAE_RWORK_PSI_SUMS)); }
  Vector1<double> sigma() const { return Vector1<double>(rwork_.at(DAE_RWORK_SIGMA_COEF)); }
  double* psi_sums() const { return rwork_.at(DAE_RWORK_PSI_SUMS); }

  // ---- RWORK: the vectors ----
  double* delta() const { return rwork_.at(vectors_.delta); }
  double* error_acc() const { return rwork_.at(vectors_.error_acc); }
  double* wt() const { return rwork_.at(vectors_.wt); }
  double* diff_table() const { return rwork_.at(vectors_.diff_table); }
  // Column j of the difference table, counted from 1.
  double* phi(std::int32_t j) const {
    return rwork_.at(vectors_.diff_table + std::int64_t{j - 1} * neq_);
  }
  // The matrix area, followed by the save area of the banded differences.
  double* iter_matrix() const { return rwork_.at(vectors_.iter_matrix); }
  // The first position of iter_matrix behind the matrix area, counted from 1.
  std::int32_t save_start() const { return save_start_; }

  // ---- IWORK ----
  std::int32_t& ml() const { return iwork_(DAE_IWORK_ML); }
  std::int32_t& mu() const { return iwork_(DAE_IWORK_MU); }
  std::int32_t& maxord() const { return iwork_(DAE_IWORK_MAXORD); }
  std::int32_t& matrix_type() const { return iwork_(DAE_IWORK_MATRIX_TYPE); }
  std::int32_t& matrix_state() const { return iwork_(DAE_IWORK_MATRIX_STATE); }
  std::int32_t& phase() const { return iwork_(DAE_IWORK_PHASE); }
  std::int32_t& order() const { return iwork_(DAE_IWORK_ORDER); }
  std::int32_t& last_order() const { return iwork_(DAE_IWORK_LAST_ORDER); }
  std::int32_t& const_steps() const { return iwork_(DAE_IWORK_CONST_STEPS); }
  std::int32_t& steps_at_entry() const { return iwork_(DAE_IWORK_STEPS_AT_ENTRY); }
  std::int32_t& step_count() const { return iwork_(DAE_IWORK_STEP_COUNT); }
  std::int32_t& residual_count() const { return iwork_(DAE_IWORK_RESIDUAL_COUNT); }
  std::int32_t& jacobian_count() const { return iwork_(DAE_IWORK_JACOBIAN_COUNT); }
  std::int32_t& error_test_failures() const { return iwork_(DAE_IWORK_ERROR_TEST_FAILURES); }
  std::int32_t& convergence_failures() const {
    return iwork_(DAE_IWORK_CONVERGENCE_FAILURES);
  }
  std::int32_t& matrix_size() const { return iwork_(DAE_IWORK_MATRIX_SIZE); }
  std::int32_t& step_state() const { return iwork_(DAE_IWORK_STEP_STATE); }
  std::int32_t& step_factor_status() const { return iwork_(DAE_IWORK_STEP_FACTOR_STATUS); }
  std::int32_t& initial_factor_status() const {
    return iwork_(DAE_IWORK_INITIAL_FACTOR_STATUS);
  }
  // The whole of IWORK, as the matrix routines take it.
  std::int32_t* iwork() const { return iwork_.data(); }

 private:
  std::int32_t neq_;
  std::int32_t* info_;
  Vector1<double> rwork_;
  Vector1<std::int32_t> iwork_;
  VectorLayout vectors_{};
  std::int32_t save_start_ = 0;
};

}  // namespace dae
