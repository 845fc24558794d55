// Reference solutions as make_references.py writes them: one line per output
// point, "t y[0] y[1] ...", the last line the end point; '#' starts a comment.
#pragma once

#include <string>
#include <vector>

namespace testset {

struct ReferencePoint {
  double t = 0.0;
  std::vector<double> y;
};

// Reads ref/<name>.txt in directory; throws std::runtime_error when the file
// is missing or a line does not hold size + 1 numbers.
std::vector<ReferencePoint> read_reference(const std::string& directory, const std::string& name,
                                           int size);

}  // namespace testset
