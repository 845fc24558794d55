// Fixed-field records, as written by pipeheat and by the integrator's
// messages.
//
// A record is built from items in a fixed buffer (nothing is allocated, so
// the integrator can write its messages from inside a call that must not
// allocate) and then handed to a destination:
//   - the console drops the record's first character, which is carriage
//     control, and ends each line with CR LF, written when the next record
//     starts or when the program stops;
//   - a results file receives the whole record followed by CR LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace dae::records {

class Record {
 public:
  static constexpr std::size_t capacity = 256;

  // Characters written unchanged (a quoted text or an A item).
  Record& text(std::string_view characters);
  // nX: n blanks.
  Record& blanks(int n);
  // Iw: the integer right-justified in w columns, minus sign when negative,
  // at least one digit; w asterisks when it does not fit.
  Record& integer(std::int64_t value, int w);
  // Ew.d: [-].d...dE+xx right-justified in w columns (see exponent_field).
  Record& exponent(double value, int w, int d);

  std::string_view view() const { return {buffer_, length_}; }
  std::size_t size() const { return length_; }
  void clear() { length_ = 0; }

 private:
  void put(char c);
  char buffer_[capacity];
  std::size_t length_ = 0;
};

// Writes the Ew.d text of value into out (at least w characters of room) and
// returns w.  The value is first converted to 17 significant digits, that
// digit string is rounded to d digits with halves away from zero, and a carry
// out of the first digit gives .1000... with the exponent one higher.  Zero
// (of either sign) is a point, d zeros and E+00.  An exponent of magnitude
// 100 to 999 is written as its sign and three digits without the E.  A text
// longer than w is replaced by w asterisks.
int exponent_field(double value, int w, int d, char* out);

// The console: standard output unless a test redirects it.  Every function
// of the console may be called from several threads at once: each record
// reaches the stream whole, with its flush, and the held-back line end goes
// out exactly once, before whichever record comes next.
void console_write(const Record& record);
// The program's stop: the CR LF that the last line still lacks, the line
// "Stop - Program terminated." with CR LF, and one more CR LF.  Flushes.
void console_stop_message();
// Writes the stop message and ends the process with the given status.
[[noreturn]] void program_stop(int status);

// 0 while every console write and flush has succeeded; otherwise the errno
// of the first one that failed (EIO when the failure left none).  A failed
// record is lost, and the writes after it still go on.
int console_error();

// Test seams: send console output to another stream, and start a fresh
// console (no line end pending, no failure noted).
void console_set_stream(std::FILE* stream);
void console_reset();

// A results file: the whole record, then CR LF.
void file_write(std::FILE* file, const Record& record);

}  // namespace dae::records
