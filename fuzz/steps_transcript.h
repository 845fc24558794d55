// What a caller of dae::Integrator can see, written down bit for bit: the
// state after a step or a return (t, y, y', the last step, value_at at a
// few points of it, the interpolant, the counters, the tolerances in use,
// what the callables counted), a Result with its messages and diagnosis,
// and an exception's kind and text.  Two integrators that must behave
// alike keep one transcript each; the first entry in which they differ is
// the finding.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "dae/integrator.hpp"
#include "facade_problem.h"

namespace fuzz::steps {

struct Entry {
  std::string label;                // where: "round 2, step 3: state"
  std::vector<std::uint64_t> bits;  // numbers as their bit patterns, NaNs included
  std::string text;                 // messages, diagnosis, an exception's what()
};

class Transcript {
 public:
  // tracing: each entry is printed as it is written, with all its numbers
  // when FUZZ_TRACE is "2".
  explicit Transcript(bool tracing);

  void state(const std::string& label, const dae::Integrator& it, const facade::World& world);
  void result(const std::string& label, const dae::Result& r);
  // The exception being handled (call from a catch block).
  void exception(const std::string& label);
  void note(const std::string& label, std::uint64_t value);

  const std::vector<Entry>& entries() const { return entries_; }

 private:
  void add(Entry e);

  bool tracing_;
  bool detailed_ = false;
  std::vector<Entry> entries_;
};

// Stops with a finding at the first entry in which the transcripts differ.
void require_same(const Transcript& a, const Transcript& b, const char* a_name,
                  const char* b_name);

}  // namespace fuzz::steps
