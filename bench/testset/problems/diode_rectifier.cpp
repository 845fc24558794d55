// A half-wave rectifier: the source Vm sin(2 pi f t) drives, through a
// resistor Rs, node 1; a diode leads from node 1 to node 2, where a smoothing
// capacitor C and the load RL go to ground.  y = (v1, v2):
//   0 = (Vs(t) - v1) / Rs - i(v1 - v2)          (node 1, algebraic)
//   0 = C v2' - i(v1 - v2) + v2 / RL            (node 2)
// with the diode law i(v) = Is (exp(v / nVt) - 1), its exponential continued
// by its tangent beyond v / nVt = 40 so that a Newton iterate far in the
// forward direction does not overflow (the solution stays far below).
// Vm = 10 V, f = 50 Hz, Rs = 10 ohm, C = 100 uF, RL = 1 kohm, Is = 1e-12 A,
// nVt = 0.026 V; t in [0, 0.1] (five periods), atol = rtol.
#include <cmath>
#include <numbers>

#include "problem.hpp"

namespace testset {
namespace {

constexpr double Vm = 10.0, freq = 50.0, Rs = 10.0, C = 100e-6, RL = 1000.0, Is = 1e-12,
                 nVt = 0.026, x_max = 40.0;

double source(double t) { return Vm * std::sin(2.0 * std::numbers::pi * freq * t); }

// i and di/dv of the diode at voltage v.
void diode(double v, double& i, double& di) {
  const double x = v / nVt;
  if (x <= x_max) {
    const double e = std::exp(x);
    i = Is * (e - 1.0);
    di = Is * e / nVt;
  } else {
    const double e = std::exp(x_max);
    i = Is * (e * (1.0 + x - x_max) - 1.0);
    di = Is * e / nVt;
  }
}

}  // namespace

TestProblem diode_rectifier() {
  TestProblem p;
  p.name = "diode";
  p.description = "Half-wave diode rectifier, index-1 DAE, 2 equations";
  p.tend = 0.1;
  p.scd_floor = 1e-6;  // v1 passes through 0 at t = 0.1
  p.y0 = {0.0, 0.0};
  // v1' from the time derivative of node 1's equation at v1 = v2 = 0.
  const double dvs0 = Vm * 2.0 * std::numbers::pi * freq;
  p.yprime0 = {dvs0 / (1.0 + Rs * Is / nVt), 0.0};
  p.residual = [](double t, std::span<const double> y, std::span<const double> yp,
                  std::span<double> d) {
    double i, di;
    diode(y[0] - y[1], i, di);
    d[0] = (source(t) - y[0]) / Rs - i;
    d[1] = C * yp[1] - i + y[1] / RL;
    return dae::ResidualStatus::ok;
  };
  p.jacobian = [](double, std::span<const double> y, std::span<const double>, double cj,
                  dae::MatrixView pd) {
    double i, di;
    diode(y[0] - y[1], i, di);
    pd(0, 0) = -1.0 / Rs - di;
    pd(0, 1) = di;
    pd(1, 0) = -di;
    pd(1, 1) = di + 1.0 / RL + cj * C;
  };
  return p;
}

}  // namespace testset
