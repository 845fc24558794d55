// One run of fuzz_facade: a dae::Integrator built from the bytes
// (facade_problem.h) and a sequence of up to sixteen operations on it
// (advance_to, step, value_at, restart, set_tstop, set_events, moves),
// each checked against what the class promises.
//
// An operation that throws IllegalInput must leave the object as it was.
// Besides comparing what can be observed before and after, the input is run
// a second time without those operations (fuzz_facade.cpp), and every other
// operation must then give the same outcome, bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "byte_reader.h"
#include "dae/integrator.hpp"
#include "facade_problem.h"

namespace fuzz::facade {

// What can be seen of an Integrator from outside.
struct Snapshot {
  double t = 0.0;
  std::vector<double> y, yprime;
  std::int32_t size = 0;
  dae::Statistics statistics;
  bool has_step = false;
  dae::StepInterval step;
  dae::EventStatistics events;
  std::vector<double> rtol, atol;
  std::optional<double> tstop;
};
Snapshot take(const dae::Integrator& it);
bool same(const Snapshot& a, const Snapshot& b);

class Session {
 public:
  // `skip`, when given, marks the operations not to make (by position).
  Session(const std::uint8_t* data, std::size_t size, const std::vector<char>* skip,
          bool tracing);
  void run();

  // One digest per operation made.
  const std::vector<std::uint64_t>& digests() const { return digests_; }
  // Per operation: 1 when it threw IllegalInput and changed nothing.
  const std::vector<char>& unchanged_by_illegal() const { return illegal_; }

 private:
  enum class How { advance, step_to, step };
  void operation(int position);
  void integrate(How how, double tout);
  void check_result(const dae::Result& r, const Snapshot& before, double tout, bool first_computing);
  void after_exception(const Snapshot& before, double tout);
  void on_illegal(const Snapshot& before, double tout, How how);
  void value_at(std::uint8_t kind, bool wrong_size);
  void restart(int kind);
  void set_tstop(std::uint8_t kind);
  void set_events();
  void move(int kind);
  void use_moved(int kind);
  double target(std::uint8_t kind, std::uint8_t fraction, double any);
  void record(std::uint64_t a, std::uint64_t b = 0);
  void record_state();
  void check_monotone();
  dae::StepInterval interpolation_interval(const dae::StepInterval& step, std::int64_t steps) const;
  bool try_value_at(double x, dae::State& s) const;
  std::uint64_t callable_calls() const;

  ByteReader in_;
  const std::vector<char>* skip_;
  bool tracing_;
  Setup setup_;
  World world_;
  std::unique_ptr<dae::Integrator> it_;
  std::unique_ptr<dae::Integrator> moved_;  // a moved-from object
  int n_ = 1;
  bool finite_ = true;           // every value given since the problem started was finite
  std::optional<double> last_tout_;
  std::int64_t reported_ = 0;    // events in results since set_events or restart
  // Events located by calls that threw, for the next call to report, and
  // the t() the first of those calls began at.
  std::int64_t pending_ = 0;
  double pending_from_ = 0.0;
  double problem_start_ = 0.0;   // t0 of the construction or the last restart
  bool failed_start_ = false;    // a call failed before the problem's first step
  bool after_tstop_ = false;     // the last result was tstop_reached
  double problem_direction_ = 0.0;  // sign of the steps, once one is taken
  std::optional<double> reached_;   // end of the last step
  bool ended_ = false;
  bool executing_ = true;           // this operation is made (not skipped)
  std::vector<std::uint64_t> digests_;
  std::vector<char> illegal_;
  std::uint64_t hash_ = 0;
};

}  // namespace fuzz::facade
