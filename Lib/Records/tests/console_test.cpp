// Console lines, the program's stop and results-file records, byte for byte.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "records/console_capture.h"
#include "records/record.h"

namespace {

using records::testing::read_all;

records::Record record_of(const char* text) {
  records::Record r;
  r.text(text);
  return r;
}

// A fresh console that writes into a temporary file.
class Console : public ::testing::Test {
 protected:
  std::string shown() { return capture_.bytes(); }

  records::testing::ConsoleCapture capture_;
};

TEST_F(Console, DropsTheFirstCharacterAndDefersTheLineEnd) {
  records::console_write(record_of(" first line"));
  EXPECT_EQ(shown(), "first line");  // its CR LF waits for the next record
  records::console_write(record_of(" second"));
  EXPECT_EQ(shown(), "first line\r\nsecond");
}

TEST_F(Console, StopEndsTheLastLineThenWritesTheStopMessage) {
  records::console_write(record_of(" a"));
  records::console_write(record_of(" b"));
  records::console_stop_message();
  EXPECT_EQ(shown(), "a\r\nb\r\nStop - Program terminated.\r\n\r\n");
}

TEST_F(Console, StopWithoutAnyRecordWritesOnlyTheStopMessage) {
  records::console_stop_message();
  EXPECT_EQ(shown(), "Stop - Program terminated.\r\n\r\n");
}

TEST_F(Console, RecordOfOneBlankIsAnEmptyLine) {
  records::console_write(record_of(" x"));
  records::console_write(record_of(" "));
  records::console_write(record_of(""));
  records::console_write(record_of(" y"));
  EXPECT_EQ(shown(), "x\r\n\r\n\r\ny");
}

TEST_F(Console, ResetForgetsAPendingLineEnd) {
  records::console_write(record_of(" x"));
  records::console_reset();
  records::console_write(record_of(" y"));
  EXPECT_EQ(shown(), "xy");
}

TEST_F(Console, WritesThatSucceedReportNoError) {
  records::console_write(record_of(" a"));
  records::console_stop_message();
  EXPECT_EQ(records::console_error(), 0);
}

// A console on a full device loses every record; the first failure's errno
// is kept through later writes and forgotten only by a fresh console.
TEST(ConsoleError, FirstFailureIsKeptUntilReset) {
  std::FILE* full = std::fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr);
  records::console_set_stream(full);
  records::console_reset();
  EXPECT_EQ(records::console_error(), 0);
  records::console_write(record_of(" a"));
  EXPECT_EQ(records::console_error(), ENOSPC);
  records::console_write(record_of(" b"));
  records::console_stop_message();
  EXPECT_EQ(records::console_error(), ENOSPC);
  records::console_reset();
  EXPECT_EQ(records::console_error(), 0);
  records::console_set_stream(nullptr);
  std::fclose(full);
}

// A stream that cannot be written at all (opened for reading) fails at the
// write itself, not only at the flush.
TEST(ConsoleError, StreamOpenForReadingOnlyFails) {
  std::FILE* reading = std::fopen("/dev/null", "rb");
  ASSERT_NE(reading, nullptr);
  records::console_set_stream(reading);
  records::console_reset();
  records::console_write(record_of(" a"));
  EXPECT_NE(records::console_error(), 0);
  records::console_set_stream(nullptr);
  records::console_reset();
  std::fclose(reading);
}

TEST(ResultsFile, WritesEachRecordWholeWithCrLf) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  records::Record r;
  r.blanks(1).exponent(0.0001, 10, 4).exponent(-2.5, 10, 4);
  records::file_write(file, r);
  records::file_write(file, record_of(" end"));
  EXPECT_EQ(read_all(file), "  .1000E-03-.2500E+01\r\n end\r\n");
  std::fclose(file);
}

TEST(ResultsFile, DoesNotTouchTheConsoleLineEnd) {
  std::FILE* console = std::tmpfile();
  std::FILE* file = std::tmpfile();
  ASSERT_NE(console, nullptr);
  ASSERT_NE(file, nullptr);
  records::console_set_stream(console);
  records::console_reset();
  records::console_write(record_of(" a"));
  records::file_write(file, record_of(" a"));
  records::console_write(record_of(" b"));
  EXPECT_EQ(read_all(console), "a\r\nb");
  EXPECT_EQ(read_all(file), " a\r\n");
  records::console_set_stream(nullptr);
  records::console_reset();
  std::fclose(console);
  std::fclose(file);
}

// The death-test child writes its console to standard error, where the
// exit check can read the bytes.
void write_and_stop(int status) {
  records::console_set_stream(stderr);
  records::console_reset();
  records::console_write(record_of(" last line"));
  records::program_stop(status);
}

TEST(ProgramStop, WritesTheStopMessageAndExitsWithTheStatus) {
  const std::string expected = "last line\r\nStop - Program terminated.\r\n\r\n";
  EXPECT_EXIT(write_and_stop(0), ::testing::ExitedWithCode(0), ::testing::Eq(expected));
  EXPECT_EXIT(write_and_stop(3), ::testing::ExitedWithCode(3), ::testing::Eq(expected));
}

}  // namespace
