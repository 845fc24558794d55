// The program driver run in-process: the console is captured through the
// record writer's stream seam, the model through the residual seam.
#include "program.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "records/console_capture.h"
#include "records/record.h"
#include "test_support.h"
#include "tube_model.h"

namespace {

using pipeheat_test::e10_4_of_decimal;
using pipeheat_test::read_file;
using pipeheat_test::record_field;
using pipeheat_test::split_crlf_lines;

const char* const first_record = "  .0000E+00  .1600E+03  .0000E+00  .3086E-03  .0000E+00";
const char* const stop_line = "Stop - Program terminated.";

// A model that cannot be evaluated beyond z = 0.00035: the integrator gives
// up (IDID = -11) in the call that first steps past that point.
constexpr double failure_point = 0.00035;
extern "C" void residual_failing_downstream(const double* t, const double* y, const double* yprime,
                                            double* delta, int32_t* ires, double* user_reals,
                                            int32_t* user_ints) {
  tube_residual(t, y, yprime, delta, ires, user_reals, user_ints);
  if (*t > failure_point) *ires = -2;
}

class ProgramRun : public testing::Test {
 protected:

  int run(dae_residual_fn residual, const std::string& results_path) {
    return pipeheat::run_pipeheat({residual, results_path.c_str()});
  }

  std::string console() { return capture_.bytes(); }

  std::string results_path() const { return (dir_.path() / "pipeheat.dat").string(); }

  pipeheat_test::TempDir dir_;
  dae::records::testing::ConsoleCapture capture_;
};

// The records of a run that stops at a failed call replace an earlier file.
TEST_F(ProgramRun, FailedIntegrationKeepsItsRecordsAndReportsTheCode) {
  pipeheat_test::write_file(results_path(), std::string(20000, 'x'));
  EXPECT_EQ(run(residual_failing_downstream, results_path()), pipeheat::exit_integration_failed);
  EXPECT_EQ(pipeheat_test::directory_entries(dir_.path()),
            std::vector<std::string>{"pipeheat.dat"});

  // 1 + m records in the file; the last one belongs to the failing call m.
  const auto file_lines = split_crlf_lines(read_file(results_path()));
  ASSERT_GE(file_lines.size(), 2u);
  const std::size_t m = file_lines.size() - 1;
  EXPECT_LE(m, 4u) << "the failure lies in the fourth output step at the latest";
  EXPECT_EQ(file_lines[0], first_record);
  for (std::size_t k = 0; k < file_lines.size(); ++k) {
    EXPECT_EQ(file_lines[k].size(), 55u) << file_lines[k];
    if (k >= 1 && k < m) {
      EXPECT_EQ(record_field(file_lines[k], 0), e10_4_of_decimal(static_cast<int>(k), -4));
    }
  }
  // The failing call returns the point that its last good step reached.
  const double failing_t = std::stod(file_lines[m].substr(0, 11));
  EXPECT_LE(failing_t, failure_point);
  EXPECT_GE(failing_t, (m - 1) * 1e-4 - 1e-8);

  // The console: the m good records, the integrator's two messages, the
  // failing record, the error line and the stop message.
  const auto lines = split_crlf_lines(console());
  ASSERT_EQ(lines.size(), m + 7);
  for (std::size_t k = 0; k < m; ++k) EXPECT_EQ(lines[k], file_lines[k].substr(1));
  EXPECT_EQ(lines[m], "DAE--  AT T (=R1) AND STEPSIZE H (=R2)");
  EXPECT_EQ(lines[m + 1].substr(0, 20), "     In above,  R1 =") << lines[m + 1];
  EXPECT_EQ(lines[m + 2], "DAE--  IRES WAS EQUAL TO MINUS TWO");
  EXPECT_EQ(lines[m + 3], file_lines[m].substr(1));
  EXPECT_EQ(lines[m + 4], "****** ERRO !!! ****** IDID=        -11");
  EXPECT_EQ(lines[m + 5], stop_line);
  EXPECT_EQ(lines[m + 6], "");
}

TEST_F(ProgramRun, ModelFailingAtOnceStillWritesTwoRecords) {
  struct Always {
    static void residual(const double* t, const double* y, const double* yprime, double* delta,
                         int32_t* ires, double* user_reals, int32_t* user_ints) {
      tube_residual(t, y, yprime, delta, ires, user_reals, user_ints);
      *ires = -2;
    }
  };
  EXPECT_EQ(run(Always::residual, results_path()), pipeheat::exit_integration_failed);
  const auto file_lines = split_crlf_lines(read_file(results_path()));
  ASSERT_EQ(file_lines.size(), 2u);
  // Nothing was integrated: the failing call returns the inlet state.
  EXPECT_EQ(file_lines[0], first_record);
  EXPECT_EQ(file_lines[1], first_record);
  const auto lines = split_crlf_lines(console());
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[5], "****** ERRO !!! ****** IDID=        -11");
  EXPECT_EQ(lines[6], stop_line);
}

TEST_F(ProgramRun, UnopenableResultsFileStopsBeforeAnyRecord) {
  const std::string path = (dir_.path() / "missing" / "pipeheat.dat").string();
  testing::internal::CaptureStderr();
  const int status = run(tube_residual, path);
  const std::string message = testing::internal::GetCapturedStderr();

  EXPECT_EQ(status, pipeheat::exit_results_file);
  EXPECT_NE(message.find(path), std::string::npos) << message;
  EXPECT_NE(message.find(std::strerror(ENOENT)), std::string::npos) << message;
  EXPECT_EQ(console(), "");
}

// The records cannot reach the disk: the run ends with the file's error
// status after the console has had everything.
TEST_F(ProgramRun, ResultsFileWriteErrorIsReported) {
  testing::internal::CaptureStderr();
  const int status = run(tube_residual, "/dev/full");
  const std::string message = testing::internal::GetCapturedStderr();

  EXPECT_EQ(status, pipeheat::exit_results_file);
  EXPECT_NE(message.find("/dev/full"), std::string::npos) << message;
  EXPECT_NE(message.find(std::strerror(ENOSPC)), std::string::npos) << message;
  const auto lines = split_crlf_lines(console());
  ASSERT_EQ(lines.size(), 153u);
  EXPECT_EQ(lines[151], stop_line);
}

// The console cannot be written: the run goes on, the results file gets
// every record, and the console's failure decides the status.
TEST_F(ProgramRun, ConsoleWriteErrorIsReported) {
  std::FILE* full = std::fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr);
  dae::records::console_set_stream(full);
  testing::internal::CaptureStderr();
  const int status = run(tube_residual, results_path());
  const std::string message = testing::internal::GetCapturedStderr();
  dae::records::console_set_stream(nullptr);
  std::fclose(full);

  EXPECT_EQ(status, pipeheat::exit_console);
  EXPECT_NE(message.find("standard output"), std::string::npos) << message;
  EXPECT_NE(message.find(std::strerror(ENOSPC)), std::string::npos) << message;
  EXPECT_EQ(split_crlf_lines(read_file(results_path())).size(), 151u);
}

}  // namespace
