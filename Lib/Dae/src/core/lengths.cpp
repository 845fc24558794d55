// Required workspace lengths.  They are formed in 64 bits: for a large NEQ,
// ML or MU the 32-bit product would wrap round and let a short RWORK pass
// the length check.

#include "dae/dae.h"

extern "C" int64_t dae_required_lrw(int32_t neq, int32_t maxord, int32_t banded,
                                    int32_t user_jacobian, int32_t ml, int32_t mu) {
  const int64_t n = neq;
  const int64_t matrix_size = banded ? (2 * int64_t{ml} + mu + 1) * n : n * n;
  int64_t length = DAE_RWORK_HEAD + (int64_t{maxord} + 4) * n + matrix_size;
  if (banded && !user_jacobian) {
    // Save area of the grouped differences behind the band.
    length += 2 * (n / (int64_t{ml} + mu + 1) + 1);
  }
  return length;
}

extern "C" int64_t dae_required_liw(int32_t neq) {
  return DAE_IWORK_HEAD + int64_t{neq};
}
