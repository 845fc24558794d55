/*
 * Builds the test set afresh on each call, with Robertson's problem entered twice, as an ODE and
 * then as a DAE, at its default rate constants.
 */
#include "problem.hpp"

namespace testset {

std::vector<TestProblem> all_problems() {
  std::vector<TestProblem> problems;
  problems.push_back(robertson(false));
  problems.push_back(robertson(true));
  problems.push_back(chemical_akzo_nobel());
  problems.push_back(hires());
  problems.push_back(pollution());
  problems.push_back(transistor_amplifier());
  problems.push_back(medical_akzo_nobel());
  problems.push_back(e5());
  problems.push_back(oregonator());
  problems.push_back(diode_rectifier());
  return problems;
}

}  // namespace testset
