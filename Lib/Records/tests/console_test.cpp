// Console lines, the program's stop and results-file records, byte for byte.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "records/console_capture.h"
#include "records/record.h"

namespace {

using dae::records::testing::read_all;

dae::records::Record record_of(const char* text) {
  dae::records::Record r;
  r.text(text);
  return r;
}

// A fresh console that writes into a temporary file.
class Console : public ::testing::Test {
 protected:
  std::string shown() { return capture_.bytes(); }

  dae::records::testing::ConsoleCapture capture_;
};

TEST_F(Console, DropsTheFirstCharacterAndDefersTheLineEnd) {
  dae::records::console_write(record_of(" first line"));
  EXPECT_EQ(shown(), "first line");  // its CR LF waits for the next record
  dae::records::console_write(record_of(" second"));
  EXPECT_EQ(shown(), "first line\r\nsecond");
}

TEST_F(Console, StopEndsTheLastLineThenWritesTheStopMessage) {
  dae::records::console_write(record_of(" a"));
  dae::records::console_write(record_of(" b"));
  dae::records::console_stop_message();
  EXPECT_EQ(shown(), "a\r\nb\r\nStop - Program terminated.\r\n\r\n");
}

TEST_F(Console, StopWithoutAnyRecordWritesOnlyTheStopMessage) {
  dae::records::console_stop_message();
  EXPECT_EQ(shown(), "Stop - Program terminated.\r\n\r\n");
}

TEST_F(Console, RecordOfOneBlankIsAnEmptyLine) {
  dae::records::console_write(record_of(" x"));
  dae::records::console_write(record_of(" "));
  dae::records::console_write(record_of(""));
  dae::records::console_write(record_of(" y"));
  EXPECT_EQ(shown(), "x\r\n\r\n\r\ny");
}

TEST_F(Console, ResetForgetsAPendingLineEnd) {
  dae::records::console_write(record_of(" x"));
  dae::records::console_reset();
  dae::records::console_write(record_of(" y"));
  EXPECT_EQ(shown(), "xy");
}

TEST_F(Console, WritesThatSucceedReportNoError) {
  dae::records::console_write(record_of(" a"));
  dae::records::console_stop_message();
  EXPECT_EQ(dae::records::console_error(), 0);
}

// A console on a full device loses every record; the first failure's errno
// is kept through later writes and forgotten only by a fresh console.
TEST(ConsoleError, FirstFailureIsKeptUntilReset) {
  std::FILE* full = std::fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr);
  dae::records::console_set_stream(full);
  dae::records::console_reset();
  EXPECT_EQ(dae::records::console_error(), 0);
  dae::records::console_write(record_of(" a"));
  EXPECT_EQ(dae::records::console_error(), ENOSPC);
  dae::records::console_write(record_of(" b"));
  dae::records::console_stop_message();
  EXPECT_EQ(dae::records::console_error(), ENOSPC);
  dae::records::console_reset();
  EXPECT_EQ(dae::records::console_error(), 0);
  dae::records::console_set_stream(nullptr);
  std::fclose(full);
}

// A stream that cannot be written at all (opened for reading) fails at the
// write itself, not only at the flush.
TEST(ConsoleError, StreamOpenForReadingOnlyFails) {
  std::FILE* reading = std::fopen("/dev/null", "rb");
  ASSERT_NE(reading, nullptr);
  dae::records::console_set_stream(reading);
  dae::records::console_reset();
  dae::records::console_write(record_of(" a"));
  EXPECT_NE(dae::records::console_error(), 0);
  dae::records::console_set_stream(nullptr);
  dae::records::console_reset();
  std::fclose(reading);
}

TEST(ResultsFile, WritesEachRecordWholeWithCrLf) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  dae::records::Record r;
  r.blanks(1).exponent(0.0001, 10, 4).exponent(-2.5, 10, 4);
  dae::records::file_write(file, r);
  dae::records::file_write(file, record_of(" end"));
  EXPECT_EQ(read_all(file), "  .1000E-03-.2500E+01\r\n end\r\n");
  std::fclose(file);
}

TEST(ResultsFile, DoesNotTouchTheConsoleLineEnd) {
  std::FILE* console = std::tmpfile();
  std::FILE* file = std::tmpfile();
  ASSERT_NE(console, nullptr);
  ASSERT_NE(file, nullptr);
  dae::records::console_set_stream(console);
  dae::records::console_reset();
  dae::records::console_write(record_of(" a"));
  dae::records::file_write(file, record_of(" a"));
  dae::records::console_write(record_of(" b"));
  EXPECT_EQ(read_all(console), "a\r\nb");
  EXPECT_EQ(read_all(file), " a\r\n");
  dae::records::console_set_stream(nullptr);
  dae::records::console_reset();
  std::fclose(console);
  std::fclose(file);
}

// The death-test child writes its console to standard error, where the
// exit check can read the bytes.
void write_and_stop(int status) {
  dae::records::console_set_stream(stderr);
  dae::records::console_reset();
  dae::records::console_write(record_of(" last line"));
  dae::records::program_stop(status);
}

TEST(ProgramStop, WritesTheStopMessageAndExitsWithTheStatus) {
  const std::string expected = "last line\r\nStop - Program terminated.\r\n\r\n";
  EXPECT_EXIT(write_and_stop(0), ::testing::ExitedWithCode(0), ::testing::Eq(expected));
  EXPECT_EXIT(write_and_stop(3), ::testing::ExitedWithCode(3), ::testing::Eq(expected));
}

}  // namespace
