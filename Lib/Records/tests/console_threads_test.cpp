// The console written from several threads at once: every record arrives
// whole on a line of its own and every held-back line end is written exactly
// once, whether the records come straight from the threads or from the
// integrator's diagnostics in several integrations running side by side.
// This is also the test that the ThreadSanitizer build runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "dae/dae.h"
#include "records/console_capture.h"
#include "records/record.h"

namespace {

constexpr int thread_count = 8;

// How often each line occurs in console output that ends with CR LF.
std::map<std::string, int> count_lines(const std::string& bytes) {
  std::map<std::string, int> counts;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "text after the last CR LF: \"" << bytes.substr(start) << "\"";
      break;
    }
    ++counts[bytes.substr(start, end - start)];
    start = end + 2;
  }
  return counts;
}

// Reports every line whose count differs, in both directions.
void expect_same_lines(const std::map<std::string, int>& shown,
                       const std::map<std::string, int>& expected) {
  int reported = 0;
  constexpr int report_limit = 20;
  auto report = [&](const std::string& line, int got, int wanted) {
    if (got != wanted && ++reported <= report_limit) {
      ADD_FAILURE() << "line \"" << line << "\" shown " << got << " times, expected " << wanted;
    }
  };
  for (const auto& [line, count] : shown) {
    const auto it = expected.find(line);
    report(line, count, it == expected.end() ? 0 : it->second);
  }
  for (const auto& [line, count] : expected) {
    if (shown.find(line) == shown.end()) report(line, 0, count);
  }
  EXPECT_LE(reported, report_limit) << reported << " lines differ in all";
}

void run_on_threads(void (*work)(int thread_index)) {
  std::vector<std::thread> threads;
  for (int k = 0; k < thread_count; ++k) threads.emplace_back(work, k);
  for (std::thread& thread : threads) thread.join();
}

// ---- Records written by the threads themselves ----------------------------

constexpr int records_per_thread = 2000;

std::string record_text(int thread_index, int j) {
  // Lengths vary from record to record, so that a joined or split line
  // cannot pass for another record.
  return "thread " + std::to_string(thread_index) + " record " + std::to_string(j) +
         std::string(static_cast<std::size_t>(j % 7), '.');
}

void write_records(int thread_index) {
  for (int j = 0; j < records_per_thread; ++j) {
    dae::records::Record record;
    record.blanks(1).text(record_text(thread_index, j));
    dae::records::console_write(record);
  }
}

TEST(ConsoleThreads, RecordsFromSeveralThreadsStayWholeLines) {
  dae::records::testing::ConsoleCapture capture;
  run_on_threads(write_records);
  dae::records::console_stop_message();

  std::map<std::string, int> expected;
  for (int k = 0; k < thread_count; ++k) {
    for (int j = 0; j < records_per_thread; ++j) ++expected[record_text(k, j)];
  }
  ++expected["Stop - Program terminated."];
  ++expected[""];
  expect_same_lines(count_lines(capture.bytes()), expected);
  // The stop message comes last, after the line end of the last record.
  const std::string tail = "\r\nStop - Program terminated.\r\n\r\n";
  const std::string bytes = capture.bytes();
  ASSERT_GE(bytes.size(), tail.size());
  EXPECT_EQ(bytes.substr(bytes.size() - tail.size()), tail);
  EXPECT_EQ(dae::records::console_error(), 0);
}

// ---- The integrator's diagnostics from several integrations ---------------

constexpr int problems_per_thread = 40;

// y' + y = 0, whose residual asks to end the integration at once.
extern "C" void residual_asking_to_stop(const double* /*t*/, const double* y,
                                        const double* yprime, double* delta, int32_t* ires,
                                        double* /*user_reals*/, int32_t* /*user_ints*/) {
  delta[0] = yprime[0] + y[0];
  *ires = -2;
}

// A new problem, ended by the residual (IDID = -11, two message lines and a
// value line), then called again without acting on that (three more message
// lines and a value line).
void run_failing_problem() {
  const int32_t neq = 1;
  double t = 0.0;
  double y[1] = {1.0};
  double yprime[1] = {-1.0};
  const double tout = 1.0;
  int32_t info[15] = {};
  double rtol = 1e-6;
  double atol = 1e-6;
  int32_t idid = 0;
  const int32_t lrw = static_cast<int32_t>(dae_required_lrw(neq, 5, 0, 0, 0, 0));
  const int32_t liw = static_cast<int32_t>(dae_required_liw(neq));
  std::vector<double> rwork(static_cast<std::size_t>(lrw), 0.0);
  std::vector<int32_t> iwork(static_cast<std::size_t>(liw), 0);
  double user_reals[1] = {};
  int32_t user_ints[1] = {};
  for (int call = 0; call < 2; ++call) {
    dae_integrate(residual_asking_to_stop, &neq, &t, y, yprime, &tout, info, &rtol, &atol, &idid,
                  rwork.data(), &lrw, iwork.data(), &liw, user_reals, user_ints, nullptr);
  }
}

void run_failing_problems(int /*thread_index*/) {
  for (int p = 0; p < problems_per_thread; ++p) run_failing_problem();
}

TEST(ConsoleThreads, DiagnosticsOfSeveralIntegrationsStayWholeLines) {
  // The lines of one problem, written alone.
  std::map<std::string, int> one_problem;
  {
    dae::records::testing::ConsoleCapture capture;
    run_failing_problem();
    dae::records::console_stop_message();
    one_problem = count_lines(capture.bytes());
    one_problem.erase("Stop - Program terminated.");
    one_problem.erase("");
  }
  ASSERT_EQ(one_problem.count("DAE--  IRES WAS EQUAL TO MINUS TWO"), 1u);
  ASSERT_EQ(one_problem.count("DAE--  ACTION WAS TAKEN. RUN TERMINATED"), 1u);

  dae::records::testing::ConsoleCapture capture;
  run_on_threads(run_failing_problems);
  dae::records::console_stop_message();

  std::map<std::string, int> expected;
  for (const auto& [line, count] : one_problem) {
    expected[line] = count * thread_count * problems_per_thread;
  }
  ++expected["Stop - Program terminated."];
  ++expected[""];
  expect_same_lines(count_lines(capture.bytes()), expected);
}

}  // namespace
