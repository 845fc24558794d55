// The stiff test-set runner: every problem x configuration x tolerance x
// Jacobian x output protocol, against reference solutions, as Markdown
// tables (README.md says how to read them).
//
//   testset [--problems a,b] [--configs a,b] [--tols 1e-4,1e-6] [--jac fd,user]
//           [--out one,grid] [--perturbed N] [--seed S] [--ref DIR] [--jobs N]
//           [--require-mescd X] [--check-jacobians 1]
//
// --perturbed N adds N perturbed Robertson problems per configuration (0:
// none); without any list option the default is the whole sweep, 1000
// perturbed problems and the Jacobian check.  --require-mescd makes the
// exit status 1 unless every run completes with at least X mixed digits;
// --check-jacobians 1 compares the problems' Jacobians with differences of
// their residuals (exit status 1 when one differs).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "configurations.hpp"
#include "jacobian_check.hpp"
#include "perturbed_robertson.hpp"
#include "problem.hpp"
#include "reference.hpp"
#include "report.hpp"
#include "run.hpp"

#ifndef TESTSET_REFERENCE_DIR
#define TESTSET_REFERENCE_DIR "ref"
#endif

namespace {

std::vector<std::string> split(const std::string& list) {
  std::vector<std::string> items;
  std::stringstream in(list);
  std::string item;
  while (std::getline(in, item, ',')) items.push_back(item);
  return items;
}

bool selected(const std::vector<std::string>& list, const std::string& name) {
  if (list.empty()) return true;
  for (const std::string& s : list)
    if (s == name) return true;
  return false;
}

struct Arguments {
  std::vector<std::string> problems, configs, jacobians{"fd", "user"}, protocols{"one", "grid"};
  std::vector<double> tols{1e-4, 1e-6, 1e-8};
  int perturbed = -1;
  std::uint64_t seed = 20261225;
  std::string reference_dir = TESTSET_REFERENCE_DIR;
  int jobs = 1;
  double require_mescd = -INFINITY;
  bool any_list = false;
  int check_jacobians = -1;
};

Arguments parse(int argc, char** argv) {
  Arguments a;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (i + 1 >= argc) throw std::invalid_argument("missing value after " + option);
    const std::string value = argv[++i];
    if (option == "--problems") a.problems = split(value), a.any_list = true;
    else if (option == "--configs") a.configs = split(value), a.any_list = true;
    else if (option == "--jac") a.jacobians = split(value), a.any_list = true;
    else if (option == "--out") a.protocols = split(value), a.any_list = true;
    else if (option == "--tols") {
      a.tols.clear();
      for (const std::string& t : split(value)) a.tols.push_back(std::stod(t));
      a.any_list = true;
    } else if (option == "--perturbed") a.perturbed = std::stoi(value);
    else if (option == "--seed") a.seed = std::stoull(value);
    else if (option == "--ref") a.reference_dir = value;
    else if (option == "--jobs") a.jobs = std::max(1, std::stoi(value));
    else if (option == "--require-mescd") a.require_mescd = std::stod(value);
    else if (option == "--check-jacobians") a.check_jacobians = std::stoi(value);
    else throw std::invalid_argument("unknown option " + option);
  }
  if (a.perturbed < 0) a.perturbed = a.any_list ? 0 : 1000;
  if (a.check_jacobians < 0) a.check_jacobians = a.any_list ? 0 : 1;
  return a;
}

}  // namespace

int main(int argc, char** argv) try {
  using namespace testset;
  const Arguments args = parse(argc, argv);

  std::vector<TestProblem> problems;
  std::vector<std::vector<ReferencePoint>> references;
  std::vector<std::string> problem_names;
  for (TestProblem& p : all_problems()) {
    if (!selected(args.problems, p.name)) continue;
    references.push_back(read_reference(args.reference_dir, p.name, p.size()));
    problem_names.push_back(p.name);
    problems.push_back(std::move(p));
  }
  std::vector<const Configuration*> configs;
  std::vector<std::string> config_names;
  for (const Configuration& c : configurations())
    if (selected(args.configs, c.name)) configs.push_back(&c), config_names.push_back(c.name);

  // The runs in table order: problem, tolerance, Jacobian, protocol, then
  // the configurations side by side.
  std::vector<RunRecord> records;
  std::vector<RunRequest> requests;
  for (std::size_t k = 0; k < problems.size(); ++k) {
    const TestProblem& p = problems[k];
    for (double tol : args.tols)
      for (const std::string& jac : args.jacobians)
        for (const std::string& protocol : args.protocols)
          for (const Configuration* c : configs) {
            RunRequest s;
            s.problem = &p;
            s.configuration = c;
            s.rtol = tol;
            s.atol = {p.atol_for(tol)};
            s.user_jacobian = jac == "user";
            if (protocol == "grid") {
              s.reference = references[k];
            } else {
              s.reference = {references[k].back()};
            }
            for (const ReferencePoint& r : s.reference) s.outputs.push_back(r.t);
            requests.push_back(std::move(s));
            records.push_back({p.name, tol, jac, protocol, c->name, {}});
          }
  }
  std::atomic<std::size_t> next{0};
  auto worker = [&] {
    for (std::size_t i; (i = next++) < requests.size();) records[i].result = run(requests[i]);
  };
  std::vector<std::thread> threads;
  for (int j = 1; j < args.jobs; ++j) threads.emplace_back(worker);
  worker();
  for (std::thread& t : threads) t.join();

  int status = 0;
  if (!records.empty()) {
    std::cout << "## Stiff test set: summary\n\n";
    write_summary(std::cout, records, config_names, problem_names);
    std::cout << "\n## Every run\n\n";
    write_runs(std::cout, records);
  }
  const bool required = args.require_mescd > -INFINITY;
  for (const RunRecord& r : records)
    if (required && (!r.result.ok() || r.result.end->mescd < args.require_mescd)) status = 1;
  if (args.perturbed > 0 && perturbed_robertson(std::cout, args.perturbed, args.seed) > 0 &&
      required)
    status = 1;
  if (args.check_jacobians > 0) {
    std::cout << "\n## Analytic Jacobians against central differences\n\n";
    // Every problem, whatever the runs selected.
    std::vector<TestProblem> every = all_problems();
    std::vector<std::vector<ReferencePoint>> every_reference;
    for (const TestProblem& p : every)
      every_reference.push_back(read_reference(args.reference_dir, p.name, p.size()));
    if (check_jacobians(std::cout, every, every_reference) > 0) status = 1;
  }
  return status;
} catch (const std::exception& e) {
  std::fprintf(stderr, "testset: %s\n", e.what());
  return 2;
}
