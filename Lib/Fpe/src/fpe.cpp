#include "fpe/fpe.h"

#include <cfenv>
#include <csignal>
#include <cstring>
#include <unistd.h>
#include <xmmintrin.h>

namespace fpe {
namespace {

// The report is written with write(2) only: the handler runs in the middle of
// an arbitrary operation, where stdio may hold locks or half-written buffers.
void write_text(const char* text) {
  size_t left = std::strlen(text);
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, text, left);
    if (n <= 0) return;
    text += n;
    left -= static_cast<size_t>(n);
  }
}

const char* fault_name(int code) {
  switch (code) {
    case FPE_FLTDIV: return "floating-point division by zero";
    case FPE_FLTOVF: return "floating-point overflow";
    case FPE_FLTINV: return "invalid floating-point operation";
    // Underflow itself is never unmasked, so on x86-64 this code only comes
    // from the denormal-operand exception.
    case FPE_FLTUND: return "floating-point operation on a denormal operand";
    case FPE_INTDIV: return "integer division by zero";
    case FPE_INTOVF: return "integer overflow";
    default: return "floating-point exception";
  }
}

void on_fpe(int, siginfo_t* info, void*) {
  write_text("Run-time error: ");
  write_text(fault_name(info->si_code));
  write_text("\nProgram stopped.\n");
  ::_exit(trap_exit_status);
}

}  // namespace

void fpe_install(Denormals denormals) {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = on_fpe;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGFPE, &action, nullptr);

  std::feclearexcept(FE_ALL_EXCEPT);
  feenableexcept(FE_DIVBYZERO | FE_OVERFLOW | FE_INVALID);

  if (denormals == Denormals::trap) {
    // The denormal-operand exception has no <fenv.h> name; unmask it in the
    // SSE control register (bit 8, DM), after clearing its sticky flag.
    constexpr unsigned denormal_flag = 1u << 1;
    constexpr unsigned denormal_mask = 1u << 8;
    _mm_setcsr((_mm_getcsr() & ~denormal_flag) & ~denormal_mask);
  }
}

}  // namespace fpe
