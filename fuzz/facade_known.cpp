/*
 * Keeps a process-wide mask of the faults that checks may let pass. read_tolerated fills it from
 * an environment variable, and require_known consults it before handing a failed check to finding,
 * tagged with the fault's name. Until read_tolerated has run, no fault is tolerated.
 */
#include "facade_known.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "finding.h"

namespace fuzz::facade {

namespace {

struct Entry {
  Known fault;
  const char* name;
};

// Each name is both the spelling accepted in the list and the tag in a report; a fault without an
// entry is reported as "?".
constexpr Entry entries[] = {
    {restart_unsafe, "restart-unsafe"},
    {illegal_after_steps, "illegal-after-steps"},
    {tout_at_step_end, "tout-at-step-end"},
    {events_before_start, "events-before-start"},
    {events_lost, "events-lost"},
    {reentrant, "reentrant"},
    {swallowed, "swallowed"},
    {moved_from, "moved-from"},
    {tstop_in_step, "tstop-in-step"},
    {terminal_last, "terminal-last"},
    {step_begin, "step-begin"},
    {nonfinite, "nonfinite"},
    {nonfinite_interpolated, "nonfinite-interpolated"},
    {stalled_steps, "stalled-steps"},
    {start_made_again, "start-made-again"},
    {tstop_answer_outside_step, "tstop-answer-outside-step"},
    {illegal_event_evaluations, "illegal-event-evaluations"},
    {illegal_keeps_tout, "illegal-keeps-tout"},
    {illegal_after_failed_start, "illegal-after-failed-start"},
};

std::uint32_t tolerated_mask = 0;

}  // namespace

void read_tolerated() {
  const char* list = std::getenv("FUZZ_FACADE_TOLERATE");
  if (list == nullptr) return;
  std::string rest = list;
  while (!rest.empty()) {
    // With no comma left, substr(0, npos) takes the whole remainder. "a,,b" yields a, an empty
    // item that is skipped, then b.
    const std::size_t comma = rest.find(',');
    const std::string item = rest.substr(0, comma);
    rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
    if (item.empty()) continue;
    bool known = false;
    for (const Entry& e : entries) {
      // The loop must not stop at a match, since "all" has to reach every entry to set its bit.
      if (item == "all" || item == e.name) {
        tolerated_mask |= e.fault;
        known = true;
      }
    }
    // A misspelt name ends the process with status 2 instead of being ignored.
    if (!known) {
      std::fprintf(stderr, "FUZZ_FACADE_TOLERATE: no check is called '%s'\n", item.c_str());
      std::exit(2);
    }
  }
}

bool tolerated(Known fault) { return (tolerated_mask & fault) != 0; }

const char* name(Known fault) {
  for (const Entry& e : entries) {
    if (e.fault == fault) return e.name;
  }
  return "?";
}

void require_known(bool holds, Known fault, const char* what) {
  if (holds || tolerated(fault)) return;
  const std::string text = std::string("[") + name(fault) + "] " + what;
  finding(text.c_str());
}

}  // namespace fuzz::facade
