// The pipeheat binary when its outputs or its memory fail: a console that
// cannot be written, a closed standard output, a results file that cannot be
// written and too little memory each end the run with a message on stderr
// and status 2; a run killed by a signal ends by it.  An earlier results file
// is left alone by every run that does not complete its own.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "records/child_process.h"
#include "test_support.h"

namespace {

using dae::records::testing::ChildOptions;
using dae::records::testing::ChildOutcome;
using dae::records::testing::ChildStdout;
using dae::records::testing::describe;
using pipeheat_test::directory_entries;
using pipeheat_test::read_file;
using pipeheat_test::TempDir;
using pipeheat_test::write_file;

constexpr int failure_status = 2;
const std::string earlier_results = "  results of an earlier run\r\n";
const std::vector<std::string> only_the_results_file = {"pipeheat.dat"};

ChildOutcome run_pipeheat_child(const std::filesystem::path& dir, const ChildOptions& options) {
  return dae::records::testing::run_child(PIPEHEAT_EXE, dir, options);
}

// ---- A console that cannot be written -------------------------------------

struct LostConsoleCase {
  const char* name;
  ChildStdout stdout_kind;
  bool ignore_sigpipe;
  int error;  // the errno that the message names
};

void PrintTo(const LostConsoleCase& c, std::ostream* out) { *out << c.name; }

class LostConsole : public ::testing::TestWithParam<LostConsoleCase> {};

// Every console record is lost, but the results file is written in full: the
// run goes on and reports the console's failure at its end.
TEST_P(LostConsole, FailsTheRunAndSaysWhy) {
  const LostConsoleCase& c = GetParam();
  TempDir dir;
  ChildOptions options;
  options.stdout_kind = c.stdout_kind;
  options.ignore_sigpipe = c.ignore_sigpipe;
  const ChildOutcome outcome = run_pipeheat_child(dir.path(), options);

  ASSERT_TRUE(outcome.exited) << describe(outcome);
  EXPECT_EQ(outcome.exit_status, failure_status) << describe(outcome);
  EXPECT_NE(outcome.errors.find("standard output"), std::string::npos) << outcome.errors;
  EXPECT_NE(outcome.errors.find(std::strerror(c.error)), std::string::npos) << outcome.errors;
  EXPECT_TRUE(read_file(dir.path() / "pipeheat.dat") == read_file(PIPEHEAT_GOLDEN));
  EXPECT_EQ(directory_entries(dir.path()), only_the_results_file);
}

const LostConsoleCase lost_console_cases[] = {
    {"FullDevice", ChildStdout::full_device, false, ENOSPC},
    {"PipeWithoutReader", ChildStdout::pipe_without_reader, true, EPIPE},
};

INSTANTIATE_TEST_SUITE_P(Cases, LostConsole, ::testing::ValuesIn(lost_console_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- A run that does not complete its results file ----------------------

// pipeheat | head -1: the reader goes after the first record, and the next
// console record ends the run by SIGPIPE.  An earlier program had emptied
// the results file at its start.
TEST(KilledRun, LeavesTheEarlierResultsFileAndNothingElse) {
  TempDir dir;
  const auto results = dir.path() / "pipeheat.dat";
  write_file(results, earlier_results);
  ChildOptions options;
  options.stdout_kind = ChildStdout::pipe_without_reader;

  const ChildOutcome outcome = run_pipeheat_child(dir.path(), options);
  ASSERT_FALSE(outcome.exited) << describe(outcome);
  EXPECT_EQ(outcome.signal, SIGPIPE) << describe(outcome);
  EXPECT_TRUE(read_file(results) == earlier_results)
      << read_file(results).size() << " bytes in the results file";
  EXPECT_EQ(directory_entries(dir.path()), only_the_results_file);
}

// The file system refuses the records beyond 4096 bytes (a file-size limit,
// with SIGXFSZ ignored: EFBIG).  The console has every record; the earlier
// results are kept rather than replaced by a part of this run's.
TEST(ResultsFileWriteError, LeavesTheEarlierResultsFileAndSaysWhy) {
  TempDir dir;
  const auto results = dir.path() / "pipeheat.dat";
  write_file(results, earlier_results);
  ChildOptions options;
  options.stdout_kind = ChildStdout::null_device;
  options.file_size_limit = 4096;

  const ChildOutcome outcome = run_pipeheat_child(dir.path(), options);
  ASSERT_TRUE(outcome.exited) << describe(outcome);
  EXPECT_EQ(outcome.exit_status, failure_status) << describe(outcome);
  EXPECT_EQ(outcome.errors, "pipeheat: cannot write results file \"pipeheat.dat\": " +
                                std::string(std::strerror(EFBIG)) + "\n");
  EXPECT_TRUE(read_file(results) == earlier_results)
      << read_file(results).size() << " bytes in the results file";
  EXPECT_EQ(directory_entries(dir.path()), only_the_results_file);
}

// ---- A closed standard output ---------------------------------------------

// Otherwise the results file would be opened as descriptor 1 and receive
// the console records too.
TEST(ClosedStandardOutput, RefusesToRunAndLeavesTheResultsFileAlone) {
  TempDir dir;
  const auto results = dir.path() / "pipeheat.dat";
  write_file(results, earlier_results);
  ChildOptions options;
  options.stdout_kind = ChildStdout::closed;

  const ChildOutcome outcome = run_pipeheat_child(dir.path(), options);
  ASSERT_TRUE(outcome.exited) << describe(outcome);
  EXPECT_EQ(outcome.exit_status, failure_status) << describe(outcome);
  EXPECT_NE(outcome.errors.find("standard output is closed"), std::string::npos)
      << outcome.errors;
  EXPECT_TRUE(read_file(results) == earlier_results)
      << read_file(results).size() << " bytes in the results file";

  // Nor is a results file created where there was none.
  TempDir empty;
  EXPECT_EQ(run_pipeheat_child(empty.path(), options).exit_status, failure_status);
  EXPECT_FALSE(std::filesystem::exists(empty.path() / "pipeheat.dat"));
}

// ---- Too little memory ----------------------------------------------------

// Whether the program got as far as its own code under an address-space
// limit: below that the dynamic loader gives up (status 127) or the kernel
// kills the process (SIGSEGV, SIGKILL).  An abort is the program's own end.
bool reached_the_program(const ChildOutcome& outcome) {
  return outcome.exited ? outcome.exit_status != 127 : outcome.signal == SIGABRT;
}

ChildOutcome run_with_limit(const TempDir& dir, rlim_t bytes) {
  write_file(dir.path() / "pipeheat.dat", earlier_results);
  ChildOptions options;
  options.address_space_limit = bytes;
  return run_pipeheat_child(dir.path(), options);
}

// The limits tried lie just above the least one under which the program
// starts, found by bisection; from there on the program's own storage (about
// 850 kB) does not fit until some 900 kB higher.  The first few of them also
// leave room for a results file to be opened: an earlier program that opened
// it first and then failed to get its storage emptied the file and ended in
// an uncaught std::bad_alloc.
TEST(TooLittleMemory, SaysSoAndLeavesTheResultsFileAlone) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory does not fit under an address-space limit";
#endif
  TempDir dir;
  constexpr rlim_t megabyte = rlim_t{1} << 20;
  constexpr rlim_t resolution = 64 * 1024;
  rlim_t low = 1 * megabyte;     // too little to start
  rlim_t high = 512 * megabyte;  // room for the whole run
  {
    const ChildOutcome roomy = run_with_limit(dir, high);
    ASSERT_TRUE(roomy.exited && roomy.exit_status == 0) << describe(roomy);
    ASSERT_FALSE(reached_the_program(run_with_limit(dir, low)));
  }
  while (high - low > resolution) {
    const rlim_t middle = (low + high) / 2 / 4096 * 4096;
    (reached_the_program(run_with_limit(dir, middle)) ? high : low) = middle;
  }

  for (rlim_t above = 0; above <= 512 * 1024; above += 128 * 1024) {
    const rlim_t limit = high + above;
    const ChildOutcome outcome = run_with_limit(dir, limit);
    ASSERT_TRUE(outcome.exited) << "limit " << limit << ": " << describe(outcome);
    EXPECT_EQ(outcome.exit_status, failure_status) << "limit " << limit << ": " << describe(outcome);
    EXPECT_NE(outcome.errors.find("not enough memory"), std::string::npos)
        << "limit " << limit << ": " << outcome.errors;
    const std::string results = read_file(dir.path() / "pipeheat.dat");
    EXPECT_TRUE(results == earlier_results)
        << "limit " << limit << ": " << results.size() << " bytes in the results file";
    EXPECT_EQ(directory_entries(dir.path()), only_the_results_file) << "limit " << limit;
  }
}

}  // namespace
