// Checks of fuzz_facade that can be switched off one by one, so that a
// campaign can go on past a fault that is known and not yet mended.
// FUZZ_FACADE_TOLERATE names the faults to tolerate, separated by commas
// (or "all"); unset, every check is on.  Each name is one promise of
// dae::Integrator; docs/fuzzing.md lists them.
#pragma once

#include <cstdint>

namespace fuzz::facade {

enum Known : std::uint32_t {
  // A restart that throws IllegalInput leaves the object unchanged.  When
  // tolerated, restarts the harness knows to be illegal are not made.
  restart_unsafe = 1u << 0,
  // IllegalInput is thrown only when nothing was integrated.
  illegal_after_steps = 1u << 1,
  // advance_to(end of the step already taken) is no illegal input.
  tout_at_step_end = 1u << 2,
  // The events of a call whose first step computes the initial y' lie
  // within the call, with values of their own time.
  events_before_start = 1u << 3,
  // Every event counted in event_statistics() reaches a Result.
  events_lost = 1u << 4,
  // A call made from a callable of the object being integrated throws
  // std::logic_error.  When tolerated, no such call is made.
  reentrant = 1u << 5,
  // An exception of a callable reaches the caller of advance_to or step.
  swallowed = 1u << 6,
  // A moved-from object throws std::logic_error when used.  When
  // tolerated, a moved-from object is not used.
  moved_from = 1u << 7,
  // A TSTOP between t() and the end of the step already taken is accepted.
  tstop_in_step = 1u << 8,
  // With Status::terminal_event the last event is a terminal one.
  terminal_last = 1u << 9,
  // A step begins where the step before it ended.
  step_begin = 1u << 10,
  // No successful return leaves a non-finite y or y' from finite inputs.
  nonfinite = 1u << 11,
  // No step is taken that leaves t where it was (a step size below the
  // resolution of t), so that t() never goes back; last_step() of a call of
  // several steps begins where its step began, not at its end less H_OLD.
  stalled_steps = 1u << 15,
  // A call that throws IllegalInput evaluates no event function (the
  // counters of event_statistics() stay).
  illegal_event_evaluations = 1u << 12,
  // advance_to(tout) or step(tout) that throws IllegalInput leaves the TOUT
  // that step() aims at as it was.  (Checked by running the input again
  // without such calls; when tolerated, they are made in both runs.)
  illegal_keeps_tout = 1u << 13,
  // A call that starts a problem again after a failure before its first
  // step, and then throws IllegalInput, leaves the counters as they were.
  illegal_after_failed_start = 1u << 14,
  // As events_before_start, for a call that starts the problem again after
  // a failure before its first step: the backward Euler step begins at the
  // t() of that call.
  start_made_again = 1u << 16,
  // A TOUT behind t() after a TSTOP reached a rounding beyond the step is
  // IllegalInput, not an out_of_range from answering in the step.
  tstop_answer_outside_step = 1u << 17,
  // As `nonfinite`, for y and y' interpolated at TOUT (tout_reached); when
  // they are not finite the call fails with output_not_finite, at the end of
  // the step with its values, which are.
  nonfinite_interpolated = 1u << 18,
};

// Reads FUZZ_FACADE_TOLERATE once.
void read_tolerated();
bool tolerated(Known fault);
// The name of a check, as FUZZ_FACADE_TOLERATE spells it.
const char* name(Known fault);

// A broken promise: reports it with the check's name and stops, unless
// the check is tolerated.
void require_known(bool holds, Known fault, const char* what);

}  // namespace fuzz::facade
