// Which of the two compiled forms of the vectorised routines runs: the
// baseline x86-64 form, or the one for processors with AVX2.  Both forms do
// the same IEEE operations in the same order (AVX2 only widens the
// element-by-element work; no fused multiply-add is ever used), so the
// choice changes the speed, never a bit.
//
// The AVX2 form is chosen when the processor has AVX2, unless the
// environment variable DAE_CPU is "baseline" when the choice is first made
// (once per process), which forces the baseline form everywhere.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__)
#define DAE_HAVE_AVX2_FORM 1
// The AVX2 form of a routine: the same source compiled for AVX2 (without
// FMA), with everything it calls inlined into it.
#define DAE_AVX2_FORM __attribute__((target("avx2"), flatten))
#else
#define DAE_HAVE_AVX2_FORM 0
#endif

// Kernel bodies that each form inlines.
#define DAE_ALWAYS_INLINE inline __attribute__((always_inline))

namespace dae::simd {

// True when the AVX2 forms are to run.
bool use_avx2();

}  // namespace dae::simd
