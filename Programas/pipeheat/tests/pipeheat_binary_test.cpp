// The pipeheat program as a user runs it: the binary in an empty working
// directory, its standard output and its results file read back as bytes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

using pipeheat_test::e10_4_of_decimal;
using pipeheat_test::read_file;
using pipeheat_test::record_field;
using pipeheat_test::split_crlf_lines;
using pipeheat_test::TempDir;

struct Outcome {
  int status;
  std::string console;
  std::string errors;
};

// Runs the program with dir as its working directory; the captured outputs
// are kept outside dir so that the program sees only what the test put there.
Outcome run_program(const TempDir& dir) {
  TempDir captures;
  const auto out = captures.path() / "stdout";
  const auto err = captures.path() / "stderr";
  const std::string command = "cd '" + dir.path().string() + "' && '" PIPEHEAT_EXE "' >'" +
                              out.string() + "' 2>'" + err.string() + "'";
  const int raw = std::system(command.c_str());
  const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return {status, read_file(out), read_file(err)};
}

TEST(PipeheatProgram, FullRunWritesEveryRecordToBothDestinations) {
  TempDir dir;
  const auto results = dir.path() / "pipeheat.dat";
  // A longer results file of an earlier run must leave no trace.
  pipeheat_test::write_file(results, std::string(20000, 'x'));

  const Outcome outcome = run_program(dir);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.errors, "");

  const std::string file_text = read_file(results);
  EXPECT_EQ(pipeheat_test::directory_entries(dir.path()), std::vector<std::string>{"pipeheat.dat"});
  EXPECT_EQ(file_text.size(), 151u * 57u);
  const auto records = split_crlf_lines(file_text);
  ASSERT_EQ(records.size(), 151u);
  EXPECT_EQ(records[0], "  .0000E+00  .1600E+03  .0000E+00  .3086E-03  .0000E+00");
  for (const auto& record : records) EXPECT_EQ(record.size(), 55u) << record;

  // The axial positions: 0.0001 to 0.0100, then 0.02 to 0.51.
  for (int k = 1; k <= 100; ++k) EXPECT_EQ(record_field(records[k], 0), e10_4_of_decimal(k, -4));
  for (int k = 2; k <= 51; ++k) EXPECT_EQ(record_field(records[99 + k], 0), e10_4_of_decimal(k, -2));

  // The console shows each record without its carriage-control blank, then
  // the stop message and one empty line, every line ended by CR LF.
  std::string expected_console;
  for (const auto& record : records) expected_console += record.substr(1) + "\r\n";
  expected_console += "Stop - Program terminated.\r\n\r\n";
  EXPECT_EQ(outcome.console, expected_console);
}

// The results of a run are reproducible to the byte: this file was recorded
// from the program on purpose (its first record and its physics are checked
// independently above and in physics_test.cpp).  A change in the integrator
// or the model that moves any printed digit shows here; regenerate the file
// only when such a change is intended.
TEST(PipeheatProgram, ResultsFileIsReproducedToTheByte) {
  TempDir dir;
  const Outcome outcome = run_program(dir);
  ASSERT_EQ(outcome.status, 0);
  EXPECT_TRUE(read_file(dir.path() / "pipeheat.dat") == read_file(PIPEHEAT_GOLDEN));
}

// The new results replace the earlier file in place: it keeps its
// permissions, and through a symbolic link the file linked to is replaced
// and the link stays.
TEST(PipeheatProgram, ReplacedResultsFileKeepsItsModeAndItsLink) {
  namespace fs = std::filesystem;
  TempDir dir;
  const auto elsewhere = dir.path() / "elsewhere";
  fs::create_directory(elsewhere);
  const auto target = elsewhere / "results.dat";
  pipeheat_test::write_file(target, "  results of an earlier run\r\n");
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink(target, dir.path() / "pipeheat.dat");

  ASSERT_EQ(run_program(dir).status, 0);
  EXPECT_TRUE(fs::is_symlink(dir.path() / "pipeheat.dat"));
  EXPECT_TRUE(read_file(target) == read_file(PIPEHEAT_GOLDEN));
  EXPECT_EQ(fs::status(target).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(pipeheat_test::directory_entries(elsewhere), std::vector<std::string>{"results.dat"});
}

TEST(PipeheatProgram, ResultsFileThatCannotBeOpenedStopsTheRun) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "pipeheat.dat");

  const Outcome outcome = run_program(dir);
  EXPECT_NE(outcome.status, 0);
  EXPECT_EQ(outcome.console, "");
  EXPECT_NE(outcome.errors.find("pipeheat.dat"), std::string::npos) << outcome.errors;
  EXPECT_NE(outcome.errors.find(std::strerror(EISDIR)), std::string::npos) << outcome.errors;
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "pipeheat.dat"));
}

}  // namespace
