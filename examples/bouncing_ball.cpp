// A ball dropped from 10 m bounces on the ground, losing a tenth of its
// speed at each impact.  Between impacts it falls freely:
//   height' = velocity,  velocity' = -g,
// and two event functions watch it: the height falling through 0 (terminal:
// the integration stops at the impact, and restarts from there with the
// velocity reversed and reduced) and the velocity falling through 0 (the
// apex of each flight, only reported).
#include <cstdio>
#include <span>

#include "dae/integrator.hpp"

int main() {
  constexpr double g = 9.81;            // m/s^2
  constexpr double h0 = 10.0;           // m
  constexpr double restitution = 0.9;   // speed kept at an impact
  constexpr int impacts = 10;

  auto free_fall = [](double, std::span<const double> y, std::span<const double> yp,
                      std::span<double> delta) {
    delta[0] = yp[0] - y[1];
    delta[1] = yp[1] + g;
  };
  dae::Integrator ball(free_fall, 0.0, {h0, 0.0}, {0.0, -g}, {.rtol = 1e-10, .atol = 1e-10});

  using Values = std::span<const double>;
  enum { ground = 0, apex = 1 };
  ball.set_events({
      {.g = [](double, Values y, Values) { return y[0]; },
       .direction = dae::Direction::falling,
       .terminal = true},
      {.g = [](double, Values y, Values) { return y[1]; },
       .direction = dae::Direction::falling},
  });

  std::printf("# ball dropped from %g m, restitution %g\n", h0, restitution);
  std::printf("# event n t height velocity\n");
  // Counters start again at each restart: the totals are kept here.
  long long steps = 0, residuals = 0, g_evaluations = 0, interpolations = 0;
  int n = 0;
  while (n < impacts) {
    const dae::Result r = ball.advance_to(100.0);
    if (!r.ok()) {
      std::fprintf(stderr, "bouncing_ball: %s at t = %g\n%s", dae::to_string(r.status), r.t,
                   r.messages.c_str());
      return 1;
    }
    for (const dae::Event& e : r.events) {
      if (e.index == apex) {
        std::printf("apex %d %.10e %.10e %.10e\n", n, e.t, e.y[0], e.y[1]);
      }
    }
    if (r.status != dae::Status::terminal_event) {
      std::fprintf(stderr, "bouncing_ball: no impact before t = %g\n", r.t);
      return 1;
    }
    ++n;
    const dae::Event& impact = r.events.back();
    std::printf("impact %d %.10e %.10e %.10e\n", n, impact.t, impact.y[0], impact.y[1]);

    steps += ball.statistics().steps;
    residuals += ball.statistics().residual_evaluations;
    g_evaluations += ball.event_statistics().function_evaluations;
    interpolations += ball.event_statistics().interpolations;

    // Bounce: on the ground, moving up.  A height of exactly 0 at the new
    // start is not an event.
    const double v = -restitution * impact.y[1];
    ball.restart(impact.t, {0.0, v}, {v, -g});
  }

  std::printf("# %lld steps, %lld residual evaluations, %lld event function evaluations, "
              "%lld interpolations\n",
              steps, residuals, g_evaluations, interpolations);
}
