// Turns a fuzzer's bytes into the values of a call, front to back.  When the
// bytes run out every read returns 0, so a short input still describes a
// whole (mostly default) call, and a seed can be written by hand byte by
// byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace fuzz {

class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }

  std::uint32_t u32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | byte();
    return v;
  }

  // A value in [lo, hi], from one byte.
  int small(int lo, int hi) { return lo + byte() % (hi - lo + 1); }

  bool chance(int in_256) { return byte() < in_256; }

  // A flag of INFO: mostly 0 or 1, now and then a value outside the two.
  std::int32_t flag() {
    const std::uint8_t b = byte();
    if (b < 240) return b & 1;
    static constexpr std::int32_t odd[] = {-1, 2, 3, -2, 7, 255, -77,
                                           std::numeric_limits<std::int32_t>::min(),
                                           std::numeric_limits<std::int32_t>::max(),
                                           100, -100, 16, 4, 5, 6, 8};
    return odd[b - 240];
  }

  // A real: a value of the table of interesting values, a small multiple of
  // 1/8, or (rarely) any 64-bit pattern.
  double real() {
    const std::uint8_t b = byte();
    if (b < 48) return interesting(b);
    if (b < 248) return (static_cast<int>(b) - 148) / 8.0;
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = (bits << 8) | byte();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }

  // A real that is mostly a small well-scaled number, so that a model built
  // from it is usually solvable: zero, or +-k/8 for k up to 16.
  double coefficient() {
    const std::uint8_t b = byte();
    if (b < 96) return 0.0;
    if (b < 250) return (static_cast<int>(b % 33) - 16) / 8.0;
    return real();
  }

  bool exhausted() const { return pos_ >= size_; }

 private:
  static double interesting(int i) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    static constexpr double table[48] = {
        0.0, -0.0, 1.0, -1.0, 0.5, 2.0, 10.0, 100.0,
        1.0e-3, 1.0e-6, 1.0e-10, 1.0e-20, 1.0e-300, 1.0e300, 1.0e-5, 0.1,
        std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
        std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(),
        inf, -inf, nan, -nan,
        1.0e3, 1.0e6, 1.0e9, 1.0e12, -1.0e-3, -10.0, -100.0, -1.0e6,
        0.25, 3.0, 1.0e-8, 1.0e-12, 1.0e-15, 2.220446049250313e-16, 1.0e100, 1.0e200,
        0.001, 0.01, 1.5, -0.5, 1.0e-4, 5.0e-324, 1.0e-200, 4.0};
    return table[i];
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace fuzz
