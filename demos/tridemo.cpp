// Solves a built-in tridiagonal system by the Thomas algorithm and prints
// the augmented matrix and the solution.
#include <cstdint>
#include <cstdio>

#include "fpe/fpe.h"
#include "thomas.h"
#include "report_output.h"

namespace {

constexpr int16_t n = 4;
constexpr int16_t ns = 1;
constexpr int16_t nt = ns + 3;

// The dense augmented matrix: coefficients, then the right-hand sides.
constexpr double A[n][n + ns] = {
    {2.0, 1.0, 0.0, 0.0, 4.0},
    {1.0, 2.0, 1.0, 0.0, 8.0},
    {0.0, 1.0, 2.0, 1.0, 12.0},
    {0.0, 0.0, 1.0, 2.0, 11.0},
};

}  // namespace

int main() {
  fpe::fpe_install(fpe::Denormals::trap);

  // Compact storage: sub-diagonal, diagonal, super-diagonal, right-hand sides.
  double a[n * nt];
  for (int i = 0; i < n; ++i) {
    double* row = a + i * nt;
    row[0] = i == 0 ? 0.0 : A[i][i - 1];
    row[1] = A[i][i];
    row[2] = i == n - 1 ? 0.0 : A[i][i + 1];
    for (int j = 0; j < ns; ++j) row[3 + j] = A[i][n + j];
  }

  std::printf("      Matriz aumentada\n\n");
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n + ns; ++j) std::printf("%4.1f ", A[i][j]);
    std::printf("\n");
  }

  if (Thomas(n, ns, a) != 0) std::printf("\nUso incorreto de Thomas()\n");

  std::printf("\n       Solucao\n\n");
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < ns; ++j) std::printf("%15.10f ", a[i * nt + 3 + j]);
    std::printf("\n");
  }
  return demos::finish_report("tridemo");
}
