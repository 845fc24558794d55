// The C callbacks through which dae_integrate reaches the callables of a
// dae::Problem, and the message handler that collects a call's messages.
#include <cstddef>
#include <span>

#include "cpp/call_context.h"

namespace dae::detail {

namespace {

constexpr std::int32_t ires_stop = static_cast<std::int32_t>(ResidualStatus::stop);

extern "C" void dae_cpp_collect_line(const char* line, int32_t length, void* context) {
  auto& call = *static_cast<CallContext*>(context);
  try {
    call.messages.append(line, static_cast<std::size_t>(length));
    call.messages.push_back('\n');
  } catch (...) {
    // Out of memory while keeping a message: the line is lost, the
    // integration is not.
  }
}

}  // namespace

extern "C" void dae_cpp_residual(const double* t, const double* y, const double* yprime,
                             double* delta, int32_t* ires, double* user_reals,
                             int32_t* /*user_ints*/) {
  CallContext& call = from_user_reals(user_reals);
  if (call.error) {
    // A callable has thrown: every further evaluation only asks to stop.
    *ires = ires_stop;
    return;
  }
  const auto n = static_cast<std::size_t>(call.neq);
  try {
    const ResidualStatus status =
        call.problem->residual()(*t, std::span<const double>(y, n),
                                 std::span<const double>(yprime, n), std::span<double>(delta, n));
    *ires = static_cast<std::int32_t>(status);
    if (status == ResidualStatus::reduce_step) call.asked_smaller_step = true;
  } catch (...) {
    call.error = std::current_exception();
    *ires = ires_stop;
  }
}

extern "C" void dae_cpp_jacobian(const double* t, const double* y, const double* yprime,
                             double* iter_matrix, const double* jac_coef, double* user_reals,
                             int32_t* /*user_ints*/) {
  CallContext& call = from_user_reals(user_reals);
  // The Jacobian cannot ask the integrator to stop; after an exception the
  // next residual evaluation does.
  if (call.error) return;
  const auto n = static_cast<std::size_t>(call.neq);
  if (call.sparse_pattern != nullptr) {
    if (!call.problem->has_sparse_jacobian()) return;
    const SparsityPattern& pattern = *call.sparse_pattern;
    try {
      const SparseMatrixView pd(
          pattern, std::span<double>(iter_matrix, static_cast<std::size_t>(pattern.nonzeros())));
      call.problem->sparse_jacobian()(*t, std::span<const double>(y, n),
                                      std::span<const double>(yprime, n), *jac_coef, pd);
    } catch (...) {
      call.error = std::current_exception();
    }
    return;
  }
  if (!call.problem->has_jacobian()) return;
  const MatrixView pd = call.banded
                            ? MatrixView(iter_matrix, call.neq, call.lower, call.upper)
                            : MatrixView(iter_matrix, call.neq);
  try {
    call.problem->jacobian()(*t, std::span<const double>(y, n),
                             std::span<const double>(yprime, n), *jac_coef, pd);
  } catch (...) {
    call.error = std::current_exception();
  }
}

CollectMessages::CollectMessages(CallContext& context) {
  dae_set_message_handler(dae_cpp_collect_line, &context, &previous_handler_, &previous_context_);
}

CollectMessages::~CollectMessages() {
  dae_set_message_handler(previous_handler_, previous_context_, nullptr, nullptr);
}

}  // namespace dae::detail
