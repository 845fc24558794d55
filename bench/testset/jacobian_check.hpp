// Checks every problem's analytic iteration matrix dG/dy + cj dG/dy'
// against central differences of its residual, at the initial point and at
// the reference's output points.
#pragma once

#include <iosfwd>
#include <vector>

#include "problem.hpp"
#include "reference.hpp"

namespace testset {

// Writes one Markdown row per problem (the largest row-scaled difference);
// returns the number of problems whose matrix differs by more than 1e-6.
int check_jacobians(std::ostream& out, const std::vector<TestProblem>& problems,
                    const std::vector<std::vector<ReferencePoint>>& references);

}  // namespace testset
