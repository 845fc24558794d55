// Test names for suites whose parameter is a number: GoogleTest allows only
// letters, digits and '_', so 1e-06 is named 1e_minus_06 and -0.0001
// minus_0p0001.
#pragma once

#include <gtest/gtest.h>

#include <string>

struct NumberName {
  template <class T>
  std::string operator()(const ::testing::TestParamInfo<T>& info) const {
    std::string name;
    for (const char c : ::testing::PrintToString(info.param)) {
      if (c == '-') {
        name += name.empty() ? "minus_" : "_minus_";
      } else if (c == '+') {
        name += name.empty() ? "plus_" : "_plus_";
      } else if (c == '.') {
        name += 'p';
      } else {
        name += c;
      }
    }
    return name;
  }
};
