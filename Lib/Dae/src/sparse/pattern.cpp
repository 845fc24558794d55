// SparsityPattern: building a valid CSC pattern from pairs, CSC arrays or a
// band, and looking entries up in it.
#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>

#include "dae/sparse.hpp"
#include "sparse/csc_fault.h"

namespace dae {

namespace {

// Adds the class prefix, so callers pass only the detail. As it never returns, code after a failed
// check can rely on the condition it tested.
[[noreturn]] void reject(const std::string& what) {
  throw std::invalid_argument("dae::SparsityPattern: " + what);
}

void check_size(std::int32_t n) {
  if (n < 0) reject("the size is negative (" + std::to_string(n) + ")");
}

// `entry` is the place in the caller's input, reported so that the offending pair can be found.
void check_index(const char* name, std::int32_t index, std::int32_t n, std::size_t entry) {
  if (index < 0 || index >= n) {
    reject(std::string(name) + " " + std::to_string(index) + " of entry " +
           std::to_string(entry) + " is outside 0 .. " + std::to_string(n - 1));
  }
}

// The CSC form of (row, column) pairs: counted per column, placed, then
// each column sorted and its repeats dropped.
struct CscArrays {
  std::vector<std::int32_t> starts;
  std::vector<std::int32_t> rows;
};

// Reads pair e through `row_of(e)` and `column_of(e)`, so both input layouts of `from_entries`
// share one algorithm. For n = 3 and pairs (2,0), (0,0), (2,0), (1,2) the counts sum to starts 0 3
// 3 4 and the rows are placed as 2 0 2 1; sorting and dropping the repeat gives starts 0 2 2 3 and
// rows 0 2 1.
template <typename RowOf, typename ColumnOf>
CscArrays from_pairs(std::int32_t n, std::size_t count, RowOf row_of, ColumnOf column_of) {
  // Must come before the arrays are sized: a negative n cast to size_t would ask for a huge
  // allocation.
  check_size(n);
  // Tested on the raw count, so repeats count towards the limit even though they are dropped
  // later; the int32 running sums below cannot overflow after this.
  if (count > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    reject("more than 2^31 - 1 entries");
  }
  std::vector<std::int32_t> starts(static_cast<std::size_t>(n) + 1, 0);
  for (std::size_t e = 0; e < count; ++e) {
    // Both indices are checked before the column is used as a subscript of `starts`.
    check_index("row", row_of(e), n, e);
    check_index("column", column_of(e), n, e);
    ++starts[static_cast<std::size_t>(column_of(e)) + 1];
  }
  for (std::int32_t j = 0; j < n; ++j) starts[j + 1] += starts[j];
  std::vector<std::int32_t> rows(count);
  // The next free slot of each column, kept apart so that `starts` still marks the column bounds
  // for the sorting pass.
  std::vector<std::int32_t> next(starts.begin(), starts.end() - 1);
  for (std::size_t e = 0; e < count; ++e) rows[next[column_of(e)]++] = row_of(e);
  // Sort and deduplicate each column, compacting as we go.
  std::int32_t kept = 0;
  for (std::int32_t j = 0; j < n; ++j) {
    const auto first = rows.begin() + starts[j];
    const auto last = rows.begin() + starts[j + 1];
    std::sort(first, last);
    const auto unique_end = std::unique(first, last);
    // Overwriting this start is harmless, since `first` and `last` are already taken and `starts[j
    // + 1]` still holds the old bound for the next column.
    starts[j] = kept;
    kept = static_cast<std::int32_t>(std::copy(first, unique_end, rows.begin() + kept) -
                                     rows.begin());
  }
  starts[n] = kept;
  rows.resize(static_cast<std::size_t>(kept));
  return {std::move(starts), std::move(rows)};
}

}  // namespace

// A matrix without columns still has n + 1 = 1 start, which is 0.
SparsityPattern::SparsityPattern() : column_starts_(1, 0) {}

// Checks nothing: each factory below must hand over starts that run from 0 to the number of rows
// without decreasing, and strictly increasing rows within each column.
SparsityPattern::SparsityPattern(std::int32_t n, std::vector<std::int32_t> column_starts,
                                 std::vector<std::int32_t> row_indices)
    : n_(n), column_starts_(std::move(column_starts)), row_indices_(std::move(row_indices)) {}

SparsityPattern SparsityPattern::from_entries(
    std::int32_t n, std::span<const std::pair<std::int32_t, std::int32_t>> entries) {
  CscArrays csc = from_pairs(
      n, entries.size(), [&](std::size_t e) { return entries[e].first; },
      [&](std::size_t e) { return entries[e].second; });
  return SparsityPattern(n, std::move(csc.starts), std::move(csc.rows));
}

SparsityPattern SparsityPattern::from_entries(std::int32_t n, std::span<const std::int32_t> rows,
                                              std::span<const std::int32_t> columns) {
  // The accessors below index both spans with the same e, so unequal lengths would read past the
  // shorter one.
  if (rows.size() != columns.size()) {
    reject(std::to_string(rows.size()) + " rows but " + std::to_string(columns.size()) +
           " columns given");
  }
  CscArrays csc = from_pairs(
      n, rows.size(), [&](std::size_t e) { return rows[e]; },
      [&](std::size_t e) { return columns[e]; });
  return SparsityPattern(n, std::move(csc.starts), std::move(csc.rows));
}

// Unlike `from_entries`, unsorted or repeated rows are refused here, not repaired.
SparsityPattern SparsityPattern::from_csc(std::int32_t n,
                                          std::span<const std::int32_t> column_starts,
                                          std::span<const std::int32_t> row_indices) {
  const std::string fault = detail::csc_fault(n, column_starts, row_indices);
  if (!fault.empty()) reject(fault);
  return SparsityPattern(n, std::vector<std::int32_t>(column_starts.begin(), column_starts.end()),
                         std::vector<std::int32_t>(row_indices.begin(), row_indices.end()));
}

namespace detail {

// Returns the first fault found, or an empty string for a valid pattern. The order matters: each
// check makes the subscripts of the later ones valid.
std::string csc_fault(std::int32_t n, std::span<const std::int32_t> column_starts,
                      std::span<const std::int32_t> row_indices) {
  if (n < 0) return "the size is negative (" + std::to_string(n) + ")";
  if (column_starts.size() != static_cast<std::size_t>(n) + 1) {
    return std::to_string(column_starts.size()) + " column starts given for " +
           std::to_string(n) + " columns (n + 1 needed)";
  }
  if (column_starts[0] != 0) return "the first column start is not 0";
  for (std::int32_t j = 0; j < n; ++j) {
    if (column_starts[j + 1] < column_starts[j]) {
      return "the start of column " + std::to_string(j + 1) + " is before that of column " +
             std::to_string(j);
    }
  }
  // With a first start of 0 and no decrease, this equality keeps every p in the loop below inside
  // `row_indices`.
  if (static_cast<std::size_t>(column_starts[n]) != row_indices.size()) {
    return "the column starts count " + std::to_string(column_starts[n]) + " entries but " +
           std::to_string(row_indices.size()) + " row indices are given";
  }
  for (std::int32_t j = 0; j < n; ++j) {
    for (std::int32_t p = column_starts[j]; p < column_starts[j + 1]; ++p) {
      if (row_indices[p] < 0 || row_indices[p] >= n) {
        return "row " + std::to_string(row_indices[p]) + " of entry " + std::to_string(p) +
               " is outside 0 .. " + std::to_string(n - 1);
      }
      // The first entry of a column has no predecessor to compare with; `<=` refuses repeats as
      // well as disorder.
      if (p > column_starts[j] && row_indices[p] <= row_indices[p - 1]) {
        return "the rows of column " + std::to_string(j) + " are not strictly increasing (" +
               std::to_string(row_indices[p - 1]) + " then " + std::to_string(row_indices[p]) +
               ")";
      }
    }
  }
  return "";
}

}  // namespace detail

// Column j holds rows j - upper to j + lower, clipped to the matrix. For n = 4 and both widths 1
// the columns have 2, 3, 3 and 2 entries, giving starts 0 2 5 8 10.
SparsityPattern SparsityPattern::band(std::int32_t n, std::int32_t lower, std::int32_t upper) {
  check_size(n);
  // For n = 0 the upper limit is skipped, since n - 1 = -1 would refuse even zero widths.
  if (lower < 0 || upper < 0 || (n > 0 && (lower >= n || upper >= n))) {
    reject("bandwidths " + std::to_string(lower) + ", " + std::to_string(upper) +
           " outside 0 .. n - 1 for n = " + std::to_string(n));
  }
  std::vector<std::int32_t> starts(static_cast<std::size_t>(n) + 1, 0);
  std::vector<std::int32_t> rows;
  for (std::int32_t j = 0; j < n; ++j) {
    for (std::int32_t i = std::max(0, j - upper); i <= std::min(n - 1, j + lower); ++i) {
      rows.push_back(i);
    }
    // Must precede the narrowing to int32 below, which could not represent a larger count.
    if (rows.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
      reject("more than 2^31 - 1 entries");
    }
    starts[j + 1] = static_cast<std::int32_t>(rows.size());
  }
  return SparsityPattern(n, std::move(starts), std::move(rows));
}

SparsityPattern SparsityPattern::with_diagonal() const {
  if (has_diagonal()) return *this;
  std::vector<std::int32_t> starts(column_starts_.size(), 0);
  std::vector<std::int32_t> rows;
  rows.reserve(row_indices_.size() + static_cast<std::size_t>(n_));
  for (std::int32_t j = 0; j < n_; ++j) {
    bool placed = false;
    for (const std::int32_t i : column(j)) {
      // The first row at or past j is where the diagonal belongs, which keeps the column sorted:
      // rows 0 2 of column 1 become 0 1 2. If that row is j itself, nothing is added.
      if (!placed && i >= j) {
        if (i != j) rows.push_back(j);
        placed = true;
      }
      rows.push_back(i);
    }
    // Reached with nothing placed when the column is empty or ends above the diagonal.
    if (!placed) rows.push_back(j);
    if (rows.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
      reject("more than 2^31 - 1 entries");
    }
    starts[j + 1] = static_cast<std::int32_t>(rows.size());
  }
  return SparsityPattern(n_, std::move(starts), std::move(rows));
}

// A view into this pattern's own storage, valid only while that storage lives; j is not checked.
std::span<const std::int32_t> SparsityPattern::column(std::int32_t j) const {
  return std::span<const std::int32_t>(row_indices_)
      .subspan(static_cast<std::size_t>(column_starts_[j]),
               static_cast<std::size_t>(column_starts_[j + 1] - column_starts_[j]));
}

// Gives the index into the row array, hence into values stored in the same order, or -1 if the
// entry is absent or out of range. The binary search relies on sorted rows: with starts 0 2 2 3
// and rows 0 2 1, (2,0) is at 1 and (1,1) gives -1.
std::int32_t SparsityPattern::position(std::int32_t i, std::int32_t j) const {
  if (i < 0 || j < 0 || i >= n_ || j >= n_) return -1;
  const auto rows = column(j);
  const auto found = std::lower_bound(rows.begin(), rows.end(), i);
  if (found == rows.end() || *found != i) return -1;
  return column_starts_[j] + static_cast<std::int32_t>(found - rows.begin());
}

// One binary search per column, stopping at the first gap; true when n is 0.
bool SparsityPattern::has_diagonal() const {
  for (std::int32_t j = 0; j < n_; ++j) {
    if (position(j, j) < 0) return false;
  }
  return true;
}

}  // namespace dae
