// Each demonstration program fails, with a message on stderr and status 2,
// when its report cannot be written to standard output; a report that is
// written, even to /dev/null, is a success.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "records/child_process.h"

namespace {

using dae::records::testing::ChildOptions;
using dae::records::testing::ChildOutcome;
using dae::records::testing::ChildStdout;
using dae::records::testing::describe;
using dae::records::testing::run_child;

struct OutputCase {
  const char* name;
  ChildStdout stdout_kind;
  bool ignore_sigpipe;
  int error;  // the errno that the message names; 0: the report is written
};

const OutputCase output_cases[] = {
    {"FullDevice", ChildStdout::full_device, false, ENOSPC},
    {"Closed", ChildStdout::closed, false, EBADF},
    {"PipeWithoutReader", ChildStdout::pipe_without_reader, true, EPIPE},
    {"NullDevice", ChildStdout::null_device, false, 0},
};

struct Case {
  const char* program;  // its name, which starts its message
  const char* path;
  OutputCase output;
};

std::vector<Case> all_cases() {
  std::vector<Case> cases;
  for (const auto& [program, path] : {std::pair{"elimdemo", ELIMDEMO_PATH},
                                      std::pair{"tridemo", TRIDEMO_PATH},
                                      std::pair{"invdemo", INVDEMO_PATH}}) {
    for (const OutputCase& output : output_cases) cases.push_back({program, path, output});
  }
  return cases;
}

class DemoStandardOutput : public ::testing::TestWithParam<Case> {};

TEST_P(DemoStandardOutput, LostReportFailsTheProgram) {
  const Case& c = GetParam();
  ChildOptions options;
  options.stdout_kind = c.output.stdout_kind;
  options.ignore_sigpipe = c.output.ignore_sigpipe;
  const ChildOutcome outcome =
      run_child(c.path, std::filesystem::temp_directory_path(), options);

  ASSERT_TRUE(outcome.exited) << describe(outcome);
  if (c.output.error == 0) {
    EXPECT_EQ(outcome.exit_status, 0) << describe(outcome);
    EXPECT_EQ(outcome.errors, "");
    return;
  }
  EXPECT_EQ(outcome.exit_status, 2) << describe(outcome);
  EXPECT_EQ(outcome.errors, std::string(c.program) + ": cannot write to standard output: " +
                                std::strerror(c.output.error) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, DemoStandardOutput, ::testing::ValuesIn(all_cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.program) + "_" + info.param.output.name;
                         });

}  // namespace
