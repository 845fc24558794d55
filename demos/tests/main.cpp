// The solvers run under the same traps as the demonstration programs, so a
// hidden division by zero, 0/0 or denormal operand fails the test run.
#include <gtest/gtest.h>

#include "fpe/fpe.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  fpe::fpe_install(fpe::Denormals::trap);
  return RUN_ALL_TESTS();
}
