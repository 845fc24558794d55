// The column colouring of a sparsity pattern: no two columns of a colour
// share a row, on random patterns and every order, and the number of
// colours on patterns whose best colouring is known.
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dae/sparse.hpp"

namespace {

using dae::ColouringOrder;
using dae::ColumnColouring;
using dae::SparsityPattern;
using Entries = std::vector<std::pair<std::int32_t, std::int32_t>>;

const std::vector<std::pair<ColouringOrder, const char*>> kOrders{
    {ColouringOrder::best, "best"},
    {ColouringOrder::natural, "natural"},
    {ColouringOrder::largest_first, "largest_first"},
    {ColouringOrder::smallest_last, "smallest_last"},
    {ColouringOrder::incidence_degree, "incidence_degree"},
    {ColouringOrder::saturation_degree, "saturation_degree"}};

// Every column has one colour in range, the groups list each column once
// under its colour, and in every row the columns have distinct colours.
::testing::AssertionResult is_valid(const SparsityPattern& p, const ColumnColouring& c) {
  const std::int32_t n = p.size();
  if (c.colour.size() != static_cast<std::size_t>(n) ||
      c.group_starts.size() != static_cast<std::size_t>(c.count) + 1 ||
      c.group_columns.size() != static_cast<std::size_t>(n)) {
    return ::testing::AssertionFailure() << "sizes";
  }
  for (std::int32_t colour = 0; colour < c.count; ++colour) {
    for (std::int32_t q = c.group_starts[colour]; q < c.group_starts[colour + 1]; ++q) {
      if (c.colour[c.group_columns[q]] != colour) {
        return ::testing::AssertionFailure() << "column " << c.group_columns[q] << " in group "
                                             << colour;
      }
    }
  }
  std::vector<std::vector<std::int32_t>> colours_in_row(static_cast<std::size_t>(n));
  for (std::int32_t j = 0; j < n; ++j) {
    if (c.colour[j] < 0 || c.colour[j] >= c.count) {
      return ::testing::AssertionFailure() << "colour of column " << j;
    }
    for (const std::int32_t i : p.column(j)) colours_in_row[i].push_back(c.colour[j]);
  }
  for (std::int32_t i = 0; i < n; ++i) {
    auto& colours = colours_in_row[i];
    std::sort(colours.begin(), colours.end());
    if (std::adjacent_find(colours.begin(), colours.end()) != colours.end()) {
      return ::testing::AssertionFailure() << "two columns of one colour in row " << i;
    }
  }
  return ::testing::AssertionSuccess();
}

std::int32_t longest_row(const SparsityPattern& p) {
  std::vector<std::int32_t> count(static_cast<std::size_t>(p.size()), 0);
  for (const std::int32_t i : p.row_indices()) ++count[i];
  return count.empty() ? 0 : *std::max_element(count.begin(), count.end());
}

// The 5-point stencil on an m x m grid, numbered row by row.
SparsityPattern five_point(std::int32_t m) {
  Entries e;
  for (std::int32_t a = 0; a < m; ++a) {
    for (std::int32_t b = 0; b < m; ++b) {
      const std::int32_t k = a * m + b;
      e.emplace_back(k, k);
      if (a > 0) e.emplace_back(k, k - m);
      if (a < m - 1) e.emplace_back(k, k + m);
      if (b > 0) e.emplace_back(k, k - 1);
      if (b < m - 1) e.emplace_back(k, k + 1);
    }
  }
  return SparsityPattern::from_entries(m * m, e);
}

// A full first column and the diagonal; with `full_row` the first row too.
SparsityPattern arrow(std::int32_t n, bool full_row) {
  Entries e;
  for (std::int32_t k = 0; k < n; ++k) {
    e.emplace_back(k, k);
    e.emplace_back(k, 0);
    if (full_row) e.emplace_back(0, k);
  }
  return SparsityPattern::from_entries(n, e);
}

TEST(ColumnColouring, NoTwoColumnsOfAColourShareARowOnRandomPatterns) {
  std::mt19937 random(20261225);
  for (int trial = 0; trial < 60; ++trial) {
    const std::int32_t n = 1 + static_cast<std::int32_t>(random() % 80);
    const double density = 0.01 + 0.2 * (trial % 7) / 6.0;
    Entries e;
    std::uniform_int_distribution<std::int32_t> index(0, n - 1);
    const auto count = static_cast<std::int32_t>(density * n * n) + 1;
    for (std::int32_t k = 0; k < count; ++k) e.emplace_back(index(random), index(random));
    const SparsityPattern p = SparsityPattern::from_entries(n, e);
    const ColumnColouring best = dae::colour_columns(p);
    for (const auto& [order, name] : kOrders) {
      const ColumnColouring c = dae::colour_columns(p, order);
      EXPECT_TRUE(is_valid(p, c)) << name << ", trial " << trial;
      EXPECT_GE(c.count, longest_row(p)) << name;
      EXPECT_LE(best.count, c.count) << name;
    }
  }
}

// A band of lower width ML and upper width MU needs ML + MU + 1 colours (its
// full rows have that many entries) and gets exactly that many, as the
// banded differences use.
TEST(ColumnColouring, ABandGetsMlPlusMuPlusOneColours) {
  const std::vector<std::pair<std::int32_t, std::int32_t>> bands{
      {0, 0}, {1, 1}, {2, 0}, {0, 3}, {3, 5}, {7, 2}};
  for (const std::int32_t n : {10, 37, 100}) {
    for (const auto& [ml, mu] : bands) {
      const SparsityPattern p = SparsityPattern::band(n, ml, mu);
      for (const ColouringOrder order : {ColouringOrder::best, ColouringOrder::natural}) {
        const ColumnColouring c = dae::colour_columns(p, order);
        EXPECT_TRUE(is_valid(p, c));
        EXPECT_EQ(c.count, ml + mu + 1) << "n " << n << ", ml " << ml << ", mu " << mu;
      }
    }
  }
}

TEST(ColumnColouring, KnownPatterns) {
  struct Case {
    std::string name;
    SparsityPattern pattern;
    std::int32_t colours;
  };
  const std::vector<Case> cases{
      {"5-point stencil 8 x 8", five_point(8), 5},
      {"5-point stencil 32 x 32", five_point(32), 5},
      {"5-point stencil 5 x 5", five_point(5), 5},
      {"arrow without its row", arrow(30, false), 2},
      {"arrow", arrow(30, true), 30},
      {"dense", SparsityPattern::band(12, 11, 11), 12},
      {"diagonal", SparsityPattern::band(12, 0, 0), 1},
      {"empty columns", SparsityPattern::from_entries(5, Entries{{1, 1}, {1, 3}}), 2},
      {"no columns", SparsityPattern(), 0},
  };
  for (const Case& c : cases) {
    const ColumnColouring colouring = dae::colour_columns(c.pattern);
    EXPECT_TRUE(is_valid(c.pattern, colouring)) << c.name;
    EXPECT_EQ(colouring.count, c.colours) << c.name;
  }
}

}  // namespace
