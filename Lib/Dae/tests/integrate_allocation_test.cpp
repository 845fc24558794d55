// dae_integrate allocates nothing: not on the way through a whole
// integration (dense and banded matrices, differences and user Jacobians,
// the initial-derivative computation), and not on the paths that write
// messages.
//
// This file replaces the global allocation functions of the whole test
// binary.  They forward to the C library's allocator and only count while
// counting is switched on around the calls under test; otherwise they are
// inert.  Under AddressSanitizer the sanitizer owns malloc, so the
// replacement is left out and the test is skipped.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "integrate_fixture.h"
#include "records/record.h"

#if defined(__SANITIZE_ADDRESS__)
#define DAE_COUNT_ALLOCATIONS 0
#else
#define DAE_COUNT_ALLOCATIONS 1
#endif

#if DAE_COUNT_ALLOCATIONS

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocation_calls{0};

void note_call() {
  if (counting.load(std::memory_order_relaxed)) {
    allocation_calls.fetch_add(1, std::memory_order_relaxed);
  }
}

// Counts every allocation function called while it is alive.
class AllocationCounter {
 public:
  AllocationCounter() {
    allocation_calls.store(0);
    counting.store(true);
  }
  ~AllocationCounter() { counting.store(false); }
  long stop() {
    counting.store(false);
    return allocation_calls.load();
  }
};

}  // namespace

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);

void* malloc(std::size_t size) noexcept {
  note_call();
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) noexcept {
  note_call();
  return __libc_calloc(count, size);
}
void* realloc(void* block, std::size_t size) noexcept {
  note_call();
  return __libc_realloc(block, size);
}
void free(void* block) noexcept {
  if (block != nullptr) note_call();
  __libc_free(block);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
  note_call();
  return __libc_memalign(alignment, size);
}
void* memalign(std::size_t alignment, std::size_t size) noexcept {
  note_call();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept {
  note_call();
  void* block = __libc_memalign(alignment, size);
  if (block == nullptr) return 12;  // ENOMEM
  *out = block;
  return 0;
}
}  // extern "C"

namespace {

void* allocate(std::size_t size) {
  note_call();
  void* block = __libc_malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void* allocate_aligned(std::size_t size, std::align_val_t alignment) {
  note_call();
  void* block = __libc_memalign(static_cast<std::size_t>(alignment), size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

void release(void* block) noexcept {
  if (block != nullptr) note_call();
  __libc_free(block);
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  note_call();
  return __libc_malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  note_call();
  return __libc_malloc(size == 0 ? 1 : size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return allocate_aligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return allocate_aligned(size, alignment);
}
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
void operator delete(void* block, std::align_val_t) noexcept { release(block); }
void operator delete[](void* block, std::align_val_t) noexcept { release(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { release(block); }

#endif  // DAE_COUNT_ALLOCATIONS

namespace {

using dae_test::Problem;

TEST(Allocation, CounterSeesAnAllocation) {
#if !DAE_COUNT_ALLOCATIONS
  GTEST_SKIP() << "AddressSanitizer owns malloc";
#else
  AllocationCounter counter;
  void* volatile block = std::malloc(16);
  std::free(block);
  auto* volatile object = new int(3);
  delete object;
  EXPECT_EQ(counter.stop(), 4);
#endif
}

#if DAE_COUNT_ALLOCATIONS
// An algebraic component that jumps by 1 at t > 0: from a tiny first step
// the error test fails until |H| < HMIN (IDID = -6).
void jump_residual(const double* t, const double* y, const double*, double* delta, int32_t*,
                   double*, int32_t*) {
  delta[0] = y[0] - (*t > 0.0 ? 1.0 : 0.0);
}
#endif

TEST(Allocation, NoneDuringIntegrationOrMessages) {
#if !DAE_COUNT_ALLOCATIONS
  GTEST_SKIP() << "AddressSanitizer owns malloc";
#else
  dae_test::ConsoleCapture console;
  // The stream gets its buffer on first use: write one record beforehand.
  dae::records::Record warm_up;
  warm_up.text(" warm-up");
  dae::records::console_write(warm_up);

  const int32_t n = 40;
  Problem band(n, dae_test::heat_residual);
  dae_test::setup_heat(band, n);
  band.info_at(DAE_INFO_BANDED) = 1;
  band.ml = band.mu = 1;
  band.size_workspace();

  Problem dense(n, dae_test::heat_residual, dae_test::heat_dense_jacobian);
  dae_test::setup_heat(dense, n);
  dense.info_at(DAE_INFO_USER_JACOBIAN) = 1;
  dense.size_workspace();

  Problem consistent(n, dae_test::heat_residual, dae_test::heat_band_jacobian);
  dae_test::setup_heat(consistent, n);
  std::fill(consistent.yprime.begin(), consistent.yprime.end(), 0.0);
  consistent.info_at(DAE_INFO_COMPUTE_YPRIME) = 1;
  consistent.info_at(DAE_INFO_BANDED) = 1;
  consistent.info_at(DAE_INFO_USER_JACOBIAN) = 1;
  consistent.info_at(DAE_INFO_EVERY_STEP) = 1;
  consistent.ml = consistent.mu = 1;
  consistent.size_workspace();

  Problem short_rwork = band;
  short_rwork.info_at(DAE_INFO_START) = 0;
  --short_rwork.lrw;

  Problem failing(1, jump_residual);
  failing.info_at(DAE_INFO_USE_H0) = 1;
  failing.size_workspace();
  failing.rwork_at(DAE_RWORK_H) = 1.0e-10;

  int32_t band_idid[3] = {}, dense_idid[3] = {}, consistent_idid = 0;
  int32_t short_idid = 0, unattended_idid = 0, failing_idid = 0;
  long calls = 0;
  {
    AllocationCounter counter;
    for (int k = 0; k < 3; ++k) {
      band_idid[k] = band.call(0.02 * (k + 1));
      dense_idid[k] = dense.call(0.02 * (k + 1));
    }
    for (int k = 0; k < 20 && consistent.call(0.05) == DAE_IDID_STEP_TAKEN; ++k) {
    }
    consistent_idid = consistent.idid;
    short_idid = short_rwork.call(1.0);      // message 4
    unattended_idid = short_rwork.call(1.0);  // messages 201 to 203
    failing_idid = failing.call(1.0);         // messages 640, 641
    calls = counter.stop();
  }
  EXPECT_EQ(calls, 0) << "allocation functions called inside dae_integrate";

  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(band_idid[k], DAE_IDID_TOUT_REACHED);
    EXPECT_EQ(dense_idid[k], DAE_IDID_TOUT_REACHED);
  }
  EXPECT_TRUE(consistent_idid == DAE_IDID_STEP_TAKEN || consistent_idid == DAE_IDID_TOUT_REACHED);
  EXPECT_EQ(short_idid, DAE_IDID_ILLEGAL_INPUT);
  EXPECT_EQ(unattended_idid, DAE_IDID_ILLEGAL_INPUT);
  EXPECT_EQ(failing_idid, DAE_IDID_ERROR_TEST_FAILED);
  // The messages were really written inside the counted region.
  const std::vector<std::string> lines = console.take();
  ASSERT_EQ(lines.size(), 1u + 2u + 4u + 3u);
  EXPECT_EQ(lines[0], "warm-up");
  EXPECT_EQ(lines[1], dae_test::message(4));
  EXPECT_EQ(lines[3], dae_test::message(201));
  EXPECT_EQ(lines[7], dae_test::message(640));
#endif
}

}  // namespace
