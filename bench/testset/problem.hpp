// One problem of the stiff test set: a residual G(t, y, y') = 0 with its
// analytic iteration matrix dG/dy + cj dG/dy', consistent initial values,
// an end point and how its absolute tolerance follows from the relative one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dae/integrator.hpp"

namespace testset {

struct TestProblem {
  std::string name;         // also the name of its reference file, ref/<name>.txt
  std::string description;  // one line for the README and the tables
  double t0 = 0.0;
  double tend = 0.0;
  std::vector<double> y0;
  std::vector<double> yprime0;  // consistent with y0
  std::optional<dae::Band> band;
  dae::ResidualFunction residual;
  dae::JacobianFunction jacobian;
  // atol = atol_factor * rtol, or atol_fixed when it is set.
  double atol_factor = 1.0;
  std::optional<double> atol_fixed;
  // The significant correct digits count only components whose reference
  // is at least this large (some are zero, or rounding noise, at the end).
  double scd_floor = 0.0;

  std::int32_t size() const { return static_cast<std::int32_t>(y0.size()); }
  double atol_for(double rtol) const { return atol_fixed ? *atol_fixed : atol_factor * rtol; }
};

// The problems, each in problems/<name>.cpp.
TestProblem robertson(bool as_dae, double k1 = 0.04, double k2 = 3.0e7, double k3 = 1.0e4);
TestProblem chemical_akzo_nobel();
TestProblem hires();
TestProblem pollution();
TestProblem transistor_amplifier();
TestProblem medical_akzo_nobel();
TestProblem e5();
TestProblem oregonator();
TestProblem diode_rectifier();

// Every problem of the set, in the order of the tables.
std::vector<TestProblem> all_problems();

}  // namespace testset
