// The console and results-file destinations of records, and the program's
// stop.
//
// A console line ends with CR LF, but that line end is only written when the
// next record starts or when the program stops; the stop message therefore
// follows the last line directly.  C stdio is used throughout, written as
// bytes, so nothing is translated and nothing is allocated per record.
//
// The console may be written from several threads (several integrations
// writing their diagnostics at once).  One mutex guards the stream, the
// pending line end and the error state, and is held while a record and its
// flush are written, so every record reaches the stream whole and the line
// end that one record leaves pending is written by exactly one next record.
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "records/record.h"

namespace dae::records {

namespace {

std::mutex console_mutex;
// Everything below is guarded by console_mutex.
std::FILE* console_stream = nullptr;  // nullptr: standard output
bool line_end_pending = false;
int console_first_error = 0;  // errno of the first failed write or flush, or 0

std::FILE* console() { return console_stream != nullptr ? console_stream : stdout; }

void write_bytes(std::FILE* stream, const char* bytes, std::size_t count) {
  if (count > 0) std::fwrite(bytes, 1, count, stream);
}

// Keeps the first failure only: a later one is usually its consequence.  A
// failure that left errno at 0 is reported as an input/output error.
void note_console_failure(int error) {
  if (console_first_error == 0) console_first_error = error != 0 ? error : EIO;
}

// Hands bytes to the console stream, keeping a failure.
void console_bytes(std::FILE* stream, const char* bytes, std::size_t count) {
  if (count == 0) return;
  errno = 0;
  if (std::fwrite(bytes, 1, count, stream) != count) note_console_failure(errno);
}

void console_flush(std::FILE* stream) {
  errno = 0;
  if (std::fflush(stream) != 0) note_console_failure(errno);
}

void write_pending_line_end(std::FILE* stream) {
  if (line_end_pending) {
    console_bytes(stream, "\r\n", 2);
    line_end_pending = false;
  }
}

}  // namespace

void console_write(const Record& record) {
  const std::lock_guard<std::mutex> lock(console_mutex);
  std::FILE* stream = console();
  write_pending_line_end(stream);
  // The first character is carriage control and is not shown.
  const std::string_view shown = record.view();
  if (!shown.empty()) console_bytes(stream, shown.data() + 1, shown.size() - 1);
  line_end_pending = true;
  // Flushed per line so that what was written survives a trapped
  // floating-point error, which ends the process without flushing stdio.
  console_flush(stream);
}

void console_stop_message() {
  const std::lock_guard<std::mutex> lock(console_mutex);
  std::FILE* stream = console();
  write_pending_line_end(stream);
  static constexpr char stop[] = "Stop - Program terminated.\r\n\r\n";
  console_bytes(stream, stop, sizeof stop - 1);
  console_flush(stream);
}

int console_error() {
  const std::lock_guard<std::mutex> lock(console_mutex);
  return console_first_error;
}

void program_stop(int status) {
  console_stop_message();
  std::exit(status);
}

void console_set_stream(std::FILE* stream) {
  const std::lock_guard<std::mutex> lock(console_mutex);
  console_stream = stream;
}

void console_reset() {
  const std::lock_guard<std::mutex> lock(console_mutex);
  line_end_pending = false;
  console_first_error = 0;
}

void file_write(std::FILE* file, const Record& record) {
  const std::string_view whole = record.view();
  write_bytes(file, whole.data(), whole.size());
  write_bytes(file, "\r\n", 2);
}

}  // namespace dae::records
