/*
 * Redirects the console to a temporary file between construction and destruction, and reads that
 * file back on request while leaving it ready for further writes.
 */
#include "records/console_capture.h"

#include <cstdlib>

#include "records/record.h"

namespace dae::records::testing {

ConsoleCapture::ConsoleCapture() : file_(std::tmpfile()) {
  if (file_ == nullptr) {
    std::perror("ConsoleCapture: tmpfile");
    std::abort();
  }
  console_set_stream(file_);
  console_reset();
}

ConsoleCapture::~ConsoleCapture() {
  // The console must leave file_ before fclose, or a later record would go to a closed stream.
  console_set_stream(stdout);
  console_reset();
  std::fclose(file_);
}

std::string ConsoleCapture::bytes() const { return read_all(file_); }

std::string read_all(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string all;
  char buffer[4096];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) all.append(buffer, got);
  // A read must be followed by a positioning call before the next write.
  std::fseek(file, 0, SEEK_END);
  return all;
}

}  // namespace dae::records::testing
