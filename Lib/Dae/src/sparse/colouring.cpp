// Greedy column colouring for difference Jacobians.  Two columns conflict
// when they have a stored entry in the same row; each column in turn gets
// the smallest colour that no conflicting column already has.  The order of
// the turns decides how many colours are used, so several published orders
// are offered and `best` keeps the fewest.
#include <algorithm>
#include <numeric>
#include <queue>
#include <utility>
#include <vector>

#include "dae/sparse.hpp"

namespace dae {

namespace {

// The columns of each row: the pattern transposed, so that the columns
// conflicting with column j are those in the rows of column j.
class ConflictGraph {
 public:
  explicit ConflictGraph(const SparsityPattern& pattern)
      : pattern_(pattern), row_starts_(static_cast<std::size_t>(pattern.size()) + 1, 0),
        row_columns_(static_cast<std::size_t>(pattern.nonzeros())),
        seen_(static_cast<std::size_t>(pattern.size()), -1) {
    const std::int32_t n = pattern.size();
    for (const std::int32_t i : pattern.row_indices()) ++row_starts_[i + 1];
    for (std::int32_t i = 0; i < n; ++i) row_starts_[i + 1] += row_starts_[i];
    std::vector<std::int32_t> next(row_starts_.begin(), row_starts_.end() - 1);
    for (std::int32_t j = 0; j < n; ++j) {
      for (const std::int32_t i : pattern.column(j)) row_columns_[next[i]++] = j;
    }
  }

  std::int32_t size() const { return pattern_.size(); }

  // Calls f(k) once for every column k != j that conflicts with j.
  template <typename F>
  void for_each_neighbour(std::int32_t j, F f) {
    ++stamp_;
    seen_[j] = stamp_;
    for (const std::int32_t i : pattern_.column(j)) {
      for (std::int32_t p = row_starts_[i]; p < row_starts_[i + 1]; ++p) {
        const std::int32_t k = row_columns_[p];
        if (seen_[k] != stamp_) {
          seen_[k] = stamp_;
          f(k);
        }
      }
    }
  }

  std::vector<std::int32_t> degrees() {
    std::vector<std::int32_t> degree(static_cast<std::size_t>(size()), 0);
    for (std::int32_t j = 0; j < size(); ++j) {
      for_each_neighbour(j, [&](std::int32_t) { ++degree[j]; });
    }
    return degree;
  }

 private:
  const SparsityPattern& pattern_;
  std::vector<std::int32_t> row_starts_;
  std::vector<std::int32_t> row_columns_;
  // seen_[k] == stamp_: column k already met in this enumeration.  Stamps
  // are visit counts, so they stay below the number of enumerations.
  std::vector<std::int64_t> seen_;
  std::int64_t stamp_ = -1;
};

std::vector<std::int32_t> natural_order(std::int32_t n) {
  std::vector<std::int32_t> order(static_cast<std::size_t>(n));
  std::iota(order.begin(), order.end(), 0);
  return order;
}

std::vector<std::int32_t> largest_first_order(ConflictGraph& graph) {
  const std::vector<std::int32_t> degree = graph.degrees();
  std::vector<std::int32_t> order = natural_order(graph.size());
  std::stable_sort(order.begin(), order.end(),
                   [&](std::int32_t a, std::int32_t b) { return degree[a] > degree[b]; });
  return order;
}

// Matula and Beck: the column of least degree among those left is set
// aside, repeatedly; colouring in the reverse of that order gives each
// column few coloured neighbours when its turn comes.
std::vector<std::int32_t> smallest_last_order(ConflictGraph& graph) {
  const std::int32_t n = graph.size();
  std::vector<std::int32_t> degree = graph.degrees();
  std::vector<bool> removed(static_cast<std::size_t>(n), false);
  using Entry = std::pair<std::int32_t, std::int32_t>;  // (degree, column), least first
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
  for (std::int32_t j = 0; j < n; ++j) queue.emplace(degree[j], j);
  std::vector<std::int32_t> order(static_cast<std::size_t>(n));
  for (std::int32_t placed = n - 1; placed >= 0;) {
    const auto [d, j] = queue.top();
    queue.pop();
    if (removed[j] || d != degree[j]) continue;  // a stale entry
    removed[j] = true;
    order[placed--] = j;
    graph.for_each_neighbour(j, [&](std::int32_t k) {
      if (!removed[k]) queue.emplace(--degree[k], k);
    });
  }
  return order;
}

// Coleman and More: next the column with most neighbours already ordered
// (ties to the lowest index), so that each column meets the colours of its
// neighbours while few colours are in use.
std::vector<std::int32_t> incidence_degree_order(ConflictGraph& graph) {
  const std::int32_t n = graph.size();
  std::vector<std::int32_t> incidence(static_cast<std::size_t>(n), 0);
  std::vector<bool> ordered(static_cast<std::size_t>(n), false);
  using Entry = std::pair<std::int32_t, std::int32_t>;  // (incidence, -column), most first
  std::priority_queue<Entry> queue;
  for (std::int32_t j = 0; j < n; ++j) queue.emplace(0, -j);
  std::vector<std::int32_t> order;
  order.reserve(static_cast<std::size_t>(n));
  while (!queue.empty()) {
    const auto [d, minus_j] = queue.top();
    queue.pop();
    const std::int32_t j = -minus_j;
    if (ordered[j] || d != incidence[j]) continue;
    ordered[j] = true;
    order.push_back(j);
    graph.for_each_neighbour(j, [&](std::int32_t k) {
      if (!ordered[k]) queue.emplace(++incidence[k], -k);
    });
  }
  return order;
}

// Brelaz: next the column whose neighbours already have the most distinct
// colours (ties to the larger degree, then the lower index), coloured at
// once.  The colour each column gets is the smallest its neighbours do not
// have, so this is the greedy colouring in the order returned.
std::vector<std::int32_t> saturation_degree_order(ConflictGraph& graph) {
  const std::int32_t n = graph.size();
  const std::vector<std::int32_t> degree = graph.degrees();
  // The distinct colours next to each column not yet coloured, sorted.
  std::vector<std::vector<std::int32_t>> near(static_cast<std::size_t>(n));
  std::vector<std::int32_t> colour(static_cast<std::size_t>(n), -1);
  struct Entry {
    std::int32_t saturation, degree, column;
    bool operator<(const Entry& o) const {
      if (saturation != o.saturation) return saturation < o.saturation;
      if (degree != o.degree) return degree < o.degree;
      return column > o.column;
    }
  };
  std::priority_queue<Entry> queue;
  for (std::int32_t j = 0; j < n; ++j) queue.push({0, degree[j], j});
  std::vector<std::int32_t> order;
  order.reserve(static_cast<std::size_t>(n));
  while (!queue.empty()) {
    const Entry e = queue.top();
    queue.pop();
    const std::int32_t j = e.column;
    if (colour[j] >= 0 || e.saturation != static_cast<std::int32_t>(near[j].size())) continue;
    std::int32_t c = 0;
    for (const std::int32_t taken : near[j]) {
      if (taken != c) break;
      ++c;
    }
    colour[j] = c;
    order.push_back(j);
    std::vector<std::int32_t>().swap(near[j]);
    graph.for_each_neighbour(j, [&](std::int32_t k) {
      if (colour[k] >= 0) return;
      auto& colours = near[k];
      const auto at = std::lower_bound(colours.begin(), colours.end(), c);
      if (at != colours.end() && *at == c) return;
      colours.insert(at, c);
      queue.push({static_cast<std::int32_t>(colours.size()), degree[k], k});
    });
  }
  return order;
}

ColumnColouring greedy(ConflictGraph& graph, const std::vector<std::int32_t>& order) {
  const std::int32_t n = graph.size();
  ColumnColouring result;
  result.colour.assign(static_cast<std::size_t>(n), -1);
  // forbidden[c] == j: colour c is taken by a neighbour of column j.
  std::vector<std::int32_t> forbidden(static_cast<std::size_t>(n) + 1, -1);
  for (const std::int32_t j : order) {
    graph.for_each_neighbour(j, [&](std::int32_t k) {
      if (result.colour[k] >= 0) forbidden[result.colour[k]] = j;
    });
    std::int32_t c = 0;
    while (forbidden[c] == j) ++c;
    result.colour[j] = c;
    result.count = std::max(result.count, c + 1);
  }
  result.group_starts.assign(static_cast<std::size_t>(result.count) + 1, 0);
  for (const std::int32_t c : result.colour) ++result.group_starts[c + 1];
  for (std::int32_t c = 0; c < result.count; ++c) {
    result.group_starts[c + 1] += result.group_starts[c];
  }
  result.group_columns.resize(static_cast<std::size_t>(n));
  std::vector<std::int32_t> next(result.group_starts.begin(), result.group_starts.end() - 1);
  for (std::int32_t j = 0; j < n; ++j) result.group_columns[next[result.colour[j]]++] = j;
  return result;
}

std::vector<std::int32_t> order_of(ConflictGraph& graph, ColouringOrder order) {
  switch (order) {
    case ColouringOrder::largest_first:
      return largest_first_order(graph);
    case ColouringOrder::smallest_last:
      return smallest_last_order(graph);
    case ColouringOrder::incidence_degree:
      return incidence_degree_order(graph);
    case ColouringOrder::saturation_degree:
      return saturation_degree_order(graph);
    case ColouringOrder::natural:
    case ColouringOrder::best:
    default:
      return natural_order(graph.size());
  }
}

}  // namespace

ColumnColouring colour_columns(const SparsityPattern& pattern, ColouringOrder order) {
  ConflictGraph graph(pattern);
  if (order != ColouringOrder::best) return greedy(graph, order_of(graph, order));
  // The columns of one row all conflict, so no colouring has fewer colours
  // than the longest row has entries: an order that reaches that is kept
  // without trying the rest (the earliest of the fewest is kept anyway).
  std::vector<std::int32_t> row_length(static_cast<std::size_t>(pattern.size()), 0);
  for (const std::int32_t i : pattern.row_indices()) ++row_length[i];
  const std::int32_t fewest_possible =
      row_length.empty() ? 0 : *std::max_element(row_length.begin(), row_length.end());
  ColumnColouring best = greedy(graph, natural_order(pattern.size()));
  for (const ColouringOrder other : {ColouringOrder::largest_first, ColouringOrder::smallest_last,
                                     ColouringOrder::incidence_degree,
                                     ColouringOrder::saturation_degree}) {
    if (best.count <= fewest_possible) break;
    ColumnColouring candidate = greedy(graph, order_of(graph, other));
    if (candidate.count < best.count) best = std::move(candidate);
  }
  return best;
}

}  // namespace dae
