#include "thomas.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "close.h"

namespace {

struct TridiagonalCase {
  const char* name;
  int16_t n;
  int16_t ns;
  std::vector<double> a;  // n rows: sub-diagonal, diagonal, super-diagonal, right-hand sides
  int16_t ret;
  std::vector<double> x;      // solution of row i for right-hand side j at i * ns + j
  std::vector<double> after;  // the whole array after the call, where it is the point
};

void PrintTo(const TridiagonalCase& c, std::ostream* out) { *out << c.name; }

const TridiagonalCase tridiagonal_cases[] = {
    {"DemoSystem", 4, 1, {0, 2, 1, 4, 1, 2, 1, 8, 1, 2, 1, 12, 1, 2, 0, 11}, 0, {1, 2, 3, 4}, {}},
    {"TwoRightHandSides", 4, 2, {0, 2, 1, 4, 3, 1, 2, 1, 8, 4, 1, 2, 1, 12, 4, 1, 2, 0, 11, 3}, 0,
     {1, 1, 2, 1, 3, 1, 4, 1}, {}},
    {"OneEquation", 1, 2, {0, 4, 0, 8, 2}, 0, {2, 0.5}, {}},
    {"OneEquationZeroDiagonal", 1, 1, {0, 0, 0, 3}, -1, {}, {0, 0, 0, 3}},
    {"FirstDiagonalZero", 2, 1, {0, 0, 1, 1, 1, 1, 0, 2}, -1, {}, {0, 0, 1, 1, 1, 1, 0, 2}},
    // The first right-hand side is swept forward before the zero shows; the
    // second is never reached.
    {"LastDiagonalZeroAfterElimination", 2, 2, {0, 1, 1, 2, 5, 1, 1, 0, 3, 7}, -1, {},
     {0, 1, 1, 2, 5, 1, 0, 0, 1, 7}},
    {"LastDiagonalUntestedWithoutRightHandSide", 2, 0, {0, 1, 1, 1, 1, 0}, 0, {}, {0, 1, 1, 1, 0, 0}},
};

class ThomasSolver : public ::testing::TestWithParam<TridiagonalCase> {};

TEST_P(ThomasSolver, ResultCodeAndSolution) {
  const TridiagonalCase& c = GetParam();
  const int nt = c.ns + 3;
  std::vector<double> a = c.a;

  ASSERT_EQ(Thomas(c.n, c.ns, a.data()), c.ret);
  for (size_t i = 0; i < c.x.size(); ++i)
    expect_close(a[(i / c.ns) * nt + 3 + i % c.ns], c.x[i]);
  if (!c.after.empty()) {
    EXPECT_EQ(a, c.after);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ThomasSolver, ::testing::ValuesIn(tridiagonal_cases),
                         [](const ::testing::TestParamInfo<TridiagonalCase>& info) { return info.param.name; });

TEST(ThomasSolver, DemoSystemLeavesPivotsAndMultipliers) {
  std::vector<double> a = {0, 2, 1, 4, 1, 2, 1, 8, 1, 2, 1, 12, 1, 2, 0, 11};
  ASSERT_EQ(Thomas(4, 1, a.data()), 0);

  const double pivots[] = {2.0, 1.5, 4.0 / 3.0, 1.25};
  const double multipliers[] = {0.5, 2.0 / 3.0, 0.75};
  for (int i = 0; i < 4; ++i) expect_close(a[i * 4 + 1], pivots[i]);
  for (int i = 1; i < 4; ++i) expect_close(a[i * 4 + 0], multipliers[i - 1]);
}

}  // namespace
