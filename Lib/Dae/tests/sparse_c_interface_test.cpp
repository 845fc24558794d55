// The C interface to sparsity patterns: the same pattern counted from 0 (C)
// or from 1 (Fortran) is accepted and coloured alike, and invalid arrays are
// reported with a description.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dae/sparse.h"
#include "dae/sparse.hpp"

namespace {

// The 5-point stencil on a 3 x 3 grid, without its diagonal, counted from 0.
struct Csc {
  // Column j owns rows[starts[j]] up to, but not including, rows[starts[j + 1]], so starts has one
  // element more than there are columns.
  std::vector<int32_t> starts, rows;
};

Csc stencil_without_diagonal() {
  Csc c{{0}, {}};
  for (int32_t a = 0; a < 3; ++a) {
    for (int32_t b = 0; b < 3; ++b) {
      const int32_t k = a * 3 + b;  // column k: its neighbours, increasing
      // The pushes run from the smallest neighbour to the largest because the check demands
      // increasing rows within a column: column 4 gets 1, 3, 5, 7 and column 0 gets 1, 3.
      if (a > 0) c.rows.push_back(k - 3);
      if (b > 0) c.rows.push_back(k - 1);
      if (b < 2) c.rows.push_back(k + 1);
      if (a < 2) c.rows.push_back(k + 3);
      c.starts.push_back(static_cast<int32_t>(c.rows.size()));
    }
  }
  return c;
}

// Works on its own copy, so the caller's arrays stay as they were. Starts and rows must move
// together: starts 0, 2, 5 become 1, 3, 6 and rows 1, 3 become 2, 4.
Csc shifted(Csc c, int32_t by) {
  for (int32_t& s : c.starts) s += by;
  for (int32_t& r : c.rows) r += by;
  return c;
}

TEST(SparsityCInterface, ZeroAndOneBasedArraysGiveTheSameColouring) {
  const Csc zero = stencil_without_diagonal();
  const Csc one = shifted(zero, 1);
  // The struct only points into the vectors, which must therefore outlive it.
  const dae_sparsity c_pattern{9, zero.starts.data(), zero.rows.data(), 0};
  const dae_sparsity fortran_pattern{9, one.starts.data(), one.rows.data(), 1};
  // The preset text proves that a successful check clears the message rather than leaving it
  // alone.
  char message[80] = "unchanged";
  EXPECT_EQ(dae_sparsity_check(&c_pattern, message, 80), DAE_SPARSITY_OK);
  EXPECT_STREQ(message, "");
  EXPECT_EQ(dae_sparsity_check(&fortran_pattern, nullptr, 0), DAE_SPARSITY_OK);

  // No colour is -7, so an element the call fails to write shows up in the comparison below.
  std::vector<int32_t> c_colours(9, -7), fortran_colours(9, -7);
  const int32_t count = dae_sparsity_colour_columns(&c_pattern, c_colours.data());
  EXPECT_EQ(dae_sparsity_colour_columns(&fortran_pattern, fortran_colours.data()), count);
  // With the diagonal, as the iteration matrix is stored: the C++ colouring.
  const dae::ColumnColouring expected = dae::colour_columns(
      dae::SparsityPattern::from_csc(9, zero.starts, zero.rows).with_diagonal());
  EXPECT_EQ(count, expected.count);
  // Row 4, the centre, holds columns 1, 3, 4, 5 and 7 once the diagonal is added; they all need
  // different colours, so fewer than 5 is impossible.
  EXPECT_EQ(count, 5);
  for (int32_t j = 0; j < 9; ++j) {
    EXPECT_EQ(c_colours[j], expected.colour[j]);
    // Colours are counted from the index base too, so the first colour is 1 here.
    EXPECT_EQ(fortran_colours[j], expected.colour[j] + 1);
  }
}

TEST(SparsityCInterface, InvalidPatternsAreReported) {
  const Csc good = stencil_without_diagonal();
  Csc unsorted = good;
  // Column 0 now reads 3, 1: both rows are in range and only their order is wrong.
  std::swap(unsorted.rows[0], unsorted.rows[1]);
  Csc bad_row = good;
  // Position 3 lies in column 1, which now reads 0, 9, 4. Row 9 is one past the last row, 8, and
  // the range is what must be reported although the 4 after it also breaks the order.
  bad_row.rows[3] = 9;
  const Csc one = shifted(good, 1);
  struct Case {
    const char* name;
    dae_sparsity pattern;
    const char* in_message;
  };
  const std::vector<Case> cases{
      {"unsorted rows", {9, unsorted.starts.data(), unsorted.rows.data(), 0}, "increasing"},
      {"row out of range", {9, bad_row.starts.data(), bad_row.rows.data(), 0}, "outside"},
      {"1-based arrays read as 0-based", {9, one.starts.data(), one.rows.data(), 0}, "first"},
      {"0-based arrays read as 1-based", {9, good.starts.data(), good.rows.data(), 1}, "not 1"},
      {"index base 2", {9, good.starts.data(), good.rows.data(), 2}, "index_base"},
      {"negative size", {-1, good.starts.data(), good.rows.data(), 0}, "negative"},
      {"no column starts", {9, nullptr, good.rows.data(), 0}, "column starts"},
      {"no rows", {9, good.starts.data(), nullptr, 0}, "row indices"},
  };
  for (const Case& c : cases) {
    char message[200];
    EXPECT_EQ(dae_sparsity_check(&c.pattern, message, 200), DAE_SPARSITY_INVALID) << c.name;
    EXPECT_NE(std::string(message).find(c.in_message), std::string::npos)
        << c.name << ": " << message;
    // The colouring has to refuse the pattern by itself, with the status in place of a count.
    std::vector<int32_t> colours(9, -7);
    EXPECT_EQ(dae_sparsity_colour_columns(&c.pattern, colours.data()), DAE_SPARSITY_INVALID)
        << c.name;
  }
  EXPECT_EQ(dae_sparsity_check(nullptr, nullptr, 0), DAE_SPARSITY_INVALID);
  // A message buffer too short is cut, and still ends in 0.
  char tiny[4] = {'x', 'x', 'x', 'x'};
  // The array starts without a terminator, so the 0 in its last place can only come from the call.
  EXPECT_EQ(dae_sparsity_check(&cases[0].pattern, tiny, 4), DAE_SPARSITY_INVALID);
  EXPECT_EQ(tiny[3], '\0');
}

}  // namespace
