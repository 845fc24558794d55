// dae._core.consistent_initial_values: dae::consistent_initial_values for
// the Python package.
#pragma once

#include <pybind11/pybind11.h>

namespace dae_python {

void bind_initial_conditions(pybind11::module_& m);

}  // namespace dae_python
