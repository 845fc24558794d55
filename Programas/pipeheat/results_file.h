// The results file of a run.  The records are written to a new file beside
// the results path and that file is renamed to the path when the run ends,
// so that a run that stops early (a failed integrator call) still leaves the
// records it wrote, and a run that is killed leaves an earlier file as it
// was.  A path that names something other than a regular file, such as a
// device, is written directly: there is no file there to keep.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdio>

namespace pipeheat {

class ResultsFile {
 public:
  ResultsFile() = default;
  ResultsFile(const ResultsFile&) = delete;
  ResultsFile& operator=(const ResultsFile&) = delete;
  // Closes and removes a file that was not put in place.
  ~ResultsFile();

  // Creates the file that receives the records for path, with the given
  // stdio buffer (which must outlive the object).  On failure it says why on
  // stderr and returns false, and nothing at path has changed.
  bool open(const char* path, char* buffer, std::size_t size);

  // The stream that receives the records; valid after a successful open.
  std::FILE* stream() const { return file_; }

  // Closes the file and, when every record reached it, renames it to the
  // path.  On failure it says why on stderr, removes it and returns false:
  // an earlier file at the path is then left as it was.
  bool put_in_place();

 private:
  void discard();

  std::FILE* file_ = nullptr;
  bool direct_ = false;     // writing the path itself (not a regular file)
  bool temporary_ = false;  // a file at temporary_path_ is ours to remove
  const char* path_ = nullptr;
  char target_[PATH_MAX] = {};          // the path, its symbolic links resolved
  char temporary_path_[PATH_MAX] = {};  // the file written, beside target_
};

// While a results file is being written under its temporary name, a signal
// that ends the program (SIGHUP, SIGINT, SIGPIPE, SIGTERM) removes that file
// before the program ends by it.  A signal that the program was started
// with ignored stays ignored.  For the program's main: the handlers serve
// the whole process.
void remove_temporary_results_on_termination_signals();

}  // namespace pipeheat
