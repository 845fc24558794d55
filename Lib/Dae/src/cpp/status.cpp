// Names of the result codes, for messages and test output.
#include "dae/integrator.hpp"

namespace dae {

// Maps a Status to a string literal spelled like its enumerator, so the caller gets static storage
// and has nothing to free. The switch has no default, and a value that matches no case drops out
// of it to the return at the end.
const char* to_string(Status status) {
  switch (status) {
    case Status::step_taken: return "step_taken";
    case Status::tstop_reached: return "tstop_reached";
    case Status::tout_reached: return "tout_reached";
    case Status::too_many_steps: return "too_many_steps";
    case Status::too_much_accuracy: return "too_much_accuracy";
    case Status::bad_weight: return "bad_weight";
    case Status::step_below_resolution: return "step_below_resolution";
    case Status::output_not_finite: return "output_not_finite";
    case Status::error_test_failed: return "error_test_failed";
    case Status::corrector_failed: return "corrector_failed";
    case Status::singular_matrix: return "singular_matrix";
    case Status::corrector_and_error_test: return "corrector_and_error_test";
    case Status::residual_cannot_evaluate: return "residual_cannot_evaluate";
    case Status::stopped_by_residual: return "stopped_by_residual";
    case Status::initial_yprime_failed: return "initial_yprime_failed";
    case Status::illegal_input: return "illegal_input";
    case Status::terminal_event: return "terminal_event";
    case Status::refused_to_continue: return "refused_to_continue";
    case Status::preconditioner_failed: return "preconditioner_failed";
  }
  // Reached only by a value without a case above, such as an integer cast to Status. The pointer
  // is thus never null and can be printed without a test.
  return "unknown";
}

}  // namespace dae
