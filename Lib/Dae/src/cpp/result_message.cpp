// Result::message: the outcome of a call in words, with the point reached,
// the step size of a failing step and the options involved in place, named
// as the integrator's OptionNames name them.  The integrator's own lines stay
// in Result::messages.
#include <string>
#include <string_view>

#include "cpp/general_text.h"
#include "cpp/text.h"
#include "dae/integrator.hpp"

namespace dae {

namespace {

// Words the outcome of an integrator call for a reader. Results without a diagnosis that took a
// step or reached the target go through a short path; the others get a sentence chosen by status,
// then a newline and the text of the diagnosis if there is one. Times are shown with 10 digits and
// step sizes with 3. Option names, the step limit and the step size come from the integrator, not
// from the Result, so the message must be made while the integrator still holds the state of that
// call.
std::string number(int digits, double value) { return detail::general_string(value, digits); }

std::string point(double t) { return number(10, t); }
std::string size_of_step(double h) { return number(3, h); }

// The text of a call that ended well, its point and newline made in one
// piece: dae.solve words every step.
std::string text_with_point(std::string_view text, double t) {
  char buffer[32];
  // The length is taken from the returned end pointer, so the append needs no terminating null.
  // The extra 1 in the reserve is for the newline.
  const char* end = detail::general_text(buffer, t, 10);
  std::string s;
  s.reserve(text.size() + static_cast<std::size_t>(end - buffer) + 1);
  s.append(text);
  s.append(buffer, static_cast<std::size_t>(end - buffer));
  s.push_back('\n');
  return s;
}

}  // namespace

std::string Integrator::message_of(const Result& result) const {
  // These two texts also stand in the switch, where they serve results that carry a diagnosis. A
  // change of wording has to be made in both places.
  if (!result.diagnosis) {
    if (result.status == Status::step_taken) {
      return text_with_point("a step was taken to t = ", result.t);
    }
    if (result.status == Status::tout_reached) {
      return text_with_point("the integration reached t = ", result.t);
    }
  }
  // Formatted only for the texts that show them.
  const auto at_t = [&] { return " at t = " + point(result.t); };
  // DAE_RWORK_H counts positions from 1, hence the subtraction.
  const auto with_h = [&] {
    return at_t() + " with step size " + size_of_step(rwork_[DAE_RWORK_H - 1]);
  };
  std::string s;
  switch (result.status) {
    case Status::step_taken:
      s = "a step was taken to t = " + point(result.t);
      break;
    case Status::tstop_reached:
      s = "the integration reached " + names_.tstop + " = " + point(result.t);
      break;
    case Status::tout_reached:
      s = "the integration reached t = " + point(result.t);
      break;
    case Status::terminal_event:
      // The last event in the list is taken as the one that ended the integration. The test for an
      // empty list keeps back() from being called on it; the text then shows index 0.
      s = "the terminal event function " +
          detail::integer_text(result.events.empty() ? 0 : result.events.back().index) +
          " ended the integration" + at_t();
      break;
    case Status::too_many_steps:
      // max_steps is optional, and value_or gives 0 rather than reading an unset value.
      s = "the step limit " + names_.max_steps + " = " +
          detail::integer_text(options_.max_steps.value_or(0)) + " was reached" + at_t() +
          " before the target (raise " + names_.max_steps + ", or set it to " +
          names_.no_step_limit + " for no limit)";
      break;
    case Status::too_much_accuracy:
      s = "the tolerances were too small for double precision" + at_t() +
          "; the integrator has raised them (see the options in use) and may go on";
      break;
    case Status::bad_weight:
      // With a zero atol the weight vanishes as soon as y_i is 0, whatever rtol is: rtol * 0 + 0 =
      // 0. That is why the advice is about atol.
      s = "an error weight " + names_.rtol + " * |y_i| + " + names_.atol +
          " became zero or negative" + at_t() + " (give a positive " + names_.atol + ")";
      break;
    case Status::step_below_resolution:
      // For example, doubles near t = 1e10 lie about 1.9e-6 apart, so adding h = 1e-7 gives t
      // back.
      s = "the step size fell below the resolution of t (t + h == t)" + with_h();
      break;
    case Status::output_not_finite:
      s = "y or y' interpolated at the target is beyond the range of double precision; "
          "the integration stopped at the end of the step" + at_t();
      break;
    case Status::error_test_failed:
      // The comma ends the inserted clause; with_h goes on with " at t = ".
      s = "the error test failed repeatedly, or with the smallest step size," + with_h();
      break;
    case Status::corrector_failed:
      s = "the corrector (Newton iteration) failed to converge repeatedly, or with the "
          "smallest step size," + with_h();
      break;
    case Status::singular_matrix:
      s = "the iteration matrix was singular" + with_h();
      break;
    case Status::corrector_and_error_test:
      s = "the corrector failed to converge and the error test failed repeatedly" + with_h();
      break;
    case Status::residual_cannot_evaluate:
      s = "the residual could not be evaluated (it asked for a smaller step) repeatedly" +
          with_h();
      break;
    case Status::stopped_by_residual:
      s = "the residual asked to stop the integration" + at_t();
      break;
    case Status::preconditioner_failed:
      s = "the preconditioner failed and cannot recover (" + names_.psetup + " or " +
          names_.psolve + " returned fail)" + at_t();
      break;
    case Status::initial_yprime_failed:
      s = "consistent initial derivatives could not be computed" + at_t();
      break;
    case Status::refused_to_continue:
      s = "the integrator refused to go on" + at_t() +
          " from values it computed itself (they are not finite, or the step size is 0)";
      break;
    case Status::illegal_input:
      // No point or step size is given here; the details come from the diagnosis, when there is
      // one.
      s = "illegal input";
      break;
  }
  // The newline ends the sentence before the diagnosis starts its own lines. A status without a
  // case above leaves s empty, and the message then begins with a bare newline.
  s += "\n";
  // The diagnosis gets the same names_, so both parts call an option by the same name.
  if (result.diagnosis) s += result.diagnosis->text(names_);
  return s;
}

}  // namespace dae
