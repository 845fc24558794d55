#include "fpe/fpe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ostream>

namespace {

// volatile keeps every operand out of the compiler's constant folding, so
// each operation really runs after the traps are installed.
volatile double zero = 0.0;
volatile double one = 1.0;
volatile double minus_one = -1.0;
volatile double huge = 1e308;
volatile double tiny = 1e-300;
volatile double denormal = 1e-310;
volatile double sink;

// Performs one operation under the traps; reaching the end means no trap.
template <typename Operation>
void run(fpe::Denormals denormals, Operation operation) {
  fpe::fpe_install(denormals);
  sink = operation();
  std::exit(0);
}

struct TrapCase {
  const char* name;
  fpe::Denormals denormals;
  double (*operation)();
  const char* report;
};

void PrintTo(const TrapCase& c, std::ostream* out) { *out << c.name; }

const TrapCase trap_cases[] = {
    {"DivisionByZero", fpe::Denormals::run_on, [] { return one / zero; }, "division by zero"},
    {"Overflow", fpe::Denormals::run_on, [] { return huge * 10.0; }, "overflow"},
    {"ZeroOverZero", fpe::Denormals::run_on, [] { return zero / zero; }, "invalid"},
    {"SquareRootOfNegative", fpe::Denormals::run_on, [] { return std::sqrt(minus_one); }, "invalid"},
    {"DenormalOperand", fpe::Denormals::trap, [] { return denormal * 2.0; }, "denormal operand"},
};

class Trap : public ::testing::TestWithParam<TrapCase> {};

TEST_P(Trap, ReportsTheFaultAndStops) {
  const TrapCase& c = GetParam();
  EXPECT_EXIT(run(c.denormals, c.operation), ::testing::ExitedWithCode(fpe::trap_exit_status), c.report);
}

INSTANTIATE_TEST_SUITE_P(Faults, Trap, ::testing::ValuesIn(trap_cases),
                         [](const ::testing::TestParamInfo<TrapCase>& info) { return info.param.name; });

TEST(NoTrap, UnderflowRunsOn) {
  EXPECT_EXIT(run(fpe::Denormals::run_on, [] { return tiny * tiny; }), ::testing::ExitedWithCode(0), "");
}

TEST(NoTrap, DenormalOperandRunsOnUnlessTrapped) {
  EXPECT_EXIT(run(fpe::Denormals::run_on, [] { return denormal * 2.0; }), ::testing::ExitedWithCode(0), "");
}

// A denormal result is an underflow, not an operation on a denormal operand.
TEST(NoTrap, DenormalResultRunsOnWhenDenormalsTrap) {
  EXPECT_EXIT(run(fpe::Denormals::trap, [] { return tiny * 1e-10; }), ::testing::ExitedWithCode(0), "");
}

}  // namespace
