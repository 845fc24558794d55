// The configurations of the integrator that the test set compares.  A new
// rule of the integrator (a field of dae::Extensions) is one more line in
// the table of configurations.cpp.
#pragma once

#include <string>
#include <vector>

#include "dae/integrator.hpp"

namespace testset {

struct Configuration {
  std::string name;
  void (*apply)(dae::Options& options);  // changes the options from the classic ones
};

// The first entry is the classic method, against which the others are compared.
const std::vector<Configuration>& configurations();

}  // namespace testset
