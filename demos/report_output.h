// The end of a demonstration program's report.  The report goes to standard
// output through stdio, which holds it in its buffer and may write it only
// at the end: a report that is lost there (standard output closed or full,
// or a pipe whose reader has gone, with SIGPIPE ignored) must not end the
// program as a success.
#pragma once

namespace demos {

inline constexpr int exit_normal = 0;
// The report, or part of it, could not be written to standard output.
inline constexpr int exit_output_lost = 2;

// Writes out what stdio still holds of the report.  Returns exit_normal when
// every byte of it was written; otherwise says why on stderr, naming the
// program, and returns exit_output_lost.
int finish_report(const char* program);

}  // namespace demos
