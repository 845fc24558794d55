// The block-diagonal preconditioner: the diagonal blocks of J by
// differences, each factored by dense_factor.  Column c of every block is
// perturbed at once: no two of those columns lie in one block, so one
// residual gives column c of all blocks.

#include <algorithm>
#include <cmath>
#include <limits>

#include "dae/krylov.h"
#include "dae/lu.h"
#include "krylov/weighted_norm.h"

namespace {

struct Layout {
  int32_t n;
  int32_t b;
  int32_t blocks() const { return (n + b - 1) / b; }
  int32_t first(int32_t k) const { return k * b; }
  int32_t size(int32_t k) const { return std::min(b, n - k * b); }
  // Block k starts at k b^2: the blocks before it are full.
  int64_t offset(int32_t k) const { return static_cast<int64_t>(k) * b * b; }
  int64_t matrices() const {
    const int64_t full = n / b;
    const int64_t rest = n % b;
    return full * b * b + rest * rest;
  }
};

}  // namespace

extern "C" {

int64_t dae_block_diagonal_storage(int32_t neq, int32_t block) {
  if (neq < 1 || block < 1) return -1;
  return Layout{neq, std::min(block, neq)}.matrices() + 4 * static_cast<int64_t>(neq);
}

int32_t dae_block_diagonal_init(dae_block_diagonal_preconditioner* pc, int32_t neq,
                                int32_t block, dae_residual_fn residual, double* storage,
                                int32_t* pivots) {
  if (pc == nullptr || neq < 1 || block < 1 || residual == nullptr || storage == nullptr ||
      pivots == nullptr) {
    return DAE_KRYLOV_ILLEGAL_INPUT;
  }
  pc->neq = neq;
  pc->block = std::min(block, neq);
  pc->residual = residual;
  pc->storage = storage;
  pc->pivots = pivots;
  pc->singular_block = 0;
  return DAE_KRYLOV_SUCCESS;
}

void dae_block_diagonal_psetup(const double* t, const double* y, const double* yprime,
                               const double* /*residual_value*/, const double* cj,
                               const double* wt, int32_t* ier, void* pdata,
                               double* user_reals, int32_t* user_ints) {
  auto& pc = *static_cast<dae_block_diagonal_preconditioner*>(pdata);
  const Layout layout{pc.neq, pc.block};
  const int32_t n = pc.neq;
  double* yt = pc.storage + layout.matrices();
  double* ypt = yt + n;
  double* base = ypt + n;
  double* g = base + n;
  *ier = 0;
  // The base value is that of the (possibly approximate) residual given,
  // not G's: the differences must be of one function.
  int32_t ires = 0;
  pc.residual(t, y, yprime, base, &ires, user_reals, user_ints);
  if (ires != 0) {
    *ier = dae::krylov::residual_code(ires);
    return;
  }
  for (int32_t i = 0; i < n; ++i) {
    yt[i] = y[i];
    ypt[i] = yprime[i];
  }
  const double root_u = std::sqrt(std::numeric_limits<double>::epsilon());
  for (int32_t c = 0; c < pc.block; ++c) {
    for (int32_t k = 0; k < layout.blocks(); ++k) {
      if (c >= layout.size(k)) continue;
      const int32_t j = layout.first(k) + c;
      const double increment = root_u * std::max(std::fabs(y[j]), wt[j]);
      yt[j] = y[j] + increment;
      ypt[j] = yprime[j] + *cj * (yt[j] - y[j]);
    }
    pc.residual(t, yt, ypt, g, &ires, user_reals, user_ints);
    if (ires != 0) {
      *ier = dae::krylov::residual_code(ires);
      return;
    }
    for (int32_t k = 0; k < layout.blocks(); ++k) {
      const int32_t size = layout.size(k);
      if (c >= size) continue;
      const int32_t first = layout.first(k);
      const int32_t j = first + c;
      // The change the stored Y(j) underwent, not the one intended.
      const double increment = yt[j] - y[j];
      double* column = pc.storage + layout.offset(k) + static_cast<int64_t>(c) * size;
      for (int32_t i = 0; i < size; ++i) {
        column[i] = (g[first + i] - base[first + i]) / increment;
      }
      yt[j] = y[j];
      ypt[j] = yprime[j];
    }
  }
  pc.singular_block = 0;
  for (int32_t k = 0; k < layout.blocks(); ++k) {
    const int32_t size = layout.size(k);
    int32_t status = 0;
    dense_factor(pc.storage + layout.offset(k), &size, &size, pc.pivots + layout.first(k),
                 &status);
    if (status != 0) {
      pc.singular_block = k + 1;
      *ier = 1;
      return;
    }
  }
}

void dae_block_diagonal_psolve(const double* /*t*/, const double* /*y*/,
                               const double* /*yprime*/, const double* /*residual_value*/,
                               const double* r, double* z, const double* /*cj*/,
                               const double* /*wt*/, int32_t* ier, void* pdata,
                               double* /*user_reals*/, int32_t* /*user_ints*/) {
  auto& pc = *static_cast<dae_block_diagonal_preconditioner*>(pdata);
  const Layout layout{pc.neq, pc.block};
  *ier = 0;
  for (int32_t i = 0; i < pc.neq; ++i) z[i] = r[i];
  const int32_t plain = 0;
  for (int32_t k = 0; k < layout.blocks(); ++k) {
    const int32_t size = layout.size(k);
    dense_solve(pc.storage + layout.offset(k), &size, &size, pc.pivots + layout.first(k),
                z + layout.first(k), &plain);
  }
}

}  // extern "C"
