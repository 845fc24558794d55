// dae::SparsityPattern: the CSC form built from pairs, CSC arrays and bands,
// the rejection of arrays that are not a valid pattern, and the diagonal
// that the iteration matrix needs.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dae/sparse.hpp"

namespace {

using dae::SparsityPattern;
using Entries = std::vector<std::pair<std::int32_t, std::int32_t>>;

// Builds small patterns by several routes and checks them against arrays written out by hand or
// against each other with ==. Arguments that describe no valid pattern must raise
// std::invalid_argument, whereas a lookup outside the pattern just returns -1. This helper copies
// a span into a vector because std::span has no == of its own.
std::vector<std::int32_t> as_vector(std::span<const std::int32_t> s) {
  return {s.begin(), s.end()};
}

// Eight pairs with two repeats leave six entries. Column 2 is empty, which shows as the start 4
// occurring twice in {0, 2, 4, 4, 6}.
TEST(SparsityPattern, PairsInAnyOrderGiveSortedColumnsWithRepeatsMerged) {
  // (row, column) of a 4 x 4 matrix, shuffled, with (2, 1) and (0, 3) twice.
  const Entries entries{{2, 1}, {0, 0}, {3, 3}, {0, 3}, {1, 1}, {2, 1}, {3, 0}, {0, 3}};
  const SparsityPattern p = SparsityPattern::from_entries(4, entries);
  EXPECT_EQ(p.size(), 4);
  EXPECT_EQ(p.nonzeros(), 6);
  EXPECT_EQ(as_vector(p.column_starts()), (std::vector<std::int32_t>{0, 2, 4, 4, 6}));
  EXPECT_EQ(as_vector(p.row_indices()), (std::vector<std::int32_t>{0, 3, 1, 2, 0, 3}));

  // The same eight pairs in the same order, split into parallel row and column arrays.
  const std::vector<std::int32_t> rows{2, 0, 3, 0, 1, 2, 3, 0};
  const std::vector<std::int32_t> columns{1, 0, 3, 3, 1, 1, 0, 3};
  EXPECT_EQ(SparsityPattern::from_entries(4, rows, columns), p);
  const std::vector<std::int32_t> starts{0, 2, 4, 4, 6};
  const std::vector<std::int32_t> csc_rows{0, 3, 1, 2, 0, 3};
  EXPECT_EQ(SparsityPattern::from_csc(4, starts, csc_rows), p);
}

TEST(SparsityPattern, PositionsFollowPatternOrder) {
  // Listed by column with rows ascending, so the index in this list is the expected position: (2,
  // 1) is at 3.
  const Entries entries{{0, 0}, {3, 0}, {1, 1}, {2, 1}, {0, 3}, {3, 3}};
  const SparsityPattern p = SparsityPattern::from_entries(4, entries);
  for (std::size_t e = 0; e < entries.size(); ++e) {
    EXPECT_EQ(p.position(entries[e].first, entries[e].second), static_cast<std::int32_t>(e));
  }
  EXPECT_EQ(p.position(1, 0), -1);
  EXPECT_EQ(p.position(2, 2), -1);  // an empty column
  // Indices outside the matrix give -1 like absent entries, not an exception.
  EXPECT_EQ(p.position(-1, 0), -1);
  EXPECT_EQ(p.position(0, 4), -1);
  EXPECT_FALSE(p.has_diagonal());
}

// The arguments are the size, the width below the diagonal and the width above it. Here that makes
// 6 + 5 + 4 entries on and below the diagonal and 5 above, 20 in all.
TEST(SparsityPattern, BandHoldsExactlyTheBand) {
  const SparsityPattern p = SparsityPattern::band(6, 2, 1);
  Entries entries;
  for (std::int32_t i = 0; i < 6; ++i) {
    for (std::int32_t j = 0; j < 6; ++j) {
      if (i - j <= 2 && j - i <= 1) entries.emplace_back(i, j);
    }
  }
  EXPECT_EQ(p, SparsityPattern::from_entries(6, entries));
  EXPECT_TRUE(p.has_diagonal());
  // Widths of n - 1 are the largest allowed and fill the whole matrix.
  EXPECT_EQ(SparsityPattern::band(3, 2, 2).nonzeros(), 9);
}

// The iteration matrix is stored on the given pattern plus its diagonal;
// the entries already there keep their order around the ones added.
TEST(SparsityPattern, WithDiagonalAddsTheMissingDiagonalInOrder) {
  // Column 0 has only row 2, column 1 rows 0 and 1 (its diagonal), column 2
  // is empty, column 3 has rows 0 and 2.
  const Entries entries{{2, 0}, {0, 1}, {1, 1}, {0, 3}, {2, 3}};
  // Three diagonal entries are missing, so 5 entries become 8. Row 0 goes before row 2 in column
  // 0, row 2 becomes the only entry of column 2, and row 3 ends column 3.
  const SparsityPattern p = SparsityPattern::from_entries(4, entries).with_diagonal();
  EXPECT_EQ(as_vector(p.column_starts()), (std::vector<std::int32_t>{0, 2, 4, 5, 8}));
  EXPECT_EQ(as_vector(p.row_indices()), (std::vector<std::int32_t>{0, 2, 0, 1, 2, 0, 2, 3}));
  EXPECT_TRUE(p.has_diagonal());
  // A complete diagonal is left as it is, and the empty pattern is accepted too.
  EXPECT_EQ(p.with_diagonal(), p);
  EXPECT_EQ(SparsityPattern().with_diagonal().size(), 0);
}

// One set of from_csc arguments that must be refused; what names the broken rule in the failure
// message.
struct BadCsc {
  const char* what;
  std::int32_t n;
  std::vector<std::int32_t> starts;
  std::vector<std::int32_t> rows;
};

TEST(SparsityPattern, InvalidCscArraysAreRejected) {
  // Valid starts have n + 1 values, begin at 0, never decrease and end at the number of rows. The
  // decreasing case still ends at 3 for its 3 rows, so the totals alone would not reveal it.
  const std::vector<BadCsc> cases{
      {"negative size", -1, {0}, {}},
      {"too few column starts", 3, {0, 1, 2}, {0, 1}},
      {"too many column starts", 2, {0, 1, 2, 2}, {0, 1}},
      {"first start not 0", 2, {1, 1, 2}, {0, 1}},
      {"decreasing starts", 3, {0, 2, 1, 3}, {0, 1, 2}},
      {"last start not the row count", 2, {0, 1, 3}, {0, 1}},
      {"row beyond n", 2, {0, 1, 2}, {0, 2}},
      {"negative row", 2, {0, 1, 2}, {-1, 1}},
      {"unsorted rows", 3, {0, 2, 3, 3}, {2, 0, 1}},
      {"repeated row", 3, {0, 2, 3, 3}, {1, 1, 1}},
  };
  for (const BadCsc& c : cases) {
    EXPECT_THROW(SparsityPattern::from_csc(c.n, c.starts, c.rows), std::invalid_argument)
        << c.what;
  }
}

TEST(SparsityPattern, InvalidEntriesAndBandsAreRejected) {
  EXPECT_THROW(SparsityPattern::from_entries(3, Entries{{0, 0}, {3, 1}}), std::invalid_argument);
  EXPECT_THROW(SparsityPattern::from_entries(3, Entries{{0, -1}}), std::invalid_argument);
  EXPECT_THROW(SparsityPattern::from_entries(-2, Entries{}), std::invalid_argument);
  // Parallel arrays must have equal lengths; here two rows meet one column.
  const std::vector<std::int32_t> rows{0, 1};
  const std::vector<std::int32_t> columns{0};
  EXPECT_THROW(SparsityPattern::from_entries(3, rows, columns), std::invalid_argument);
  // A width equal to n is already too large, since a 4 x 4 matrix has only three diagonals on
  // either side.
  EXPECT_THROW(SparsityPattern::band(4, 4, 0), std::invalid_argument);
  EXPECT_THROW(SparsityPattern::band(4, 0, -1), std::invalid_argument);
  try {
    SparsityPattern::from_entries(3, Entries{{0, 0}, {1, 5}});
    FAIL() << "no exception";
  } catch (const std::invalid_argument& e) {
    // The message must name the bad value and its pair, counted from 0: {1, 5} is the second pair,
    // hence entry 1.
    EXPECT_NE(std::string(e.what()).find("column 5 of entry 1"), std::string::npos) << e.what();
  }
}

}  // namespace
