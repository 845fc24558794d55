// libFuzzer target for dae::Integrator: one input is a problem and a
// sequence of operations on the object (facade_session.h), each checked
// against the class's promises.  When some operations threw IllegalInput
// and changed nothing that can be seen, the input runs again without them,
// and every other operation must give the same outcome: an illegal input
// leaves no trace in the object's hidden state either.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "facade_known.h"
#include "facade_session.h"
#include "finding.h"

namespace {

bool tracing = false;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tracing = std::getenv("FUZZ_TRACE") != nullptr;
  fuzz::facade::read_tolerated();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::facade::Session first(data, size, nullptr, tracing);
  first.run();
  const std::vector<char>& skip = first.unchanged_by_illegal();
  bool any = false;
  for (char c : skip) any = any || c != 0;
  if (!any) return 0;

  if (tracing) std::fprintf(stderr, "== again without the operations that threw IllegalInput\n");
  fuzz::facade::Session second(data, size, &skip, tracing);
  second.run();
  std::vector<std::uint64_t> kept;
  for (std::size_t k = 0; k < first.digests().size(); ++k) {
    if (k >= skip.size() || skip[k] == 0) kept.push_back(first.digests()[k]);
  }
  fuzz::require(kept == second.digests(),
                "an operation that threw IllegalInput changed what later operations do "
                "(the TOUT that step() aims at, or state that cannot be seen)");
  return 0;
}
