/*
 * Forks and execs the program with its three standard descriptors redirected, then waits for it
 * and turns its wait status and captured output into a ChildOutcome. Everything that can throw or
 * allocate, such as opening files and building path strings, happens before the fork. The child
 * then only rearranges descriptors, signals and limits, and reports a failed chdir, setrlimit or
 * exec as exit status 127.
 */
#include "child_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <stdexcept>

#include "test_support.h"

namespace pipeheat_test {

namespace {

int open_or_throw(const char* path, int flags) {
  // Close-on-exec keeps these descriptors out of the program; the copies dup2 makes on 0, 1 and 2
  // do not carry the flag and so survive the exec.
  const int fd = ::open(path, flags | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error(std::string("cannot open ") + path);
  return fd;
}

// The descriptor that becomes the child's standard output, or -1 for none.
int stdout_descriptor(ChildStdout kind, const std::string& capture_path) {
  switch (kind) {
    case ChildStdout::file:
      return open_or_throw(capture_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
    case ChildStdout::closed:
      return -1;
    case ChildStdout::full_device:
      return open_or_throw("/dev/full", O_WRONLY);
    case ChildStdout::pipe_without_reader: {
      int ends[2];
      if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
      // The reader is gone before the child starts, so that every write
      // fails, however fast or slow the child is.
      ::close(ends[0]);
      return ends[1];
    }
  }
  return -1;
}

}  // namespace

ChildOutcome run_pipeheat_child(const std::filesystem::path& dir, const ChildOptions& options) {
  TempDir captures;
  const std::string out_path = (captures.path() / "stdout").string();
  const std::string err_path = (captures.path() / "stderr").string();
  const std::string dir_text = dir.string();

  const int out_fd = stdout_descriptor(options.stdout_kind, out_path);
  const int err_fd = open_or_throw(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
  const int null_fd = open_or_throw("/dev/null", O_RDONLY);

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // The child: only async-signal-safe calls until exec.  Descriptors 0
    // and 2 are always open, so a closed descriptor 1 is the lowest free one.
    if (::chdir(dir_text.c_str()) != 0) ::_exit(127);
    ::dup2(null_fd, STDIN_FILENO);
    ::dup2(err_fd, STDERR_FILENO);
    if (out_fd >= 0) {
      ::dup2(out_fd, STDOUT_FILENO);
    } else {
      ::close(STDOUT_FILENO);
    }
    // An ignored signal stays ignored across exec, so the program's writes fail with EPIPE instead
    // of killing it.
    if (options.stdout_kind == ChildStdout::pipe_without_reader) {
      struct sigaction ignore = {};
      ignore.sa_handler = SIG_IGN;
      ::sigaction(SIGPIPE, &ignore, nullptr);
    }
    // Set last before exec, which keeps the limit, so it governs the program's own loading and
    // memory.
    if (options.address_space_limit != RLIM_INFINITY) {
      const rlimit limit = {options.address_space_limit, options.address_space_limit};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(127);
    }
    ::execl(PIPEHEAT_EXE, "pipeheat", static_cast<char*>(nullptr));
    ::_exit(127);
  }

  if (out_fd >= 0) ::close(out_fd);
  ::close(err_fd);
  ::close(null_fd);
  int raw = 0;
  // A signal handled in the parent can interrupt the wait; only other errors are fatal.
  while (::waitpid(pid, &raw, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }

  ChildOutcome outcome;
  // Exit with 2 gives exited true and exit_status 2; death by SIGABRT leaves exit_status at -1 and
  // sets signal.
  outcome.exited = WIFEXITED(raw);
  if (outcome.exited) outcome.exit_status = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) outcome.signal = WTERMSIG(raw);
  if (options.stdout_kind == ChildStdout::file) outcome.console = read_file(out_path);
  outcome.errors = read_file(err_path);
  return outcome;
}

}  // namespace pipeheat_test
