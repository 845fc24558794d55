/*
 * Formats the results of a sweep as Markdown tables on a stream. write_runs prints one row per
 * record in the order given. write_summary pairs the runs of each configuration with those of the
 * first one through RunRecord::key and totals the differences, then counts completed runs per
 * problem and lists the failed ones. The summary holds pointers into the records while it works,
 * so it copies no results.
 */
#include "report.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <ostream>

namespace testset {
namespace {

std::string fixed(double v, int decimals) {
  char b[64];
  std::snprintf(b, sizeof b, "%.*f", decimals, v);
  return b;
}

std::string general(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%.3g", v);
  return b;
}

std::string status_text(const RunResult& r) {
  return r.ok() ? std::string("ok") : std::string(dae::to_string(r.status)) + " at " +
                                          general(r.t_reached);
}

}  // namespace

// The configuration is left out, so the same run under two configurations has the same key, such
// as "p 1e-06 fd one". The tolerance enters with three significant digits, and two that agree to
// that precision share a key.
std::string RunRecord::key() const {
  return problem + " " + general(tol) + " " + jacobian + " " + protocol;
}

void write_runs(std::ostream& out, const std::vector<RunRecord>& runs) {
  out << "| problem | tol | jac | out | configuration | status | scd | mescd | worst mescd "
         "| steps | res | res+fd | jacs | etf | cvf | ms |\n"
      << "|---|---|---|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
  for (const RunRecord& r : runs) {
    const RunResult& x = r.result;
    const dae::Statistics& s = x.statistics;
    // A run without end digits shows "-" in their columns; seconds are printed as milliseconds.
    out << "| " << r.problem << " | " << general(r.tol) << " | " << r.jacobian << " | "
        << r.protocol << " | " << r.configuration << " | " << status_text(x) << " | "
        << (x.end ? fixed(x.end->scd, 2) : "-") << " | " << (x.end ? fixed(x.end->mescd, 2) : "-")
        << " | " << (x.worst_mescd ? fixed(*x.worst_mescd, 2) : "-") << " | " << s.steps << " | "
        << s.residual_evaluations << " | " << x.residual_calls << " | " << s.jacobian_evaluations
        << " | " << s.error_test_failures << " | " << s.convergence_failures << " | "
        << fixed(1e3 * x.seconds, 1) << " |\n";
  }
}

void write_summary(std::ostream& out, const std::vector<RunRecord>& runs,
                   const std::vector<std::string>& configurations,
                   const std::vector<std::string>& problems) {
  if (configurations.empty()) return;
  std::map<std::string, const RunResult*> base;  // the first configuration's runs
  // When two baseline runs share a key, the later one is kept.
  for (const RunRecord& r : runs)
    if (r.configuration == configurations[0]) base[r.key()] = &r.result;

  out << "| configuration | completed | of | fail where " << configurations[0]
      << " completes | complete where " << configurations[0]
      << " fails | largest mescd loss | runs losing > 0.3 | largest steps ratio | runs > 1.3x "
         "steps | steps (both complete) | "
      << configurations[0] << " steps | time s |\n"
      << "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
  for (const std::string& c : configurations) {
    int completed = 0, total = 0, lost = 0, won = 0, losing = 0, slower = 0;
    double worst_loss = 0.0, worst_ratio = 0.0, seconds = 0.0;
    std::string loss_at, ratio_at;
    long long steps = 0, base_steps = 0;
    for (const RunRecord& r : runs) {
      if (r.configuration != c) continue;
      ++total;
      seconds += r.result.seconds;
      if (r.result.ok()) ++completed;
      auto it = base.find(r.key());
      // A run with no baseline partner still counts in completed, total and time, but in none of
      // the comparisons.
      if (it == base.end()) continue;
      const RunResult& b = *it->second;
      if (b.ok() && !r.result.ok()) ++lost;
      if (!b.ok() && r.result.ok()) ++won;
      // Past this point both runs completed, so both have end digits to read and the two step sums
      // cover the same pairs.
      if (!b.ok() || !r.result.ok()) continue;
      steps += r.result.statistics.steps;
      base_steps += b.statistics.steps;
      // Positive when this run has fewer correct digits than the baseline: 5.8 against 6.2 is a
      // loss of 0.4 and counts as losing. A gain is negative and leaves worst_loss as it is.
      const double loss = b.end->mescd - r.result.end->mescd;
      if (loss > worst_loss) worst_loss = loss, loss_at = r.key();
      if (loss > 0.3) ++losing;
      // Raising the divisor to at least 1 avoids a division by zero when the baseline took no
      // steps. 150 steps against 100 give 1.5, which counts as slower.
      const double ratio = static_cast<double>(r.result.statistics.steps) /
                           static_cast<double>(std::max<std::int64_t>(b.statistics.steps, 1));
      if (ratio > worst_ratio) worst_ratio = ratio, ratio_at = r.key();
      if (ratio > 1.3) ++slower;
    }
    // The baseline compared with itself says nothing, so its row shows "-" for loss and ratio.
    // Another configuration that never lost digits shows 0.00 with no key.
    const bool is_base = c == configurations[0];
    const std::string loss_text =
        is_base ? "-" : fixed(worst_loss, 2) + (loss_at.empty() ? "" : " (" + loss_at + ")");
    const std::string ratio_text =
        is_base ? "-" : fixed(worst_ratio, 2) + (ratio_at.empty() ? "" : " (" + ratio_at + ")");
    out << "| " << c << " | " << completed << " | " << total << " | " << lost << " | " << won
        << " | " << loss_text << " | " << losing << " | " << ratio_text << " | " << slower
        << " | " << steps << " | " << base_steps << " | " << fixed(seconds, 2) << " |\n";
  }

  out << "\nRuns completed per problem:\n\n| problem |";
  for (const std::string& c : configurations) out << " " << c << " |";
  out << "\n|---|";
  for (std::size_t i = 0; i < configurations.size(); ++i) out << "---:|";
  out << "\n";
  for (const std::string& p : problems) {
    out << "| " << p << " |";
    for (const std::string& c : configurations) {
      int done = 0, total = 0;
      for (const RunRecord& r : runs)
        if (r.problem == p && r.configuration == c) ++total, done += r.result.ok();
      out << " " << done << "/" << total << " |";
    }
    out << "\n";
  }

  out << "\nFailed runs:\n\n| run | configuration | status | steps |\n|---|---|---|---:|\n";
  for (const RunRecord& r : runs)
    if (!r.result.ok())
      out << "| " << r.key() << " | " << r.configuration << " | " << status_text(r.result)
          << " | " << r.result.statistics.steps << " |\n";
}

}  // namespace testset
