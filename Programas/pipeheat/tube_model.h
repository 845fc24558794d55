// The tube model: the radial method-of-lines form of the energy equation of
// fully developed laminar flow in a circular tube,
//   (1 - r^2) dtheta/dz = d2theta/dr2 + (1/r) dtheta/dr,
// with theta = 1 on the wall r = 1 and symmetry about the axis.  Node i lies
// at r = (i - 1) * dx; the wall is a virtual node N + 1 held at 1.
//
// Both routines have the integrator's callback contracts: user_ints[0] = N,
// user_reals[0] = dx.
#pragma once

#include <cstdint>

#include "dae/dae.h"

extern "C" {

// delta(i) = G_i(Y, YPRIME) for the N nodes.  T is not used (the model does
// not depend on the axial position) and IRES is neither read nor written:
// the model can always be evaluated.
void tube_residual(const double* t, const double* y, const double* yprime,
                   double* delta, int32_t* ires, double* user_reals,
                   int32_t* user_ints);

// The program forms the iteration matrix by finite differences, so this is
// never called; it changes nothing.
void tube_jacobian(const double* t, const double* y, const double* yprime,
                   double* iter_matrix, const double* jac_coef,
                   double* user_reals, int32_t* user_ints);

}  // extern "C"
