// libFuzzer target for dae::Integrator::steps_toward: the steps of repeated
// step_toward(bound) calls without returning between them, every number
// bit for bit, the same counters, statuses, messages and diagnoses.
//
// One input is a problem of fuzz_facade's family (facade_problem.h) and a
// plan of a few rounds.  Two integrators are built from the same bytes,
// each with callables of its own (the same injected failures and throws at
// the same evaluations), and follow the plan: each round aims at a bound
// (the end of the interval, a point near or far ahead, TSTOP or beyond it,
// behind t(), t() itself, any real) and takes up to a number of steps, one
// twin by step_toward calls, the other by one steps_toward call whose go_on
// says false at that step (or throws there); each twin's kind changes from
// round to round.  After every step and every return each twin writes down
// what it shows (steps_transcript.h), and the two transcripts must be the
// same.  Between rounds both may move TSTOP or start again.  Event
// functions stay off, since steps_toward refuses them: that refusal is
// checked on a third integrator.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "byte_reader.h"
#include "facade_problem.h"
#include "finding.h"
#include "steps_transcript.h"

namespace {

using fuzz::ByteReader;
using fuzz::require;
using fuzz::facade::Setup;
using fuzz::facade::World;
using fuzz::steps::Transcript;

bool tracing = false;

// go_on's exception of a round that asks for one.
struct GoOnThrows {};

// Options read_setup leaves at their defaults: the robust method and the
// extensions that change the steps.
void read_more_options(ByteReader& in, Setup& s) {
  dae::Options& o = s.options;
  if (in.chance(48)) o.method = dae::Method::robust;
  if (in.chance(32)) {
    static constexpr dae::Constraint kinds[] = {
        dae::Constraint::none, dae::Constraint::nonnegative, dae::Constraint::positive,
        dae::Constraint::nonpositive, dae::Constraint::negative};
    o.extensions.constraints.clear();
    for (int i = 0; i < s.n; ++i) o.extensions.constraints.push_back(kinds[in.byte() % 5]);
  }
  if (in.chance(32)) {
    const std::uint8_t b = in.byte();
    dae::Extensions& e = o.extensions;
    e.exclude_algebraic_from_error_test = (b & 1) != 0;
    e.order_one_hold = (b & 2) != 0;
    e.strict_first_correction = (b & 4) != 0;
    e.roundoff_rate = (b & 8) != 0;
    e.adaptive_increments = (b & 16) != 0;
    e.propagated_error = (b & 32) != 0;
  }
}

struct Round {
  std::uint8_t before = 0;  // what both twins do first: set_tstop, restart
  std::uint8_t tstop_fraction = 0;
  double tstop_any = 0.0;
  std::uint8_t bound_kind = 0;
  std::uint8_t fraction = 0;
  double any = 0.0;
  int steps = 1;           // go_on says false at this step
  int go_on_throws = 0;    // go_on throws at this step (0: never)
  std::uint8_t kinds = 0;  // which twin calls step_toward, which steps_toward
};

std::vector<Round> read_plan(ByteReader& in) {
  std::vector<Round> plan(static_cast<std::size_t>(in.small(1, 8)));
  for (Round& r : plan) {
    r.before = in.byte();
    if (r.before >= 200) {
      r.tstop_fraction = in.byte();
      if (r.before >= 248) r.tstop_any = in.real();
    }
    r.bound_kind = in.byte();
    r.fraction = in.byte();
    if (r.bound_kind % 10 == 7) r.any = in.real();
    const std::uint8_t s = in.byte();
    r.steps = s < 128 ? 1 + s % 8 : s < 224 ? 1 + s % 64 : 3000;
    if (in.chance(24)) r.go_on_throws = 1 + in.byte() % std::min(r.steps, 8);
    r.kinds = in.byte();
  }
  return plan;
}

// Whether twin `which` (0 or 1) takes the round's steps by step_toward calls.
bool by_calls(const Round& r, int which) {
  switch (r.kinds % 8) {
    case 5: return which == 1;  // the first twin by steps_toward
    case 6: return false;       // both by steps_toward
    case 7: return true;        // both by calls: the twins alone
    default: return which == 0;
  }
}

class Twin {
 public:
  Twin(const std::uint8_t* data, std::size_t size, int which)
      : in_(data, size), which_(which), transcript_(tracing) {}

  const Transcript& transcript() const { return transcript_; }

  void run() {
    world_.tracing = tracing;
    fuzz::facade::read_setup(in_, setup_, world_);
    read_more_options(in_, setup_);
    // Calls back in and events are not steps_toward's: they stay off.
    world_.reenter_at = 0;
    world_.events.clear();
    const std::vector<Round> plan = read_plan(in_);
    try {
      it_ = std::make_unique<dae::Integrator>(fuzz::facade::make_problem(world_, setup_.user_jacobian),
                                              setup_.t0, setup_.y0, setup_.yprime0,
                                              setup_.options);
    } catch (...) {
      transcript_.exception("constructor");
      return;
    }
    world_.active = it_.get();
    world_.banded = setup_.options.band.has_value();
    if (world_.banded) {
      world_.lower = setup_.options.band->lower;
      world_.upper = setup_.options.band->upper;
    }
    for (std::size_t k = 0; k < plan.size(); ++k) round(plan[k], static_cast<int>(k));
  }

 private:
  double direction() const { return setup_.direction; }

  double part(std::uint8_t fraction) const { return setup_.span * (fraction + 1) / 64.0; }

  double bound(const Round& r) const {
    const double t = it_->t();
    const double d = direction();
    const double end = setup_.t0 + d * setup_.span;
    const std::optional<double> tstop = it_->options().tstop;
    switch (r.bound_kind % 10) {
      case 0: return end;
      case 1: return t + d * part(r.fraction);
      case 2: return tstop ? *tstop + d * part(r.fraction) : end;  // beyond TSTOP
      case 3: return tstop ? *tstop : end;
      case 4: return t - d * part(r.fraction);  // behind t()
      case 5: return t;
      case 6: return std::nextafter(t, d * HUGE_VAL);
      case 7: return r.any;
      case 8: return setup_.t0 + d * setup_.span * 1e4;
      default: return r.bound_kind < 128 ? end : t + d * setup_.span * 1e-9;
    }
  }

  void before(const Round& r, const std::string& label) {
    if (r.before < 200) return;
    try {
      if (r.before < 220) {
        it_->set_tstop(it_->t() + direction() * part(r.tstop_fraction));
      } else if (r.before < 230) {
        it_->set_tstop(std::nullopt);
      } else if (r.before < 240) {
        it_->restart();
      } else if (r.before < 248) {
        it_->set_tstop(it_->t() - direction() * part(r.tstop_fraction));  // behind t()
      } else {
        it_->set_tstop(r.tstop_any);
      }
      transcript_.note(label + "before: done", r.before);
    } catch (...) {
      transcript_.exception(label + "before: threw");
    }
    transcript_.state(label + "before: state", *it_, world_);
  }

  void round(const Round& r, int number) {
    const std::string label = "round " + std::to_string(number) + ", ";
    before(r, label);
    const double b = bound(r);
    if (tracing) {
      std::fprintf(stderr, "== twin %d, %sbound %.17g, %d steps%s, by %s\n", which_, label.c_str(),
                   b, r.steps, r.go_on_throws ? " (go_on throws)" : "",
                   by_calls(r, which_) ? "step_toward calls" : "steps_toward");
    }
    transcript_.note(label + "bound", bits(b));
    if (by_calls(r, which_)) {
      calls(r, b, label);
    } else {
      steps(r, b, label);
    }
  }

  static std::uint64_t bits(double v) {
    std::uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
  }

  // What go_on does at the k-th step (from 1): says whether to go on.
  bool at_step(const dae::Integrator& it, const Round& r, int k, const std::string& label) {
    transcript_.state(label + "step " + std::to_string(k), it, world_);
    if (k == r.go_on_throws) throw GoOnThrows{};
    return k < r.steps;
  }

  void calls(const Round& r, double b, const std::string& label) {
    try {
      for (int k = 1;; ++k) {
        const dae::Result result = it_->step_toward(b);
        if (result.status == dae::Status::step_taken && at_step(*it_, r, k, label)) continue;
        transcript_.result(label + "return", result);
        break;
      }
    } catch (const GoOnThrows&) {
      transcript_.note(label + "go_on threw", 1);
    } catch (...) {
      transcript_.exception(label + "threw");
    }
    transcript_.state(label + "after", *it_, world_);
  }

  void steps(const Round& r, double b, const std::string& label) {
    int k = 0;
    const dae::Integrator* self = it_.get();
    try {
      const dae::Result result = it_->steps_toward(b, [&](const dae::Integrator& it) {
        require(&it == self, "go_on is handed another integrator");
        return at_step(it, r, ++k, label);
      });
      require(result.status != dae::Status::step_taken || k == r.steps,
              "steps_toward returned step_taken before go_on said false");
      transcript_.result(label + "return", result);
    } catch (const GoOnThrows&) {
      transcript_.note(label + "go_on threw", 1);
    } catch (...) {
      transcript_.exception(label + "threw");
    }
    transcript_.state(label + "after", *it_, world_);
  }

  ByteReader in_;
  int which_;
  Setup setup_;
  World world_;
  std::unique_ptr<dae::Integrator> it_;
  Transcript transcript_;
};

// An integrator with event functions refuses steps_toward with
// std::logic_error, before it calls go_on or changes anything.
void check_events_refused(const std::uint8_t* data, std::size_t size) {
  ByteReader in(data, size);
  Setup setup;
  World world;
  fuzz::facade::read_setup(in, setup, world);
  read_more_options(in, setup);
  world.reenter_at = 0;
  world.throw_event_at = 0;
  if (!setup.set_events || world.events.empty()) return;
  std::unique_ptr<dae::Integrator> it;
  try {
    it = std::make_unique<dae::Integrator>(fuzz::facade::make_problem(world, setup.user_jacobian),
                                           setup.t0, setup.y0, setup.yprime0, setup.options);
    it->set_events(fuzz::facade::make_events(world), setup.event_options);
  } catch (...) {
    return;
  }
  world.active = it.get();
  Transcript before(false), after(false);
  before.state("before", *it, world);
  bool called = false;
  bool refused = false;
  try {
    it->steps_toward(setup.t0 + setup.direction * setup.span, [&](const dae::Integrator&) {
      called = true;
      return true;
    });
  } catch (const std::logic_error& e) {
    refused = dynamic_cast<const std::invalid_argument*>(&e) == nullptr &&
              dynamic_cast<const std::out_of_range*>(&e) == nullptr;
  } catch (...) {
  }
  require(refused, "steps_toward of an integrator with events did not throw std::logic_error");
  require(!called, "steps_toward of an integrator with events called go_on");
  after.state("before", *it, world);
  fuzz::steps::require_same(before, after, "before steps_toward", "after its refusal");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tracing = std::getenv("FUZZ_TRACE") != nullptr;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Twin a(data, size, 0);
  a.run();
  Twin b(data, size, 1);
  b.run();
  fuzz::steps::require_same(a.transcript(), b.transcript(), "twin A", "twin B");
  check_events_refused(data, size);
  return 0;
}
