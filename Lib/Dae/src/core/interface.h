// The narrow interface through which the C++ class dae::Integrator uses the
// integrator core beyond the C entry points: a call that records why it
// failed, the interpolation from the caller's workspace (or from a copy of
// its history), a read-only view
// of that workspace, and the difference increment the diagnosis probes
// with.  Nothing else of the core is meant for the class.
#pragma once

#include <cstdint>

#include "core/difference_increment.h"
#include "core/failure_record.h"
#include "core/workspace.h"
#include "dae/dae.h"

namespace dae::core {

// A call returning after every step (INFO(3) = 1) may hand each step it
// returns with IDID = 1 to `next`, given T there (Y, YPRIME, RWORK and IWORK
// as that return leaves them): true, with *tout set, goes on as the same
// call made again at once with that TOUT would, with the same values; false
// returns the step.
struct StepContinuation {
  bool (*next)(void* data, double t, double* tout) = nullptr;
  void* data = nullptr;
};

// dae_integrate_ext, and the step and the initial-derivative computation
// write each failed attempt into `record` (null: none).  With a null record
// it is dae_integrate_ext itself.
void integrate_recorded(dae_residual_fn residual, const std::int32_t* neq, double* t, double* y,
                        double* yprime, const double* tout, std::int32_t* info, double* rtol,
                        double* atol, std::int32_t* idid, double* rwork, const std::int32_t* lrw,
                        std::int32_t* iwork, const std::int32_t* liw, double* user_reals,
                        std::int32_t* user_ints, dae_jacobian_fn jacobian,
                        const dae_extensions* extensions, FailureRecord* record,
                        const StepContinuation* continuation = nullptr);

// Y and YPRIME at t from the history that the last step taken left in the
// workspace: the interpolation the driver itself uses at TOUT, with the
// order of that step, from the point it reached.
void interpolate(const WorkspaceView& ws, double t, double* y, double* yprime);

// The same interpolation from a copy of that history (dae::Interpolant):
// the order + 1 columns of `neq` modified divided differences and the past
// step-size sums, ending at current_t.
void interpolate(double current_t, std::int32_t order, std::int32_t neq,
                 const double* diff_table, const double* psi_sums, double t, double* y,
                 double* yprime);

}  // namespace dae::core
