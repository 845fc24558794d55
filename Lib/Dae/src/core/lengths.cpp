// Required workspace lengths.  They are formed in 64 bits with overflow
// checks: for a large NEQ, ML or MU a 32-bit product would wrap round, and
// even a 64-bit one can, and either would let a short RWORK pass the length
// check.

#include "core/lengths.h"

#include "dae/dae.h"

namespace {

// a * b + c, or length_overflow when any part does not fit.
std::int64_t checked_mul_add(std::int64_t a, std::int64_t b, std::int64_t c) {
  std::int64_t product = 0;
  std::int64_t sum = 0;
  if (__builtin_mul_overflow(a, b, &product) || __builtin_add_overflow(product, c, &sum)) {
    return dae::length_overflow;
  }
  return sum;
}

}  // namespace

namespace dae {

std::int64_t matrix_area(std::int32_t neq, bool banded, std::int32_t ml, std::int32_t mu) {
  const std::int64_t n = neq;
  if (!banded) return checked_mul_add(n, n, 0);
  const std::int64_t band_rows = 2 * std::int64_t{ml} + mu + 1;
  return checked_mul_add(band_rows, n, 0);
}

}  // namespace dae

extern "C" int64_t dae_required_lrw(int32_t neq, int32_t maxord, int32_t banded,
                                    int32_t user_jacobian, int32_t ml, int32_t mu) {
  const bool flags_valid = (banded == 0 || banded == 1) && (user_jacobian == 0 || user_jacobian == 1);
  if (neq <= 0 || maxord < 1 || maxord > 5 || !flags_valid) return -1;
  if (banded == 1 && (ml < 0 || ml >= neq || mu < 0 || mu >= neq)) return -1;

  const std::int64_t n = neq;
  const std::int64_t matrix_size = dae::matrix_area(neq, banded == 1, ml, mu);
  std::int64_t length = checked_mul_add(std::int64_t{maxord} + 4, n, DAE_RWORK_HEAD);
  if (matrix_size == dae::length_overflow || length == dae::length_overflow ||
      __builtin_add_overflow(length, matrix_size, &length)) {
    return dae::length_overflow;
  }
  if (banded == 1 && user_jacobian == 0) {
    // Save area of the grouped differences behind the band.
    const std::int64_t groups = n / (std::int64_t{ml} + mu + 1) + 1;
    if (__builtin_add_overflow(length, 2 * groups, &length)) return dae::length_overflow;
  }
  return length;
}

extern "C" int64_t dae_required_lrw_sparse(int32_t neq, int32_t maxord) {
  if (neq <= 0 || maxord < 1 || maxord > 5) return -1;
  return checked_mul_add(std::int64_t{maxord} + 4, neq, DAE_RWORK_HEAD);
}

extern "C" int64_t dae_required_liw(int32_t neq) {
  if (neq <= 0) return -1;
  return DAE_IWORK_HEAD + int64_t{neq};
}
