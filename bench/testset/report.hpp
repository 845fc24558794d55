// The Markdown tables of a test-set sweep: one row per run, and a summary
// per configuration compared with the classic method (the first one).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "run.hpp"

namespace testset {

struct RunRecord {
  std::string problem;
  double tol = 0.0;
  std::string jacobian;  // "fd" or "user"
  std::string protocol;  // "one" or "grid"
  std::string configuration;
  RunResult result;
  // The same run with the first configuration, to compare with.
  std::string key() const;
};

void write_runs(std::ostream& out, const std::vector<RunRecord>& runs);
void write_summary(std::ostream& out, const std::vector<RunRecord>& runs,
                   const std::vector<std::string>& configurations,
                   const std::vector<std::string>& problems);

}  // namespace testset
