// dae._core.run_compiled_members: the members of an ensemble whose
// callables are all compiled, each set up, integrated and collected in C++
// on a pool of threads (dae::solve_ensemble), the interpreter lock released
// for the whole batch.  The package checks the options once (on a template
// dae.Integrator) and hands over what differs between members: y0, yp0 and
// the user data.
#pragma once

#include <pybind11/pybind11.h>

namespace dae_python {

void bind_ensemble(pybind11::module_& m);

}  // namespace dae_python
