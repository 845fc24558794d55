// printf's %.<digits>g of a double, character for character, without
// printf's multiple-precision arithmetic: the messages of dae::Integrator
// word every step it takes (Result::message), and the formatting was a
// large part of the cost of one step of a small problem.
#pragma once

#include <string>

namespace dae::detail {

// %.<digits>g written at `first` (which must hold 32 characters); returns
// the end.  `digits` is 1 to 17.
char* general_text(char* first, double value, int digits);

inline std::string general_string(double value, int digits) {
  char buffer[32];
  return std::string(buffer, general_text(buffer, value, digits));
}

}  // namespace dae::detail
