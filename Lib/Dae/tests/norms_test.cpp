// Error weights, weighted norm and unit roundoff.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/routines.h"

namespace {

double norm(const std::vector<double>& v, const std::vector<double>& wt) {
  const auto n = static_cast<int32_t>(v.size());
  return dae_norm(&n, v.data(), wt.data(), nullptr, nullptr);
}

TEST(DaeNorm, ZeroVectorIsExactlyZero) {
  // Zero weights would make any division trap or give NaN: the zero vector
  // must return before dividing by the largest element.
  EXPECT_EQ(norm({0.0, 0.0, 0.0}, {1.0, 2.0, 3.0}), 0.0);
  EXPECT_EQ(norm({0.0, -0.0}, {1e-300, 1e300}), 0.0);
}

TEST(DaeNorm, AVectorWithANanOrInfinityHasNoFiniteNorm) {
  // Whatever its place and whatever the other elements, a NaN must not
  // vanish from the norm: every test of the form "norm small enough" would
  // then pass on it.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (const auto& v : std::vector<std::vector<double>>{
           {nan, 0.0}, {0.0, nan}, {nan, 1.0}, {1.0, nan, 2.0}, {inf, 0.0}, {0.0, -inf}}) {
    EXPECT_FALSE(std::isfinite(norm(v, std::vector<double>(v.size(), 1.0))));
  }
  EXPECT_FALSE(std::isfinite(norm({1.0, 1.0}, {nan, 1.0})));
}

TEST(DaeNorm, EqualScaledMagnitudesGiveThatMagnitude) {
  // v(i)/WT(i) = +-0.75 in every component: every scaled square is exactly 1.
  EXPECT_EQ(norm({1.5, -3.0, 0.75, -6.0}, {2.0, 4.0, 1.0, 8.0}), 0.75);
  // Magnitudes far beyond the range of their squares still work.
  EXPECT_EQ(norm({1e150, -1e150}, {1e-150, 1e-150}), 1e150 / 1e-150);
  EXPECT_EQ(norm({1e-300, 1e-300, -1e-300}, {1e10, 1e10, 1e10}), 1e-300 / 1e10);
}

TEST(DaeNorm, SingleComponentIsScaledMagnitude) {
  EXPECT_EQ(norm({-3.0}, {0.5}), 6.0);
  EXPECT_EQ(norm({0.1}, {3.0}), std::fabs(0.1 / 3.0));
}

TEST(DaeNorm, RootMeanSquareOfScaledElements) {
  // Scaled elements (3, -4, 0, 0): largest 4, s = (3/4)^2 + 1 = 25/16,
  // result sqrt((25/16) / 4) * 4 = (5/8) * 4 = 2.5.
  EXPECT_EQ(norm({6.0, -4.0, 0.0, 0.0}, {2.0, 1.0, 1.0, 5.0}), 2.5);
  // Compare with the literal sum for a general vector.
  const std::vector<double> v{0.3, -1.7, 2.9, 0.01, -0.4};
  const std::vector<double> wt{0.2, 0.5, 1.1, 0.03, 0.7};
  double m = 0.0;
  for (std::size_t i = 0; i < v.size(); ++i) m = std::max(m, std::fabs(v[i] / wt[i]));
  double s = 0.0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const double q = (v[i] / wt[i]) / m;
    s = q * q + s;
  }
  EXPECT_EQ(norm(v, wt), std::sqrt(s / 5.0) * m);
}

// The norm as its two passes read, one element after the other: the largest
// |v(i)/WT(i)|, a NaN quotient taking over and keeping the place, then the
// scaled sum of squares.
double literal_norm(const std::vector<double>& v, const std::vector<double>& wt) {
  double m = 0.0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const double q = std::fabs(v[i] / wt[i]);
    if (q > m || std::isnan(q)) m = q;
  }
  if (m == 0.0) return 0.0;
  double s = 0.0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const double q = (v[i] / wt[i]) / m;
    s = q * q + s;
  }
  return std::sqrt(s / static_cast<double>(v.size())) * m;
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A NaN whose payload tells it apart from every other.
double nan_with_payload(std::uint64_t payload) {
  std::uint64_t bits = 0x7ff8000000000000u | payload;
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

TEST(DaeNorm, SameBitsAsTheLiteralPassesForEveryLengthAndPlace) {
  // Every length up to 50 with the largest element, then one NaN, then two
  // NaNs with different payloads, at every place: the result, a NaN's
  // payload included, is that of the element-by-element passes.
  for (int n = 1; n <= 50; ++n) {
    std::vector<double> v(static_cast<std::size_t>(n)), wt(v.size());
    for (int i = 0; i < n; ++i) {
      v[i] = (i % 3 == 0 ? -0.3 : 0.7) * (1.0 + i / 7.0);
      wt[i] = 0.1 + 0.05 * (i % 5);
    }
    for (int place = 0; place < n; ++place) {
      std::vector<double> largest = v;
      largest[place] = -40.0;
      ASSERT_TRUE(same_bits(norm(largest, wt), literal_norm(largest, wt)))
          << "n = " << n << ", largest at " << place;

      std::vector<double> one_nan = v;
      one_nan[place] = nan_with_payload(1);
      ASSERT_TRUE(same_bits(norm(one_nan, wt), literal_norm(one_nan, wt)))
          << "n = " << n << ", NaN at " << place;

      std::vector<double> two_nans = one_nan;
      two_nans[(place * 7 + 3) % n] = nan_with_payload(2);
      ASSERT_TRUE(same_bits(norm(two_nans, wt), literal_norm(two_nans, wt)))
          << "n = " << n << ", NaNs at " << place << " and " << (place * 7 + 3) % n;
    }
  }
}

double from_bits(std::uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

std::string hex_bits(const std::vector<double>& x) {
  std::ostringstream out;
  for (const double value : x) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    out << " 0x" << std::hex << std::setw(16) << std::setfill('0') << bits;
  }
  return out.str();
}

// Elements for the norm's arguments, each drawn from one of three kinds:
// values where IEEE arithmetic has its edges (signed zeros, subnormals, the
// ends of the range, infinities, NaNs with their own payloads); any bit
// pattern at all; and values of one magnitude, set per vector anywhere in
// the range, where every rounding of the scaled squares and the order of
// their sum show in the result and where the squares unscaled would
// overflow or underflow.
class ElementSource {
 public:
  explicit ElementSource(std::uint64_t seed) : random_(seed) {}

  // The next vector: a new magnitude for its elements of one magnitude, and
  // whether all its elements are of that kind or each of any kind.
  void new_vector(bool mixed) {
    exponent_ = static_cast<int>(random_() % 2098) - 1074;
    mixed_ = mixed;
  }

  double next() {
    static const double special[] = {
        0.0, -0.0, std::numeric_limits<double>::denorm_min(),
        -std::numeric_limits<double>::denorm_min(),
        from_bits(0x000fffffffffffffu),  // the largest subnormal
        std::numeric_limits<double>::min(), std::numeric_limits<double>::max(),
        -std::numeric_limits<double>::max(), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(), nan_with_payload(1),
        from_bits(0xfff8000000000000u | 2),  // a NaN with its sign bit set
        from_bits(0x7ff0000000000003u),      // a signalling NaN
        1.0, -1.0, 0.75, 3.0, 1e-300, -1e300};
    const std::uint64_t bits = random_();
    switch (mixed_ ? random_() % 4 : 2) {
      case 0: return special[bits % (sizeof special / sizeof special[0])];
      case 1: return from_bits(bits);
      default: {
        const double mantissa = from_bits(0x3ff0000000000000u | (bits >> 12));  // [1, 2)
        const double value = std::ldexp(mantissa, exponent_ + static_cast<int>(bits % 5) - 2);
        return (bits >> 11) % 2 == 0 ? value : -value;
      }
    }
  }

 private:
  std::mt19937_64 random_;
  int exponent_ = 0;
  bool mixed_ = false;
};

TEST(DaeNorm, SameBitsAsTheLiteralPassesForShortVectorsOfAnyValues) {
  // Lengths 1 to 9: the vectors shorter than one group of four lanes, which
  // have a path of their own, then one and two whole groups with every
  // remainder.  The result, a NaN's payload included, is that of the
  // element by element passes: any other order of the sum, a product with
  // 1/m for the quotient by m, a NaN that does not win or a zero vector
  // divided by its zero maximum changes it.
  ElementSource element(20261225);
  for (int n = 1; n <= 9; ++n) {
    for (int trial = 0; trial < 4000; ++trial) {
      std::vector<double> v(static_cast<std::size_t>(n)), wt(v.size());
      // Every other vector of one magnitude throughout, since these are the
      // ones where each rounding shows; the weights of their own magnitude,
      // so that the quotients are again alike.
      const bool mixed = trial % 2 == 1;
      element.new_vector(mixed);
      for (double& x : v) x = element.next();
      element.new_vector(mixed);
      for (double& w : wt) w = element.next();
      ASSERT_TRUE(same_bits(norm(v, wt), literal_norm(v, wt)))
          << "n = " << n << ", trial " << trial << "\n v:" << hex_bits(v)
          << "\n wt:" << hex_bits(wt) << "\n norm:" << hex_bits({norm(v, wt)})
          << "\n literal passes:" << hex_bits({literal_norm(v, wt)});
    }
  }
}

void weights(int32_t info2, const std::vector<double>& rtol,
             const std::vector<double>& atol, const std::vector<double>& v,
             std::vector<double>& wt) {
  const auto n = static_cast<int32_t>(v.size());
  wt.assign(v.size(), -1.0);
  dae_weights(&n, &info2, rtol.data(), atol.data(), v.data(), wt.data(), nullptr,
              nullptr);
}

TEST(DaeWeights, ScalarToleranceReadsOnlyTheFirstElements) {
  // The second and third elements are sentinels that would change every
  // weight if they were read.
  const std::vector<double> rtol{1e-3, 1e6, 1e6};
  const std::vector<double> atol{1e-6, 1e6, 1e6};
  std::vector<double> wt;
  weights(0, rtol, atol, {2.0, -0.5, 0.0}, wt);
  EXPECT_EQ(wt[0], 2.0 * 1e-3 + 1e-6);
  EXPECT_EQ(wt[1], 0.5 * 1e-3 + 1e-6);
  EXPECT_EQ(wt[2], 1e-6);  // v(i) = 0 gives ATOL exactly
}

TEST(DaeWeights, ScalarToleranceWithOneElementArrays) {
  // With INFO(2) = 0 the tolerances may be plain scalars.
  const double rtol = 1e-5;
  const double atol = 1e-5;
  const std::vector<double> v{0.0, 1.0, -100.0};
  std::vector<double> wt(3, -1.0);
  const int32_t n = 3;
  const int32_t info2 = 0;
  dae_weights(&n, &info2, &rtol, &atol, v.data(), wt.data(), nullptr, nullptr);
  EXPECT_EQ(wt[0], 1e-5);
  EXPECT_EQ(wt[1], 1.0 * 1e-5 + 1e-5);
  EXPECT_EQ(wt[2], 100.0 * 1e-5 + 1e-5);
}

TEST(DaeWeights, VectorTolerancesPerComponent) {
  const std::vector<double> rtol{1e-3, 0.0, 0.5};
  const std::vector<double> atol{0.0, 2e-4, 0.25};
  std::vector<double> wt;
  weights(1, rtol, atol, {-4.0, 7.0, 0.0}, wt);
  EXPECT_EQ(wt[0], 4.0 * 1e-3);
  EXPECT_EQ(wt[1], 2e-4);
  EXPECT_EQ(wt[2], 0.25);
  // Any non-zero flag means vector tolerances.
  weights(-7, rtol, atol, {-4.0, 7.0, 0.0}, wt);
  EXPECT_EQ(wt[1], 2e-4);
}

TEST(UnitRoundoff, IsTwoToTheMinus52) {
  EXPECT_EQ(dae_unit_roundoff(), std::ldexp(1.0, -52));
  EXPECT_EQ(dae_unit_roundoff(), std::numeric_limits<double>::epsilon());
}

TEST(DaeNorm, LongVectorsHaveTheLiteralPassesBits) {
  // Beyond the lengths whose quotients are kept between the passes, they
  // are formed again; the bits must not change, nor the NaN chosen.
  for (const int n : {511, 512, 513, 1000, 4099}) {
    std::vector<double> v(static_cast<std::size_t>(n)), wt(v.size());
    for (int i = 0; i < n; ++i) {
      v[i] = std::sin(0.37 * i) * std::ldexp(1.0, i % 61 - 30);
      wt[i] = 1e-6 + std::fabs(std::cos(0.11 * i)) * 1e-3;
    }
    ASSERT_TRUE(same_bits(norm(v, wt), literal_norm(v, wt))) << "n = " << n;
    for (const int place : {0, n / 3, n - 1}) {
      std::vector<double> two_nans = v;
      two_nans[place] = nan_with_payload(1);
      two_nans[(place + n / 2) % n] = nan_with_payload(2);
      ASSERT_TRUE(same_bits(norm(two_nans, wt), literal_norm(two_nans, wt)))
          << "n = " << n << ", NaN at " << place;
    }
  }
}

}  // namespace
