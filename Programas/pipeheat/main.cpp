// pipeheat: heat transfer in fully developed laminar flow through a circular
// tube held at a constant wall temperature.  Takes no input; writes its
// records to the console and to "pipeheat.dat" in the working directory.
#include "fpe/fpe.h"
#include "program.h"

int main() {
  fpe::fpe_install(fpe::Denormals::run_on);
  return pipeheat::run_pipeheat(pipeheat::default_seams());
}
