// Numbers as text for the class's own messages.  Formatted with snprintf
// rather than std::to_string, whose inline code leaves a table of digits
// among the library's exported names.
#pragma once

#include <cstdio>
#include <string>

namespace dae::detail {

template <class Integer>
std::string integer_text(Integer value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(value));
  return buffer;
}

inline std::string real_text(double value) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.17g", value);
  return buffer;
}

}  // namespace dae::detail
