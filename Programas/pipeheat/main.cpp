// pipeheat: heat transfer in fully developed laminar flow through a circular
// tube held at a constant wall temperature.  Takes no input; writes its
// records to the console and to "pipeheat.dat" in the working directory.
#include <cstdio>
#include <exception>
#include <new>

#include "fpe/fpe.h"
#include "program.h"
#include "results_file.h"

int main() {
  fpe::fpe_install(fpe::Denormals::run_on);
  // The console's stdio buffer, given before any output so that stdio need
  // not allocate one at the first record, once the run has started.  Every
  // console record is flushed, so the mode changes nothing that is written.
  static char console_buffer[BUFSIZ];
  std::setvbuf(stdout, console_buffer, _IOFBF, sizeof console_buffer);
  // A run ended by a signal (pipeheat | head -1 ends it by SIGPIPE) leaves
  // an earlier pipeheat.dat and no half-written file beside it.
  pipeheat::remove_temporary_results_on_termination_signals();
  // No exception leaves the program: each ends with a message and status 2.
  try {
    return pipeheat::run_pipeheat(pipeheat::default_seams());
  } catch (const std::bad_alloc&) {
    std::fputs("pipeheat: not enough memory to run\n", stderr);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "pipeheat: stopped by an error: %s\n", error.what());
  } catch (...) {
    std::fputs("pipeheat: stopped by an unknown error\n", stderr);
  }
  return pipeheat::exit_cannot_run;
}
