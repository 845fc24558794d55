// Runs the pipeheat binary as a child process with a chosen standard output
// and address-space limit, for the tests of what the program does when its
// outputs or its memory fail.
#pragma once

#include <sys/resource.h>

#include <filesystem>
#include <string>

namespace pipeheat_test {

// Where the child's standard output (descriptor 1) goes.
enum class ChildStdout {
  file,                 // a file, read back into ChildOutcome::console
  closed,               // descriptor 1 is not open
  full_device,          // /dev/full: every write fails with ENOSPC
  pipe_without_reader,  // a pipe whose reader has already closed it; the
                        // child ignores SIGPIPE, so writes fail with EPIPE
};

struct ChildOptions {
  ChildStdout stdout_kind = ChildStdout::file;
  // RLIMIT_AS of the child, in bytes.
  rlim_t address_space_limit = RLIM_INFINITY;
};

struct ChildOutcome {
  bool exited = false;  // true: ended by exit with exit_status
  int exit_status = -1;
  int signal = 0;       // the signal that ended it, when not exited
  std::string console;  // standard output, for ChildStdout::file
  std::string errors;   // standard error
};

// Runs the program in working directory dir, with standard input from
// /dev/null, and waits for it.  An exec failure in the child is exit
// status 127.
ChildOutcome run_pipeheat_child(const std::filesystem::path& dir, const ChildOptions& options);

}  // namespace pipeheat_test
