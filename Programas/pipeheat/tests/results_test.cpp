#include "results.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int32_t n80 = 80;
const double dx80 = 1.0 / n80;

// The inlet profile: only the wall interval carries heat.  These are the
// values of the program's first record; the fourth powers must be rounded
// once (std::pow) to give exactly these bits.
TEST(DeriveResults, InletProfile) {
  const std::vector<double> y(n80, 0.0);
  double s = -1.0, ratio = -1.0;
  pipeheat::derive_results(n80, dx80, y.data(), s, ratio);
  EXPECT_EQ(s, 3.086059570313049e-4);
  EXPECT_EQ(ratio, 160.04939219585142);
}

// With theta = 1 everywhere the cup-mixing temperature is
// 4 * int_0^1 (1 - r^2) r dr = 1.
TEST(DeriveResults, HeatedProfileHasBulkOne) {
  const std::vector<double> y(n80, 1.0);
  double s = 0.0, ratio = 0.0;
  pipeheat::derive_results(n80, dx80, y.data(), s, ratio);
  EXPECT_NEAR(s, 1.0, 1e-14);
}

// A uniform profile c inside the tube and 1 on the wall: the interval rule is
// exact for a piecewise constant theta, so S = c + (1 - c) * w, where w is
// the weight 4 * int_{r_N}^1 (1 - r^2) r dr of the wall interval, taken as
// half its integral for the wall end.  The ratio follows from its formula.
TEST(DeriveResults, UniformProfile) {
  const double c = 0.25;
  const std::vector<double> y(n80, c);
  double s = 0.0, ratio = 0.0;
  pipeheat::derive_results(n80, dx80, y.data(), s, ratio);

  const double x0 = 1.0 - dx80;
  const double wall_interval = 4.0 * ((1.0 - x0 * x0) / 2.0 - (1.0 - x0 * x0 * x0 * x0) / 4.0);
  const double expected_s = c + (1.0 - c) * wall_interval / 2.0;
  EXPECT_NEAR(s, expected_s, 1e-14);
  EXPECT_NEAR(ratio, 2.0 / (1.0 - expected_s) * (1.0 - c) / dx80, 1e-10);
}

}  // namespace
