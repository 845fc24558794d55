// The integrator's view of the caller's RWORK and IWORK.
//
// Every formula of the integrator counts workspace positions from 1, as the
// public header documents them; this file is the one place that turns such a
// position into a C++ element, and the one place that knows where the
// vectors lie behind the fixed heads of the two arrays.
#pragma once

#include <cstdint>

#include "dae/dae.h"

namespace dae {

// RWORK(position) and IWORK(position), counted from 1.
class RealWork {
 public:
  explicit RealWork(double* base) : base_(base) {}
  double& operator()(std::int64_t position) const { return base_[position - 1]; }
  // The address of RWORK(position), for a vector or table starting there.
  double* at(std::int64_t position) const { return base_ + (position - 1); }

 private:
  double* base_;
};

class IntWork {
 public:
  explicit IntWork(std::int32_t* base) : base_(base) {}
  std::int32_t& operator()(std::int64_t position) const { return base_[position - 1]; }
  std::int32_t* at(std::int64_t position) const { return base_ + (position - 1); }

 private:
  std::int32_t* base_;
};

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

}  // namespace dae
