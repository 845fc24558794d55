// Each demonstration program prints exactly its documented report.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct Program {
  const char* path;
  const char* golden;
};

// A file that cannot be opened gives an empty string, which the test rejects before it runs the
// program. Binary mode keeps the bytes unchanged.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class DemoOutput : public ::testing::TestWithParam<Program> {};

TEST_P(DemoOutput, MatchesGoldenBytes) {
  const Program& program = GetParam();
  const std::string expected = read_file(std::string(DEMOS_DATA_DIR) + "/" + program.golden);
  ASSERT_FALSE(expected.empty()) << program.golden;

  // popen passes the command to a shell; the quotes keep a path with spaces in one piece.
  const std::string command = std::string("'") + program.path + "'";
  FILE* out = ::popen(command.c_str(), "r");
  ASSERT_NE(out, nullptr) << command;
  std::string output;
  char buffer[4096];
  // Reads to the end before pclose, so a program with a long report is not left blocked on a full
  // pipe.
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, out)) > 0;) output.append(buffer, got);
  const int status = ::pclose(out);

  // The exit status has a meaning only when the process ended by exiting, so this is checked
  // first.
  ASSERT_TRUE(WIFEXITED(status)) << program.path << " ended by a signal";
  EXPECT_EQ(WEXITSTATUS(status), 0) << program.path;
  EXPECT_EQ(output, expected) << program.path;
}

INSTANTIATE_TEST_SUITE_P(Programs, DemoOutput,
                         ::testing::Values(Program{ELIMDEMO_PATH, "elimdemo.txt"},
                                           Program{TRIDEMO_PATH, "tridemo.txt"},
                                           Program{INVDEMO_PATH, "invdemo.txt"}),
                         [](const ::testing::TestParamInfo<Program>& info) {
                           const std::string golden = info.param.golden;
                           // Test names may not contain a dot, so "elimdemo.txt" becomes
                           // "elimdemo".
                           return golden.substr(0, golden.find('.'));
                         });

}  // namespace
