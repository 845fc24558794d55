// The one decision between the baseline and the AVX2 forms (cpu_dispatch.h).

#include "lu/cpu_dispatch.h"

#include <cstdlib>
#include <cstring>

namespace dae::simd {

namespace {

bool decide() {
#if DAE_HAVE_AVX2_FORM
  const char* forced = std::getenv("DAE_CPU");
  if (forced != nullptr && std::strcmp(forced, "baseline") == 0) return false;
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
#else
  return false;
#endif
}

}  // namespace

bool use_avx2() {
  // Made once, on first use, and safe when threads race to it.
  static const bool avx2 = decide();
  return avx2;
}

}  // namespace dae::simd
