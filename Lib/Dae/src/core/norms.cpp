// Error weights, the weighted root-mean-square norm and the unit roundoff.
// Each is a pure function of its arguments; user_reals and user_ints are
// accepted only so that the argument lists match the integrator's other
// routines.

#include <algorithm>
#include <cmath>

#include "common/one_based.h"
#include "core/routines.h"
#include "lu/cpu_dispatch.h"

namespace {

// Four doubles to a vector: one AVX2 instruction in the AVX2 form, two SSE2
// instructions in the baseline form; either way each lane is one IEEE
// operation, the same as the scalar one.
typedef double Lanes __attribute__((vector_size(4 * sizeof(double))));
typedef long long LaneBits __attribute__((vector_size(4 * sizeof(double))));
constexpr int32_t lanes = 4;

// The norm element by element: the largest |v(i)/WT(i)|, i = 1 .. n, in
// increasing i, where a NaN quotient becomes the maximum and stays it (the
// last one in order, when there are several), so that the norm of a vector
// with a NaN is NaN and no test on it can pass; then the scaled sum of
// squares.  Never inlined: which NaN an operation passes on when both
// operands are NaNs depends on the operand order the compiler picks, so both
// forms of the norm must run this one compiled code.
__attribute__((noinline)) double norm_in_order(int32_t n, const double* v, const double* wt) {
  double m = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    const double quotient = std::fabs(v[i] / wt[i]);
    if (quotient > m || std::isnan(quotient)) m = quotient;
  }
  double s = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    const double scaled = (v[i] / wt[i]) / m;
    s = scaled * scaled + s;
  }
  return std::sqrt(s / static_cast<double>(n)) * m;
}

// Vectors up to this length keep their quotients v(i)/WT(i) from the first
// pass for the second (on the stack, 4 KB), which saves one division per
// element; longer ones form them again, to the same bits.
constexpr int32_t kept_quotients = 512;

// The weighted root-mean-square norm.  Scaling by the largest quotient m
// first keeps the squares from overflowing or underflowing.  The quotients
// and squares are formed four at a time; the maximum of quotients that
// hold no NaN is the same whatever the order, and the squares are added to
// the sum one by one in increasing i, so the result is that of the literal
// loops.  A NaN anywhere sends the whole norm to the literal loops, which
// then decide which NaN's payload the result carries.
template <bool keep>
DAE_ALWAYS_INLINE double norm_passes(int32_t n, const double* v, const double* wt,
                                     double* kept) {
  const LaneBits magnitude_bits = {0x7fffffffffffffffLL, 0x7fffffffffffffffLL,
                                   0x7fffffffffffffffLL, 0x7fffffffffffffffLL};
  const int32_t whole = n - n % lanes;
  Lanes largest = {0.0, 0.0, 0.0, 0.0};
  LaneBits nan_seen = {0, 0, 0, 0};
  for (int32_t i = 0; i < whole; i += lanes) {
    Lanes x, w;
    __builtin_memcpy(&x, v + i, sizeof x);
    __builtin_memcpy(&w, wt + i, sizeof w);
    const Lanes quotient = x / w;
    if constexpr (keep) __builtin_memcpy(kept + i, &quotient, sizeof quotient);
    const Lanes q = (Lanes)((LaneBits)quotient & magnitude_bits);
    nan_seen |= q != q;
    largest = q > largest ? q : largest;
  }
  double m = 0.0;
  bool any_nan = false;
  for (int32_t j = 0; j < lanes; ++j) {
    if (largest[j] > m) m = largest[j];
    any_nan |= nan_seen[j] != 0;
  }
  for (int32_t i = whole; i < n; ++i) {
    const double quotient = v[i] / wt[i];
    if constexpr (keep) kept[i] = quotient;
    const double q = std::fabs(quotient);
    if (q > m) m = q;
    any_nan |= std::isnan(q);
  }
  if (any_nan) return norm_in_order(n, v, wt);
  if (m == 0.0) return 0.0;  // a zero vector: nothing to divide by

  const Lanes scale = {m, m, m, m};
  double s = 0.0;
  for (int32_t i = 0; i < whole; i += lanes) {
    Lanes quotient;
    if constexpr (keep) {
      __builtin_memcpy(&quotient, kept + i, sizeof quotient);
    } else {
      Lanes x, w;
      __builtin_memcpy(&x, v + i, sizeof x);
      __builtin_memcpy(&w, wt + i, sizeof w);
      quotient = x / w;
    }
    const Lanes scaled = quotient / scale;
    const Lanes squares = scaled * scaled;
    s = squares[0] + s;
    s = squares[1] + s;
    s = squares[2] + s;
    s = squares[3] + s;
  }
  for (int32_t i = whole; i < n; ++i) {
    const double quotient = keep ? kept[i] : v[i] / wt[i];
    const double scaled = quotient / m;
    s = scaled * scaled + s;
  }
  return std::sqrt(s / static_cast<double>(n)) * m;
}

DAE_ALWAYS_INLINE double norm(int32_t n, const double* v, const double* wt) {
  if (n <= kept_quotients) {
    double kept[kept_quotients];
    return norm_passes<true>(n, v, wt, kept);
  }
  return norm_passes<false>(n, v, wt, nullptr);
}

// Each form out of line, so that the frame of its kept quotients is set up
// only where it is used, not in dae_norm on its way to the short vectors.
__attribute__((noinline)) double norm_baseline(int32_t n, const double* v, const double* wt) {
  return norm(n, v, wt);
}

#if DAE_HAVE_AVX2_FORM
__attribute__((noinline)) DAE_AVX2_FORM double norm_avx2(int32_t n, const double* v,
                                                         const double* wt) {
  return norm(n, v, wt);
}
#endif

// The choice of form, out of line so that the short vectors below pass by
// without a frame.
__attribute__((noinline)) double norm_in_either_form(int32_t n, const double* v,
                                                     const double* wt) {
#if DAE_HAVE_AVX2_FORM
  if (dae::simd::use_avx2()) return norm_avx2(n, v, wt);
#endif
  return norm_baseline(n, v, wt);
}

// A vector shorter than one group of lanes: the same two passes element by
// element, the quotients kept in registers, without the lanes' reductions.
// The steps are those of the tail of norm_passes (and of the literal loops
// when no quotient is a NaN), so the bits are the same; scalar steps give
// them in either form, so no choice of form is made for these.  Both loops
// are unrolled in full before the vectoriser sees them: vectorised, the
// second pass would read two quotients back from memory as one pair just
// after the first pass stored them one by one, a load the processor cannot
// take from those stores and has to wait for.
template <int32_t n>
DAE_ALWAYS_INLINE double short_norm(const double* v, const double* wt) {
  double quotient[n];
  double m = 0.0;
  bool any_nan = false;
#pragma GCC unroll 4
  for (int32_t i = 0; i < n; ++i) {
    quotient[i] = v[i] / wt[i];
    const double q = std::fabs(quotient[i]);
    if (q > m) m = q;
    any_nan |= std::isnan(q);
  }
  if (any_nan) return norm_in_order(n, v, wt);
  if (m == 0.0) return 0.0;  // a zero vector: nothing to divide by
  double s = 0.0;
#pragma GCC unroll 4
  for (int32_t i = 0; i < n; ++i) {
    const double scaled = quotient[i] / m;
    s = scaled * scaled + s;
  }
  return std::sqrt(s / static_cast<double>(n)) * m;
}

}  // namespace

extern "C" void dae_weights(const int32_t* neq, const int32_t* info2,
                            const double* rtol, const double* atol,
                            const double* v, double* wt, double* /*user_reals*/,
                            int32_t* /*user_ints*/) {
  const dae::Vector1<const double> rtols(rtol), atols(atol), values(v);
  const dae::Vector1<double> weights(wt);
  // Scalar tolerances: only the first element of RTOL and ATOL is read.
  double r = rtols(1);
  double a = atols(1);
  for (int32_t i = 1; i <= *neq; ++i) {
    if (*info2 != 0) {
      r = rtols(i);
      a = atols(i);
    }
    weights(i) = std::fabs(values(i)) * r + a;
  }
}

extern "C" double dae_norm(const int32_t* neq, const double* v,
                           const double* wt, double* /*user_reals*/,
                           int32_t* /*user_ints*/) {
  const int32_t n = *neq;
  static_assert(lanes == 4, "the short vectors are those of 1 to 3 elements");
  switch (n) {
    case 1: return short_norm<1>(v, wt);
    case 2: return short_norm<2>(v, wt);
    case 3: return short_norm<3>(v, wt);
    default: return norm_in_either_form(n, v, wt);
  }
}

extern "C" double dae_unit_roundoff(void) {
  // Halve until 1 + u rounds back to 1.  The sum is stored through a
  // volatile so that it is rounded to double even where the compiler
  // would otherwise keep it in a wider register.
  double u = 1.0;
  volatile double s;
  do {
    u = u * 0.5;
    s = u + 1.0;
  } while (s != 1.0);
  return 2.0 * u;
}
