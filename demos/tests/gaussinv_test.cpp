#include "gaussinv.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "close.h"

namespace {

struct InverseCase {
  const char* name;
  int16_t n;
  std::vector<double> m;  // n rows of n
  int16_t ret;
  double det;
  std::vector<double> after;  // n rows of 2n: pivots and multipliers, then the inverse
};

void PrintTo(const InverseCase& c, std::ostream* out) { *out << c.name; }

const InverseCase inverse_cases[] = {
    {"DemoMatrix", 3, {2, 1, 1, 1, 5, 2, 1, 2, 3}, 0, 18.0,
     {2, 2.0 / 9.0, 1.0 / 3.0, 11.0 / 18.0, -1.0 / 18.0, -3.0 / 18.0,  //
      0.5, 4.5, 0.75, -1.0 / 18.0, 5.0 / 18.0, -3.0 / 18.0,           //
      0.5, 1.0 / 3.0, 2, -3.0 / 18.0, -3.0 / 18.0, 9.0 / 18.0}},
    {"TwoByTwo", 2, {4, 7, 2, 6}, 0, 10.0, {4, 2.8, 0.6, -0.7, 0.5, 2.5, -0.2, 0.4}},
    {"OneByOne", 1, {5}, 0, 5.0, {5, 0.2}},
    // A zero pivot leaves the steps done so far, right half not divided.
    {"SecondPivotZero", 2, {1, 2, 2, 4}, -1, 0.0, {1, 2, 1, 0, 2, 0, -2, 1}},
    {"FirstPivotZeroOfSelfInverse", 2, {0, 1, 1, 0}, -1, 0.0, {0, 1, 1, 0, 1, 0, 0, 1}},
    {"OneByOneZero", 1, {0}, -1, 0.0, {0, 1}},
};

class GaussInverse : public ::testing::TestWithParam<InverseCase> {};

TEST_P(GaussInverse, WorkingArrayAndDeterminant) {
  const InverseCase& c = GetParam();
  const int nt = 2 * c.n;
  // The right half is deliberately left holding rubbish.
  std::vector<double> a(c.n * nt, 99.0);
  for (int i = 0; i < c.n; ++i)
    for (int j = 0; j < c.n; ++j) a[i * nt + j] = c.m[i * c.n + j];
  double det = -99.0;

  ASSERT_EQ(Gauss_inverse(c.n, a.data(), &det), c.ret);
  if (c.ret != 0)
    EXPECT_EQ(det, 0.0);
  else
    expect_close(det, c.det);
  for (size_t i = 0; i < a.size(); ++i) expect_close(a[i], c.after[i]);
}

INSTANTIATE_TEST_SUITE_P(Cases, GaussInverse, ::testing::ValuesIn(inverse_cases),
                         [](const ::testing::TestParamInfo<InverseCase>& info) { return info.param.name; });

}  // namespace
