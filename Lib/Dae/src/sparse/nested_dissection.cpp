// Nested dissection of a pattern's graph and the predicted fill of an
// elimination order (see nested_dissection.h).
#include "sparse/nested_dissection.h"

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <utility>

#include <amd.h>

namespace dae::detail {

namespace {

// The graph of A + A^T without self loops, each edge once per end.
struct Graph {
  std::int32_t n = 0;
  std::vector<std::int32_t> starts;
  std::vector<std::int32_t> adjacent;

  std::int32_t begin(std::int32_t v) const { return starts[v]; }
  std::int32_t end(std::int32_t v) const { return starts[v + 1]; }
};

Graph symmetric_graph(std::int32_t n, std::span<const std::int32_t> starts,
                      std::span<const std::int32_t> rows) {
  std::vector<std::int32_t> count(static_cast<std::size_t>(n) + 1, 0);
  for (std::int32_t j = 0; j < n; ++j) {
    for (std::int32_t p = starts[j]; p < starts[j + 1]; ++p) {
      const std::int32_t i = rows[p];
      if (i == j) continue;
      ++count[i + 1];
      ++count[j + 1];
    }
  }
  for (std::int32_t i = 0; i < n; ++i) count[i + 1] += count[i];
  std::vector<std::int32_t> both(static_cast<std::size_t>(count[n]));
  std::vector<std::int32_t> next(count.begin(), count.end() - 1);
  for (std::int32_t j = 0; j < n; ++j) {
    for (std::int32_t p = starts[j]; p < starts[j + 1]; ++p) {
      const std::int32_t i = rows[p];
      if (i == j) continue;
      both[next[i]++] = j;
      both[next[j]++] = i;
    }
  }
  // A structurally symmetric pattern has each edge twice: keep it once.
  Graph g;
  g.n = n;
  g.starts.assign(static_cast<std::size_t>(n) + 1, 0);
  g.adjacent.reserve(both.size());
  std::vector<std::int32_t> mark(static_cast<std::size_t>(n), -1);
  for (std::int32_t i = 0; i < n; ++i) {
    for (std::int32_t p = count[i]; p < count[i + 1]; ++p) {
      const std::int32_t k = both[p];
      if (mark[k] != i) {
        mark[k] = i;
        g.adjacent.push_back(k);
      }
    }
    g.starts[i + 1] = static_cast<std::int32_t>(g.adjacent.size());
  }
  return g;
}

// Parts at most this large are ordered by minimum degree: below it a
// separator saves less than it costs to find.
constexpr std::size_t kLeafSize = 64;

class Dissection {
 public:
  explicit Dissection(const Graph& g)
      : g_(g), part_(static_cast<std::size_t>(g.n), 0), level_(static_cast<std::size_t>(g.n), -1),
        local_(static_cast<std::size_t>(g.n), -1), order_(static_cast<std::size_t>(g.n)) {}

  std::vector<std::int32_t> run() {
    std::vector<std::int32_t> all(static_cast<std::size_t>(g_.n));
    std::iota(all.begin(), all.end(), 0);
    // Pending parts, each with the first position it fills.  A stack, not
    // recursion: an unbalanced graph may split into many levels.
    pending_.push_back({std::move(all), 0, 0});
    while (!pending_.empty()) {
      Part p = std::move(pending_.back());
      pending_.pop_back();
      split(std::move(p));
    }
    return std::move(order_);
  }

 private:
  struct Part {
    std::vector<std::int32_t> vertices;  // those with part_[v] == id
    std::int32_t id;
    std::int32_t offset;  // its vertices go to order_[offset ..]
  };

  // A new part of the given vertices, ordered from `offset` on.
  void push(std::vector<std::int32_t> vertices, std::int32_t offset) {
    const std::int32_t id = ++last_id_;
    for (const std::int32_t v : vertices) part_[v] = id;
    pending_.push_back({std::move(vertices), id, offset});
  }

  // Breadth-first search from s within part id: the vertices in the order
  // met (into `met`), level_ set for them; returns the number of levels.
  std::int32_t search(std::int32_t s, std::int32_t id, std::vector<std::int32_t>& met) {
    met.clear();
    met.push_back(s);
    level_[s] = 0;
    std::int32_t deepest = 0;
    for (std::size_t h = 0; h < met.size(); ++h) {
      const std::int32_t v = met[h];
      for (std::int32_t p = g_.begin(v); p < g_.end(v); ++p) {
        const std::int32_t w = g_.adjacent[p];
        if (part_[w] == id && level_[w] < 0) {
          level_[w] = level_[v] + 1;
          deepest = level_[w];
          met.push_back(w);
        }
      }
    }
    return deepest + 1;
  }

  void forget_levels(const std::vector<std::int32_t>& met) {
    for (const std::int32_t v : met) level_[v] = -1;
  }

  std::int32_t degree_within(std::int32_t v, std::int32_t id) const {
    std::int32_t d = 0;
    for (std::int32_t p = g_.begin(v); p < g_.end(v); ++p) d += part_[g_.adjacent[p]] == id;
    return d;
  }

  // The part's vertices by minimum degree on the graph they induce.
  void order_by_minimum_degree(const std::vector<std::int32_t>& s, std::int32_t id,
                               std::int32_t offset) {
    const auto m = static_cast<std::int32_t>(s.size());
    if (m <= 2) {
      std::copy(s.begin(), s.end(), order_.begin() + offset);
      return;
    }
    for (std::int32_t k = 0; k < m; ++k) local_[s[k]] = k;
    std::vector<std::int32_t> starts(static_cast<std::size_t>(m) + 1, 0);
    std::vector<std::int32_t> rows;
    for (std::int32_t k = 0; k < m; ++k) {
      const std::int32_t v = s[k];
      for (std::int32_t p = g_.begin(v); p < g_.end(v); ++p) {
        const std::int32_t w = g_.adjacent[p];
        if (part_[w] == id) rows.push_back(local_[w]);
      }
      std::sort(rows.begin() + starts[k], rows.end());
      starts[k + 1] = static_cast<std::int32_t>(rows.size());
    }
    std::vector<std::int32_t> permutation(static_cast<std::size_t>(m));
    double control[AMD_CONTROL];
    amd_defaults(control);
    if (amd_order(m, starts.data(), rows.data(), permutation.data(), control, nullptr) < AMD_OK) {
      std::iota(permutation.begin(), permutation.end(), 0);  // out of memory: as given
    }
    for (std::int32_t k = 0; k < m; ++k) order_[offset + k] = s[permutation[k]];
    for (const std::int32_t v : s) local_[v] = -1;
  }

  void split(Part p) {
    std::vector<std::int32_t>& s = p.vertices;
    const auto m = static_cast<std::int32_t>(s.size());
    if (s.size() <= kLeafSize) {
      order_by_minimum_degree(s, p.id, p.offset);
      return;
    }
    std::vector<std::int32_t> met;
    std::int32_t levels = search(s[0], p.id, met);
    if (static_cast<std::int32_t>(met.size()) < m) {
      // Not connected: each connected part is ordered on its own.
      std::int32_t offset = p.offset;
      std::vector<std::vector<std::int32_t>> parts;
      parts.push_back(met);
      for (const std::int32_t v : s) {
        if (level_[v] >= 0) continue;
        std::vector<std::int32_t> more;
        search(v, p.id, more);
        parts.push_back(std::move(more));
      }
      for (const auto& q : parts) forget_levels(q);
      for (auto& q : parts) {
        const auto size = static_cast<std::int32_t>(q.size());
        push(std::move(q), offset);
        offset += size;
      }
      return;
    }
    // A far vertex (George and Liu): from the end of the last search, the
    // one of least degree in the deepest level, until the depth stops
    // growing.  Its levels are long and narrow.
    for (int attempt = 0; attempt < 8; ++attempt) {
      std::int32_t best = -1;
      std::int32_t best_degree = 0;
      for (const std::int32_t v : met) {
        if (level_[v] != levels - 1) continue;
        const std::int32_t d = degree_within(v, p.id);
        if (best < 0 || d < best_degree) {
          best = v;
          best_degree = d;
        }
      }
      forget_levels(met);
      const std::int32_t deeper = search(best, p.id, met);
      const bool grew = deeper > levels;
      levels = deeper;
      if (!grew) break;
    }
    if (levels < 3) {  // nearly complete: no separator worth having
      forget_levels(met);
      order_by_minimum_degree(s, p.id, p.offset);
      return;
    }
    // The separating level: the smallest of those that leave at least a
    // third on either side, else the one where the middle falls.
    std::vector<std::int32_t> before(static_cast<std::size_t>(levels) + 1, 0);
    for (const std::int32_t v : met) ++before[level_[v] + 1];
    for (std::int32_t l = 0; l < levels; ++l) before[l + 1] += before[l];
    std::int32_t chosen = -1;
    for (std::int32_t l = 1; l < levels - 1; ++l) {
      const std::int32_t below = before[l];
      const std::int32_t above = m - before[l + 1];
      if (3 * below < m || 3 * above < m) continue;
      if (chosen < 0 || before[l + 1] - before[l] < before[chosen + 1] - before[chosen]) {
        chosen = l;
      }
    }
    if (chosen < 0) {
      chosen = 1;
      while (chosen < levels - 2 && 2 * before[chosen + 1] < m) ++chosen;
    }
    // Only the vertices of that level that touch the next separate.
    std::vector<std::int32_t> first, second, separator;
    for (const std::int32_t v : met) {
      const std::int32_t l = level_[v];
      if (l < chosen) {
        first.push_back(v);
      } else if (l > chosen) {
        second.push_back(v);
      } else {
        bool touches = false;
        for (std::int32_t q = g_.begin(v); q < g_.end(v) && !touches; ++q) {
          const std::int32_t w = g_.adjacent[q];
          touches = part_[w] == p.id && level_[w] == chosen + 1;
        }
        (touches ? separator : first).push_back(v);
      }
    }
    forget_levels(met);
    const auto first_size = static_cast<std::int32_t>(first.size());
    const auto second_size = static_cast<std::int32_t>(second.size());
    const std::int32_t separator_offset = p.offset + first_size + second_size;
    {
      const std::int32_t id = ++last_id_;
      for (const std::int32_t v : separator) part_[v] = id;
      order_by_minimum_degree(separator, id, separator_offset);
    }
    push(std::move(first), p.offset);
    push(std::move(second), p.offset + first_size);
  }

  const Graph& g_;
  std::vector<std::int32_t> part_;   // the part each vertex is in now
  std::vector<std::int32_t> level_;  // its level in the current search, or -1
  std::vector<std::int32_t> local_;  // its index within a part being ordered
  std::vector<std::int32_t> order_;
  std::vector<Part> pending_;
  std::int32_t last_id_ = 0;
};

}  // namespace

std::vector<std::int32_t> nested_dissection(std::int32_t n, std::span<const std::int32_t> starts,
                                            std::span<const std::int32_t> rows) {
  if (n <= 0) return {};
  const Graph g = symmetric_graph(n, starts, rows);
  return Dissection(g).run();
}

FillEstimate cholesky_fill(std::int32_t n, std::span<const std::int32_t> starts,
                           std::span<const std::int32_t> rows,
                           std::span<const std::int32_t> order) {
  FillEstimate result;
  if (n <= 0) return result;
  const Graph g = symmetric_graph(n, starts, rows);
  std::vector<std::int32_t> position(static_cast<std::size_t>(n));
  for (std::int32_t k = 0; k < n; ++k) position[order[k]] = k;
  // The elimination tree (Liu), with path compression through `ancestor`.
  std::vector<std::int32_t> parent(static_cast<std::size_t>(n), -1);
  std::vector<std::int32_t> ancestor(static_cast<std::size_t>(n), -1);
  for (std::int32_t k = 0; k < n; ++k) {
    const std::int32_t v = order[k];
    for (std::int32_t p = g.begin(v); p < g.end(v); ++p) {
      std::int32_t i = position[g.adjacent[p]];
      while (i >= 0 && i < k) {
        const std::int32_t up = ancestor[i];
        ancestor[i] = k;
        if (up < 0) parent[i] = k;
        i = up;
      }
    }
  }
  // Row k of L holds the columns on the tree paths from its neighbours
  // below k up to k: each counted once, by marking.
  std::vector<double> below(static_cast<std::size_t>(n), 0.0);
  std::vector<std::int32_t> mark(static_cast<std::size_t>(n), -1);
  for (std::int32_t k = 0; k < n; ++k) {
    mark[k] = k;
    const std::int32_t v = order[k];
    for (std::int32_t p = g.begin(v); p < g.end(v); ++p) {
      for (std::int32_t i = position[g.adjacent[p]]; i < k && mark[i] != k; i = parent[i]) {
        mark[i] = k;
        below[i] += 1.0;
      }
    }
  }
  for (const double c : below) {
    result.factor_entries += c + 1.0;
    result.operations += (c + 1.0) * (c + 1.0);
  }
  return result;
}

}  // namespace dae::detail
