#include "report_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace demos {

int finish_report(const char* program) {
  // A write that failed earlier, when the buffer filled, leaves stdout's
  // error indicator set; the flush then reports only its own failure, and
  // a failure that left errno at 0 is reported as an input/output error.
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int error = errno;
  if (flushed && std::ferror(stdout) == 0) return exit_normal;
  std::fprintf(stderr, "%s: cannot write to standard output: %s\n", program,
               std::strerror(error != 0 ? error : EIO));
  return exit_output_lost;
}

}  // namespace demos
