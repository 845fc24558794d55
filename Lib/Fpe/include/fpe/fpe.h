// Floating-point traps shared by the four programs.
//
// Each program's main calls fpe_install first.  From then on a division by
// zero, an overflow or an invalid operation stops the program with a report
// on stderr that names the fault and a non-zero exit status, instead of
// letting an infinity or a NaN run on.  The demonstration programs also stop
// on an operation whose operand is denormal.  Underflow and inexact results
// are never trapped.
#pragma once

namespace fpe {

// Exit status of a program stopped by a floating-point trap.
inline constexpr int trap_exit_status = 3;

enum class Denormals { run_on, trap };

void fpe_install(Denormals denormals);

}  // namespace fpe
