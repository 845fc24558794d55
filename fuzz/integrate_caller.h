// A caller of dae_integrate whose every input comes from the fuzz bytes:
// NEQ, INFO, T and TOUT, Y and YPRIME, the tolerances, TSTOP, HMAX and H0,
// ML, MU and MAXORD, LRW and LIW (and arrays of exactly those lengths), the
// content of the workspace it hands over, and the model.  Later calls
// continue the problem with a new TOUT and changed options, act on an error
// return (continue, start again, or not at all), or start a new problem in
// the same arrays.
#pragma once

#include <cstdint>

#include "byte_reader.h"
#include "exact_array.h"
#include "integrate_model.h"

namespace fuzz {

struct Caller {
  std::int32_t neq = 1;
  double t = 0.0;
  double tout = 0.0;
  ExactArray<std::int32_t> info;  // the eleven elements the integrator reads
  ExactArray<double> y, yprime, rtol, atol, rwork;
  ExactArray<std::int32_t> iwork;
  std::int32_t lrw = 0, liw = 0, idid = 0;
  std::int32_t user_ints[4] = {11, 22, 33, 44};
  Model model;

  // What the caller knows about the problem so far.
  bool step_set_up = false;         // a step has run since the problem started
  bool problem_inputs_finite = true;  // every input read since then was finite
  // A new problem was rejected before the integrator wrote anything into
  // IWORK, after an earlier problem had taken a step: that problem's history
  // survives, so INFO(1) = 1 would continue it with the arguments of the
  // rejected one, against the calling protocol.  The caller does not.
  bool earlier_history_survives = false;
  bool earlier_set_up = false;  // step_set_up of the problem before this one

  // The elements of Y, YPRIME and the vector tolerances that exist: NEQ when
  // it is small, else a few (such a problem must be rejected).
  std::int32_t vector_length() const;
  // The element of INFO, RWORK or IWORK at a position counted from 1, or
  // `absent` when the array is shorter.
  std::int32_t info_at(int p) const { return info[static_cast<std::size_t>(p - 1)]; }
  double rwork_at(int p, double absent) const;
  std::int32_t iwork_at(int p, std::int32_t absent) const;

  void read_new_problem(ByteReader& in);
  void read_next_call(ByteReader& in);
  void call();

 private:
  void read_tolerances(ByteReader& in);
  void size_tolerances();
};

// The workspace lengths a problem needs, in 128 bits so that nothing wraps;
// 0 when the arguments describe no problem.
__int128 needed_lrw(std::int32_t neq, std::int32_t maxord, bool banded, bool user_jacobian,
                    std::int32_t ml, std::int32_t mu);
__int128 needed_liw(std::int32_t neq);

}  // namespace fuzz
