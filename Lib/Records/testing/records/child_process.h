// Test support: a program binary run as a child process with a chosen
// standard output, signal disposition and resource limits, for the tests of
// what a program does when its outputs or its memory fail.
#pragma once

#include <sys/resource.h>

#include <filesystem>
#include <string>

namespace dae::records::testing {

// Where the child's standard output (descriptor 1) goes.
enum class ChildStdout {
  file,                 // a file, read back into ChildOutcome::console
  closed,               // descriptor 1 is not open
  full_device,          // /dev/full: every write fails with ENOSPC
  null_device,          // /dev/null: every write succeeds and is dropped
  pipe_without_reader,  // a pipe whose reader has already closed it: a write
                        // raises SIGPIPE, or fails with EPIPE when the child
                        // ignores SIGPIPE
};

struct ChildOptions {
  ChildStdout stdout_kind = ChildStdout::file;
  // The child ignores SIGPIPE (as a shell started with it ignored would make
  // it); otherwise SIGPIPE has its default action and ends the child.
  bool ignore_sigpipe = false;
  // RLIMIT_AS of the child, in bytes.
  rlim_t address_space_limit = RLIM_INFINITY;
  // RLIMIT_FSIZE of the child, in bytes.  The child ignores SIGXFSZ, so a
  // write past the limit fails with EFBIG.
  rlim_t file_size_limit = RLIM_INFINITY;
};

struct ChildOutcome {
  bool exited = false;  // true: ended by exit with exit_status
  int exit_status = -1;
  int signal = 0;       // the signal that ended it, when not exited
  std::string console;  // standard output, for ChildStdout::file
  std::string errors;   // standard error
};

// Runs the program at path, without arguments, in working directory dir,
// with standard input from /dev/null, and waits for it.  An exec failure in
// the child is exit status 127.
ChildOutcome run_child(const std::string& program, const std::filesystem::path& dir,
                       const ChildOptions& options);

// "exit status 2, stderr: ..." or "signal 13, stderr: ...", for messages.
std::string describe(const ChildOutcome& outcome);

}  // namespace dae::records::testing
