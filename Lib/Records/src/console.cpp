// The console and results-file destinations of records, and the program's
// stop.
//
// A console line ends with CR LF, but that line end is only written when the
// next record starts or when the program stops; the stop message therefore
// follows the last line directly.  C stdio is used throughout, written as
// bytes, so nothing is translated and nothing is allocated per record.
#include <cstdlib>

#include "records/record.h"

namespace dae::records {

namespace {

std::FILE* console_stream = nullptr;  // nullptr: standard output
bool line_end_pending = false;

std::FILE* console() { return console_stream != nullptr ? console_stream : stdout; }

void write_bytes(std::FILE* stream, const char* bytes, std::size_t count) {
  if (count > 0) std::fwrite(bytes, 1, count, stream);
}

void write_pending_line_end(std::FILE* stream) {
  if (line_end_pending) {
    write_bytes(stream, "\r\n", 2);
    line_end_pending = false;
  }
}

}  // namespace

void console_write(const Record& record) {
  std::FILE* stream = console();
  write_pending_line_end(stream);
  // The first character is carriage control and is not shown.
  const std::string_view shown = record.view();
  if (!shown.empty()) write_bytes(stream, shown.data() + 1, shown.size() - 1);
  line_end_pending = true;
  // Flushed per line so that what was written survives a trapped
  // floating-point error, which ends the process without flushing stdio.
  std::fflush(stream);
}

void console_stop_message() {
  std::FILE* stream = console();
  write_pending_line_end(stream);
  static constexpr char stop[] = "Stop - Program terminated.\r\n\r\n";
  write_bytes(stream, stop, sizeof stop - 1);
  std::fflush(stream);
}

void program_stop(int status) {
  console_stop_message();
  std::exit(status);
}

void console_set_stream(std::FILE* stream) { console_stream = stream; }

void console_reset() { line_end_pending = false; }

void file_write(std::FILE* file, const Record& record) {
  const std::string_view whole = record.view();
  write_bytes(file, whole.data(), whole.size());
  write_bytes(file, "\r\n", 2);
}

}  // namespace dae::records
