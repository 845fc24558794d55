#include "results_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace pipeheat {
namespace {

// The file that a termination signal removes, or null.  A lock-free atomic
// may be read in a signal handler.
std::atomic<const char*> pending_temporary{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free);

extern "C" void remove_pending_temporary(int signal) {
  if (const char* path = pending_temporary.load()) ::unlink(path);
  // The handler was installed with SA_RESETHAND: raised again, the signal
  // has its default action once this handler returns, and ends the program
  // as it would have without the handler.
  ::raise(signal);
}

void report(const char* what, const char* path, int error) {
  std::fprintf(stderr, "pipeheat: cannot %s results file \"%s\": %s\n", what, path,
               std::strerror(error));
}

// How many names are tried before giving up; each one that is taken was
// left by an earlier run that was killed with the same process id.
constexpr int name_attempts = 100;

}  // namespace

ResultsFile::~ResultsFile() { discard(); }

bool ResultsFile::open(const char* path, char* buffer, std::size_t size) {
  path_ = path;
  struct stat existing {};
  bool keep_mode = false;
  if (::stat(path, &existing) == 0) {
    direct_ = !S_ISREG(existing.st_mode);
    keep_mode = !direct_;
    // Through a symbolic link, the file it names is the one replaced, and
    // the new file is written in that file's directory.
    if (!direct_ && ::realpath(path, target_) == nullptr) {
      report("open", path, errno);
      return false;
    }
  } else if (errno == ENOENT) {
    if (std::strlen(path) >= sizeof target_) {
      report("open", path, ENAMETOOLONG);
      return false;
    }
    std::strcpy(target_, path);
  } else {
    report("open", path, errno);
    return false;
  }

  if (direct_) {
    // "wb" empties the file, so that it holds exactly the records of this
    // run, written as bytes with their own CR LF.
    file_ = std::fopen(path, "wb");
    if (file_ == nullptr) {
      report("open", path, errno);
      return false;
    }
  } else {
    // A new name beside the target: the same directory, so that the rename
    // replaces the target in one step, and a name that no other file has
    // (O_EXCL), so that nothing is overwritten before the rename.  The mode
    // 0666 is narrowed by the umask, as for a file that fopen creates.
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < name_attempts; ++attempt) {
      const int length = std::snprintf(temporary_path_, sizeof temporary_path_, "%s.tmp-%ld-%d",
                                       target_, static_cast<long>(::getpid()), attempt);
      if (length < 0 || static_cast<std::size_t>(length) >= sizeof temporary_path_) {
        report("create a new", path, ENAMETOOLONG);
        return false;
      }
      fd = ::open(temporary_path_, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
      report("create a new", path, errno);
      return false;
    }
    temporary_ = true;
    pending_temporary.store(temporary_path_);
    // The file that replaces an earlier one keeps its permissions, as the
    // earlier file emptied and rewritten in place would have.
    if (keep_mode) (void)::fchmod(fd, existing.st_mode & 07777);
    file_ = ::fdopen(fd, "wb");
    if (file_ == nullptr) {
      const int error = errno;
      ::close(fd);
      discard();
      report("open", path, error);
      return false;
    }
  }
  std::setvbuf(file_, buffer, _IOFBF, size);
  return true;
}

bool ResultsFile::put_in_place() {
  const bool write_failed = std::ferror(file_) != 0;
  errno = 0;
  const bool closed = std::fclose(file_) == 0;
  const int close_error = errno;
  file_ = nullptr;
  if (!closed || write_failed) {
    discard();
    report("write", path_, close_error != 0 ? close_error : EIO);
    return false;
  }
  if (direct_) return true;
  if (std::rename(temporary_path_, target_) != 0) {
    const int error = errno;
    discard();
    report("replace", path_, error);
    return false;
  }
  temporary_ = false;
  pending_temporary.store(nullptr);
  return true;
}

void ResultsFile::discard() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (temporary_) {
    ::unlink(temporary_path_);
    temporary_ = false;
    pending_temporary.store(nullptr);
  }
}

void remove_temporary_results_on_termination_signals() {
  for (const int signal : {SIGHUP, SIGINT, SIGPIPE, SIGTERM}) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = remove_pending_temporary;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
  }
}

}  // namespace pipeheat
