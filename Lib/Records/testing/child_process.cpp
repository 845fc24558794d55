/*
 * Runs a program once in a forked child and collects how it ended and what it wrote. The parent
 * opens the descriptors before the fork, so a failure there is an exception, while a failed setup
 * step checked in the child shows as exit status 127. Output is captured in temporary files, not
 * pipes, so the parent can wait for the child first and read afterwards without the child blocking
 * on a full pipe.
 */
#include "records/child_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <stdexcept>

namespace dae::records::testing {

namespace {

int open_or_throw(const char* path, int flags) {
  const int fd = ::open(path, flags | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error(std::string("cannot open ") + path);
  return fd;
}

// An unnamed temporary file that receives one of the child's streams.
std::FILE* capture_file() {
  std::FILE* file = std::tmpfile();
  if (file == nullptr) throw std::runtime_error("tmpfile failed");
  // The child gets it as one of its standard streams, and no other copy.
  ::fcntl(::fileno(file), F_SETFD, FD_CLOEXEC);
  return file;
}

// Reads through the descriptor, whose file offset is shared with the child's copies and was moved
// by its writes, hence the seek to 0. Closes file after a complete read, so the caller must not
// use it again.
std::string read_capture(std::FILE* file) {
  std::string all;
  if (::lseek(::fileno(file), 0, SEEK_SET) != 0) throw std::runtime_error("lseek failed");
  char buffer[4096];
  for (ssize_t got; (got = ::read(::fileno(file), buffer, sizeof buffer)) != 0;) {
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("read failed");
    }
    all.append(buffer, static_cast<std::size_t>(got));
  }
  std::fclose(file);
  return all;
}

// The descriptor that becomes the child's standard output, or -1 for none.
int stdout_descriptor(ChildStdout kind, std::FILE* capture) {
  switch (kind) {
    case ChildStdout::file:
      // A duplicate, because run_child closes the returned descriptor while the capture must stay
      // open for reading. Being 3 or higher, it cannot coincide with a standard descriptor that
      // the child replaces.
      return ::fcntl(::fileno(capture), F_DUPFD_CLOEXEC, 3);
    case ChildStdout::closed:
      return -1;
    case ChildStdout::full_device:
      return open_or_throw("/dev/full", O_WRONLY);
    case ChildStdout::null_device:
      return open_or_throw("/dev/null", O_WRONLY);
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

void set_disposition(int signal, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  ::sigaction(signal, &action, nullptr);
}

}  // namespace

ChildOutcome run_child(const std::string& program, const std::filesystem::path& dir,
                       const ChildOptions& options) {
  std::FILE* out_capture = capture_file();
  std::FILE* err_capture = capture_file();
  // Formed before the fork, because building a string in the child could allocate, which is not
  // async-signal-safe.
  const std::string dir_text = dir.string();

  const int out_fd = stdout_descriptor(options.stdout_kind, out_capture);
  const int err_fd = ::fileno(err_capture);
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
    // Set in both cases, because an ignored signal stays ignored across exec: a parent that
    // ignores SIGPIPE would otherwise pass that on to the program.
    set_disposition(SIGPIPE, options.ignore_sigpipe ? SIG_IGN : SIG_DFL);
    if (options.address_space_limit != RLIM_INFINITY) {
      const rlimit limit = {options.address_space_limit, options.address_space_limit};
      if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(127);
    }
    // The limit also covers the capture files, so a small one can cut short the console and errors
    // texts.
    if (options.file_size_limit != RLIM_INFINITY) {
      set_disposition(SIGXFSZ, SIG_IGN);
      const rlimit limit = {options.file_size_limit, options.file_size_limit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(127);
    }
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }

  if (out_fd >= 0) ::close(out_fd);
  ::close(null_fd);
  int raw = 0;
  while (::waitpid(pid, &raw, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }

  // Fields that do not apply keep their defaults: a child ended by SIGPIPE gives exited false,
  // exit_status -1 and signal 13.
  ChildOutcome outcome;
  outcome.exited = WIFEXITED(raw);
  if (outcome.exited) outcome.exit_status = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) outcome.signal = WTERMSIG(raw);
  // Read for every kind of standard output, because read_capture also closes the file.
  const std::string console = read_capture(out_capture);
  if (options.stdout_kind == ChildStdout::file) outcome.console = console;
  outcome.errors = read_capture(err_capture);
  return outcome;
}

std::string describe(const ChildOutcome& outcome) {
  std::string text = outcome.exited ? "exit status " + std::to_string(outcome.exit_status)
                                    : "signal " + std::to_string(outcome.signal);
  return text + ", stderr: \"" + outcome.errors + "\"";
}

}  // namespace dae::records::testing
