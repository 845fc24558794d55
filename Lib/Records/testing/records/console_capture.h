// Test support: the console captured in a temporary file.
#pragma once

#include <cstdio>
#include <string>

namespace dae::records::testing {

// Sends the console to a temporary file for the object's lifetime.  The
// console starts fresh (no line end pending) and goes back to standard
// output afterwards.
class ConsoleCapture {
 public:
  ConsoleCapture();
  ~ConsoleCapture();
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  // Every byte shown so far.  The CR LF of the last line is not among them
  // until the next record starts or the program stops.
  std::string bytes() const;

 private:
  std::FILE* file_;
};

// Every byte of file from its start.  Leaves the position at the end, so
// that writing can go on after the read.
std::string read_all(std::FILE* file);

}  // namespace dae::records::testing
