/*
 * Turns the observable results of an integrator into lists of 64-bit words and text, then compares
 * two such lists. The recording methods each build one Entry and hand it to add, which optionally
 * prints it to stderr and appends it, so an entry's position is the order of the calls. Doubles go
 * in as bit patterns and signed integers as unsigned words. Calls that may throw are preceded by a
 * marker, 0 on success or a Kind on failure, so a failure becomes data to compare instead of
 * ending the recording. require_same walks both lists in step, so both sides must record under the
 * same labels in the same order.
 */
#include "steps_transcript.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <stdexcept>

#include "finding.h"

namespace fuzz::steps {

namespace {

// Words compare differently from doubles: 0.0 and -0.0 become unequal, and a NaN equals another
// with the same payload. 1.0 becomes 3ff0000000000000.
std::uint64_t bits(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// The conversion wraps modulo 2^64, so negative values stay distinct: -1 becomes ffffffffffffffff.
std::uint64_t count(std::int64_t v) { return static_cast<std::uint64_t>(v); }

// The length goes first so that neighbouring lists can't run together: {1.0} then {} gives 1,
// bits, 0, while {} then {1.0} gives 0, 1, bits.
void put(std::vector<std::uint64_t>& out, std::span<const double> values) {
  out.push_back(values.size());
  for (double v : values) out.push_back(bits(v));
}

// An exception in place of a value: its kind, never a number's bits
// (a NaN's payload could be anything, but not these small integers with
// the length before them).
enum Kind : std::uint64_t {
  // Starts at 1 because 0 in the same place marks a call that returned normally.
  illegal_input = 1,
  thrown_by_callable,
  logic_error,
  out_of_range,
  invalid_argument,
  other_std,
  other
};

// Rethrows the exception being handled to sort it by type, so it must run inside a catch block;
// with no active exception, the bare throw ends the program.
Kind current_kind(std::string& what) {
  try {
    throw;
  } catch (const dae::IllegalInput& e) {
    what = e.what();
    return illegal_input;
  } catch (const facade::Thrown& e) {
    what = e.what();
    // out_of_range and invalid_argument derive from logic_error, so their handlers must come
    // before its handler or they would never be reached.
    return thrown_by_callable;
  } catch (const std::out_of_range& e) {
    what = e.what();
    return out_of_range;
  } catch (const std::invalid_argument& e) {
    what = e.what();
    return invalid_argument;
  } catch (const std::logic_error& e) {
    what = e.what();
    return logic_error;
  } catch (const std::exception& e) {
    what = e.what();
    return other_std;
  } catch (...) {
    what = "(not a std::exception)";
    return other;
  }
}

// value_at(t) into out, or the kind of exception it throws.
void value_at(std::vector<std::uint64_t>& out, std::string& text, const dae::Integrator& it,
              double t) {
  // Both buffers are sized to the system before the call, and their contents are recorded only if
  // it returns, so partly written values never enter the transcript.
  const auto n = static_cast<std::size_t>(it.size());
  std::vector<double> y(n), yp(n);
  try {
    it.value_at(t, y, yp);
    out.push_back(0);
    put(out, y);
    put(out, yp);
  } catch (...) {
    std::string what;
    out.push_back(current_kind(what));
    text += "value_at: " + what + "\n";
  }
}

// Gives at most count words starting at from; a start at or past the end gives an empty string.
// Each word needs 18 bytes of the buffer: a space, 16 digits and the terminator.
std::string hex(const std::vector<std::uint64_t>& v, std::size_t from, std::size_t count = 12) {
  std::string s;
  char buffer[32];
  for (std::size_t k = from; k < v.size() && k - from < count; ++k) {
    std::snprintf(buffer, sizeof buffer, " %016llx", static_cast<unsigned long long>(v[k]));
    s += buffer;
  }
  return s;
}

}  // namespace

Transcript::Transcript(bool tracing) : tracing_(tracing) {
  const char* trace = std::getenv("FUZZ_TRACE");
  detailed_ = tracing && trace != nullptr && std::string(trace) == "2";
}

void Transcript::add(Entry e) {
  if (tracing_) {
    std::fprintf(stderr, "  %s: %zu numbers%s%s\n", e.label.c_str(), e.bits.size(),
                 e.text.empty() ? "" : "; ", e.text.c_str());
    if (detailed_) std::fprintf(stderr, "   %s\n", hex(e.bits, 0, e.bits.size()).c_str());
  }
  // The move comes last because the printing above still reads e.
  entries_.push_back(std::move(e));
}

void Transcript::state(const std::string& label, const dae::Integrator& it,
                       const facade::World& world) {
  Entry e{label, {}, {}};
  auto& b = e.bits;
  b.push_back(bits(it.t()));
  put(b, it.y());
  put(b, it.yprime());
  const dae::Statistics s = it.statistics();
  // A braced list in a range-for needs one element type, hence the explicit conversion of the two
  // orders to 64 bits.
  for (std::int64_t c : {s.steps, s.residual_evaluations, s.jacobian_evaluations,
                         s.error_test_failures, s.convergence_failures,
                         std::int64_t{s.last_order}, std::int64_t{s.next_order},
                         s.krylov.linear_iterations, s.krylov.jv_evaluations,
                         s.krylov.jv_residuals, s.krylov.preconditioner_setups,
                         s.krylov.preconditioner_solves, s.krylov.linear_convergence_failures,
                         s.krylov.restarts}) {
    b.push_back(count(c));
  }
  b.push_back(bits(s.last_step_size));
  b.push_back(bits(s.next_step_size));
  // The tolerances in use (raised after too_much_accuracy).
  put(b, it.options().rtol.values());
  put(b, it.options().atol.values());
  // What the callables counted: the same steps evaluate the same points.
  b.push_back(world.model.evaluations);
  b.push_back(world.jacobian_calls);
  try {
    const dae::StepInterval step = it.last_step();
    b.push_back(0);
    b.push_back(bits(step.begin));
    b.push_back(bits(step.end));
    // The ends, the midpoint and the quarter point: a step from 1 to 3 is sampled at 1, 3, 2 and
    // 1.5. The helper catches what each evaluation throws, so one failing point doesn't skip the
    // rest.
    for (double t : {step.begin, step.end, 0.5 * (step.begin + step.end),
                     step.begin + 0.25 * (step.end - step.begin)}) {
      value_at(b, e.text, it, t);
    }
  } catch (...) {
    std::string what;
    b.push_back(current_kind(what));
    e.text += "last_step: " + what + "\n";
  }
  try {
    const dae::Interpolant p = it.interpolant();
    b.push_back(0);
    b.push_back(p.empty() ? 1 : 0);
    b.push_back(bits(p.begin()));
    b.push_back(bits(p.end()));
    b.push_back(count(p.order()));
    b.push_back(count(p.size()));
    b.push_back(p.has_end_values() ? 1 : 0);
    put(b, p.end_y());
    put(b, p.end_yprime());
    // An empty interpolant is recorded by its properties alone and never evaluated.
    if (!p.empty()) {
      const auto n = static_cast<std::size_t>(p.size());
      std::vector<double> y(n), yp(n);
      for (double t : {p.end(), 0.5 * (p.begin() + p.end())}) {
        // Caught per point, so a failure at the end still leaves the midpoint to be tried, and the
        // outer handler isn't entered for it.
        try {
          p.evaluate(t, y, yp);
          b.push_back(0);
          put(b, y);
          put(b, yp);
        } catch (...) {
          std::string what;
          b.push_back(current_kind(what));
          e.text += "interpolant: " + what + "\n";
        }
      }
    }
  } catch (...) {
    std::string what;
    b.push_back(current_kind(what));
    e.text += "interpolant(): " + what + "\n";
  }
  add(std::move(e));
}

void Transcript::result(const std::string& label, const dae::Result& r) {
  Entry e{label, {}, {}};
  auto& b = e.bits;
  b.push_back(count(static_cast<std::int32_t>(r.status)));
  b.push_back(bits(r.t));
  b.push_back(r.events.size());
  e.text = "message: " + r.message + "messages: " + r.messages;
  // The 1 or 0 written first tells a result with a diagnosis from one without; both inner lists
  // carry their lengths for the same reason as in put.
  if (r.diagnosis) {
    const dae::Diagnosis& d = *r.diagnosis;
    b.push_back(1);
    b.push_back(count(d.idid));
    b.push_back(bits(d.attempt_t));
    b.push_back(bits(d.attempt_h));
    b.push_back(count(d.zero_pivot_column));
    b.push_back(d.lost_increment_columns.size());
    for (std::int32_t c : d.lost_increment_columns) b.push_back(count(c));
    b.push_back(d.components.size());
    for (const dae::Blame& blame : d.components) {
      b.push_back(count(blame.index));
      b.push_back(bits(blame.weighted));
    }
    b.push_back(d.residual_asked_smaller_step ? 1 : 0);
    e.text += "diagnosis: " + d.failure + " / " + d.components_meaning + " / " + d.text();
  } else {
    b.push_back(0);
  }
  add(std::move(e));
}

void Transcript::exception(const std::string& label) {
  Entry e{label, {}, {}};
  e.bits.push_back(current_kind(e.text));
  add(std::move(e));
}

void Transcript::note(const std::string& label, std::uint64_t value) {
  add(Entry{label, {value}, {}});
}

void require_same(const Transcript& a, const Transcript& b, const char* a_name,
                  const char* b_name) {
  const auto& x = a.entries();
  const auto& y = b.entries();
  const std::size_t n = std::min(x.size(), y.size());
  for (std::size_t k = 0; k < n; ++k) {
    const Entry& p = x[k];
    const Entry& q = y[k];
    if (p.label == q.label && p.bits == q.bits && p.text == q.text) continue;
    // Finds the first differing word. If one list is a prefix of the other, this is the shorter
    // length and its excerpt prints blank; if only the label or text differs, both excerpts are
    // blank.
    std::size_t at = 0;
    while (at < p.bits.size() && at < q.bits.size() && p.bits[at] == q.bits[at]) ++at;
    std::fprintf(stderr,
                 "entry %zu differs\n  %s: %s\n    numbers from %zu of %zu:%s\n    text: %s\n"
                 "  %s: %s\n    numbers from %zu of %zu:%s\n    text: %s\n",
                 k, a_name, p.label.c_str(), at, p.bits.size(), hex(p.bits, at).c_str(),
                 p.text.c_str(), b_name, q.label.c_str(), at, q.bits.size(),
                 hex(q.bits, at).c_str(), q.text.c_str());
    finding("steps_toward and the step_toward calls it stands for differ in what they show");
  }
  // Reached once the common entries agree. With 5 and 7 entries, entries 0 to 4 were compared and
  // longer[5] is the first extra one, which exists because the sizes differ.
  if (x.size() != y.size()) {
    const auto& longer = x.size() > y.size() ? x : y;
    std::fprintf(stderr, "%s goes on after %zu entries with %s\n",
                 x.size() > y.size() ? a_name : b_name, n, longer[n].label.c_str());
    finding("steps_toward and the step_toward calls it stands for differ in what they do");
  }
}

}  // namespace fuzz::steps
