#include "program.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "records/record.h"
#include "results_file.h"
#include "schedule.h"
#include "tube_model.h"

namespace pipeheat {
namespace {

// Everything the run needs, acquired in one piece before the results file is
// created: the integrator's arrays (about 850 kB, kept off the stack) and the
// results file's stdio buffer, so that nothing is allocated once the run has
// started.
struct RunStorage {
  TubeRun run;
  char results_buffer[BUFSIZ];
};

// The storage comes from malloc, not from operator new: when memory is that
// short, throwing std::bad_alloc can itself need memory that is not there,
// and the program would end in std::terminate instead of saying why.
struct FreeStorage {
  void operator()(RunStorage* storage) const {
    storage->~RunStorage();
    std::free(storage);
  }
};
using StoragePtr = std::unique_ptr<RunStorage, FreeStorage>;

// Null when there is not enough memory.
StoragePtr acquire_storage() {
  void* memory = std::malloc(sizeof(RunStorage));
  if (memory == nullptr) return nullptr;
  return StoragePtr(new (memory) RunStorage());
}

// Each point goes first to the console, then to the results file, as two
// writes of the same record "(5(1X,E10.4))".
class RecordWriter final : public OutputSink {
 public:
  explicit RecordWriter(std::FILE* file) : file_(file) {}

  void output(const OutputPoint& point) override {
    dae::records::Record record;
    for (double value : {point.t, point.wall_gradient_ratio, point.axis_value,
                         point.bulk_value, point.wall_node_value}) {
      record.blanks(1).exponent(value, 10, 4);
    }
    dae::records::console_write(record);
    dae::records::file_write(file_, record);
  }

 private:
  std::FILE* file_;
};

// A list-directed record: a blank, the text, IDID in 11 columns.
void write_error_line(int32_t idid) {
  dae::records::Record record;
  record.blanks(1).text("****** ERRO !!! ****** IDID=").integer(idid, 11);
  dae::records::console_write(record);
}

// With descriptor 1 closed, the results file would be created as descriptor
// 1 and the console records would be written into it.
bool standard_output_is_open() {
  return ::fcntl(STDOUT_FILENO, F_GETFD) != -1 || errno != EBADF;
}

}  // namespace

ProgramSeams default_seams() { return {tube_residual, "pipeheat.dat"}; }

int run_pipeheat(const ProgramSeams& seams) {
  if (!standard_output_is_open()) {
    std::fputs("pipeheat: standard output is closed; nothing was run\n", stderr);
    return exit_console;
  }
  const StoragePtr storage = acquire_storage();
  if (storage == nullptr) {
    std::fputs("pipeheat: not enough memory to run; nothing was run\n", stderr);
    return exit_cannot_run;
  }

  ResultsFile results;
  if (!results.open(seams.results_path, storage->results_buffer, sizeof storage->results_buffer)) {
    return exit_results_file;
  }

  RecordWriter writer(results.stream());
  const int32_t idid = run_schedule(storage->run, seams.residual, writer);

  int status = exit_normal;
  if (!integration_succeeded(idid)) {
    write_error_line(idid);
    status = exit_integration_failed;
  }
  // Every record written so far, the failing call's included, goes in place.
  if (!results.put_in_place()) status = exit_results_file;
  dae::records::console_stop_message();
  // A console record that was lost (standard output full, or a pipe whose
  // reader has gone) is a failed run, as a lost results record is.
  if (const int error = dae::records::console_error(); error != 0) {
    std::fprintf(stderr, "pipeheat: cannot write to standard output: %s\n", std::strerror(error));
    status = exit_console;
  }
  return status;
}

}  // namespace pipeheat
