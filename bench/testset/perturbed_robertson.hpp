// Robertson's DAE with rate constants perturbed by up to 20 %, as a user of
// the README would try many of them: how many runs fail per configuration.
#pragma once

#include <cstdint>
#include <iosfwd>

namespace testset {

// Writes a Markdown table of failures per configuration (and the first few
// failed runs of each) to out.  Bit-reproducible: the perturbations come from
// a fixed generator seeded with seed.  Returns the number of failed runs.
int perturbed_robertson(std::ostream& out, int count, std::uint64_t seed);

}  // namespace testset
