#include "program.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "records/record.h"
#include "schedule.h"
#include "tube_model.h"

namespace pipeheat {
namespace {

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

void report_file_error(const char* action, const char* path, int error) {
  std::fprintf(stderr, "pipeheat: cannot %s results file \"%s\": %s\n", action, path,
               std::strerror(error));
}

}  // namespace

ProgramSeams default_seams() { return {tube_residual, "pipeheat.dat"}; }

int run_pipeheat(const ProgramSeams& seams) {
  // "wb" creates the file or empties it, so that it holds exactly the records
  // of this run, written as bytes with their own CR LF.
  std::FILE* file = std::fopen(seams.results_path, "wb");
  if (file == nullptr) {
    report_file_error("open", seams.results_path, errno);
    return exit_results_file;
  }

  // About 850 kB of workspace, kept off the stack; owned for the whole run.
  auto run = std::make_unique<TubeRun>();
  RecordWriter writer(file);
  const int32_t idid = run_schedule(*run, seams.residual, writer);

  int status = exit_normal;
  if (!integration_succeeded(idid)) {
    write_error_line(idid);
    status = exit_integration_failed;
  }
  // Every record written so far, the failing call's included, stays in the file.
  const bool write_failed = std::ferror(file) != 0;
  errno = 0;
  if (std::fclose(file) != 0 || write_failed) {
    report_file_error("write", seams.results_path, errno != 0 ? errno : EIO);
    status = exit_results_file;
  }
  dae::records::console_stop_message();
  return status;
}

}  // namespace pipeheat
