// What one dae_integrate call of dae::Integrator carries to its callbacks.
//
// The integrator passes user_reals through to the callbacks untouched, so
// the context travels there: the C callbacks below turn the raw arrays into
// spans and call the problem's callables.  An exception from a callable is
// caught and kept here (it must not unwind through the integrator); the
// residual then asks the integrator to stop, and the class rethrows it once
// dae_integrate has returned.  The messages of the call are collected here by
// the thread's message handler.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "dae/dae.h"
#include "dae/integrator.hpp"

namespace dae::detail {

class KrylovRoute;  // integrator_krylov.h

struct CallContext {
  const Problem* problem = nullptr;
  std::int32_t neq = 0;
  bool banded = false;
  std::int32_t lower = 0;
  std::int32_t upper = 0;
  // The sparse route: the pattern (with its diagonal) of the values the
  // Jacobian fills; null on the dense and banded routes.
  const SparsityPattern* sparse_pattern = nullptr;
  std::exception_ptr error;  // the first exception a callable threw
  bool asked_smaller_step = false;  // the residual returned reduce_step
  std::string messages;      // lines, each ended by '\n'
  KrylovRoute* krylov = nullptr;  // the Krylov route's callables, when it is used
};

// The context as user_reals, and back.  The integrator never reads the
// array it is given; only these callbacks do.
inline double* as_user_reals(CallContext& context) {
  return reinterpret_cast<double*>(&context);
}
inline CallContext& from_user_reals(double* user_reals) {
  return *reinterpret_cast<CallContext*>(user_reals);
}

// The callbacks handed to dae_integrate for every dae::Integrator.
extern "C" void dae_cpp_residual(const double* t, const double* y, const double* yprime,
                             double* delta, int32_t* ires, double* user_reals,
                             int32_t* user_ints);
extern "C" void dae_cpp_jacobian(const double* t, const double* y, const double* yprime,
                             double* iter_matrix, const double* jac_coef, double* user_reals,
                             int32_t* user_ints);

// While alive, this thread's integrator messages go into context.messages;
// the handler in force before is put back at the end.
class CollectMessages {
 public:
  explicit CollectMessages(CallContext& context);
  ~CollectMessages();
  CollectMessages(const CollectMessages&) = delete;
  CollectMessages& operator=(const CollectMessages&) = delete;

 private:
  dae_message_handler_fn previous_handler_ = nullptr;
  void* previous_context_ = nullptr;
};

}  // namespace dae::detail
