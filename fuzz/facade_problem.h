// The problems fuzz_facade hands to dae::Integrator, read from the fuzz
// bytes: a model of integrate_model.h (1 to 4 equations, the residual's
// injected failures included) with or without a Jacobian, the initial
// values, every Options field (extreme and illegal values now and then)
// and event functions.  The callables also throw at chosen evaluations,
// call their own integrator while it integrates, and check the matrix view
// they are given.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "byte_reader.h"
#include "dae/integrator.hpp"
#include "integrate_model.h"

namespace fuzz::facade {

inline constexpr int max_equations = 4;

// What the harness's callables throw on purpose.
struct Thrown : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// An event function g: one of a few shapes of y, y' and t.
struct EventDefinition {
  int kind = 0;  // 0: y_i - c, 1: t - c, 2: y_i - y_j, 3: y'_i - c
  int i = 0, j = 0;
  double c = 0.0;
  dae::Direction direction = dae::Direction::both;
  bool terminal = false;
};
double event_value(const EventDefinition& e, double t, std::span<const double> y,
                   std::span<const double> yprime);

// The state the callables share with the harness.
struct World {
  Model model;
  // The n x n block of the model is evaluated for a y of n elements; the
  // Jacobian's mode is model.jacobian_mode.
  std::uint32_t throw_residual_at = 0;  // evaluation that throws (0: none)
  std::uint32_t throw_jacobian_at = 0;
  std::uint32_t throw_event_at = 0;
  std::uint32_t reenter_at = 0;  // residual evaluation that calls back in
  int reenter_kind = 0;  // 0 advance_to, 1 step(), 2 restart(), 3 set_tstop, 4 set_events
  std::uint32_t jacobian_calls = 0;
  std::uint32_t event_calls = 0;
  std::uint32_t event_budget = 20000;  // then g throws and the input ends

  dae::Integrator* active = nullptr;  // the object being driven
  // The band the harness has seen accepted, for the matrix view's check.
  bool banded = false;
  std::int32_t lower = 0, upper = 0;

  bool threw = false;            // a callable threw since the flag was cleared
  bool exhausted = false;        // the event budget is spent
  bool reentry_accepted = false;  // a call back in was not refused
  std::vector<EventDefinition> events;
  bool tracing = false;  // FUZZ_TRACE: the callables say what they do
};

struct Setup {
  int n = 1;
  double t0 = 0.0;
  double span = 1.0;       // the nominal interval length
  double direction = 1.0;  // +1 or -1
  std::vector<double> y0, yprime0;
  bool user_jacobian = false;
  dae::Options options;
  bool finite_inputs = true;  // model, values and options all finite
  bool set_events = false;
  dae::EventOptions event_options;
};

// Reads the problem; world.model and world's schedules are filled too.
void read_setup(ByteReader& in, Setup& setup, World& world);
// Reads options for a restart of an n-equation problem.
dae::Options read_options(ByteReader& in, int n, double span, double direction,
                          double t0, bool& finite);
// Reads event definitions into world.events and their options.
void read_events(ByteReader& in, int n, double span, World& world, dae::EventOptions& options);

dae::Problem make_problem(World& world, bool user_jacobian);
std::vector<dae::EventFunction> make_events(World& world);

// Whether options are ones the class itself refuses at construction or
// restart (mismatched vector tolerances, max_steps < 1).
bool refused_by_class(const dae::Options& options, std::size_t n);

}  // namespace fuzz::facade
