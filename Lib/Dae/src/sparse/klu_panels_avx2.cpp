// The AVX2 form of the panel refactorisation (klu_panels_refactor.inc): the
// same source with the instructions of AVX2 (no FMA), chosen at run time.
#include "sparse/klu_panels.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "lu/cpu_dispatch.h"

#if DAE_HAVE_AVX2_FORM
// GCC and Clang spell "compile what follows for AVX2" differently.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
#define DAE_PANELS_FORM avx2
#include "sparse/klu_panels_refactor.inc"
#undef DAE_PANELS_FORM
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif
