// Inverts a built-in 3 x 3 matrix by Gauss-Jordan elimination and prints the
// matrix, the working array, the inverse and the determinant.
#include <cstdint>
#include <cstdio>

#include "fpe/fpe.h"
#include "gaussinv.h"
#include "report_output.h"

namespace {

constexpr int16_t n = 3;
constexpr int16_t nt = 2 * n;

constexpr double M[n][n] = {
    {2.0, 1.0, 1.0},
    {1.0, 5.0, 2.0},
    {1.0, 2.0, 3.0},
};

}  // namespace

int main() {
  fpe::fpe_install(fpe::Denormals::trap);

  // The right half is set by Gauss_inverse itself.
  double a[n * nt];
  double det;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) a[i * nt + j] = M[i][j];

  std::printf("             Matriz\n");
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) std::printf("%10.6f ", a[i * nt + j]);
    std::printf("\n");
  }

  if (Gauss_inverse(n, a, &det) != 0) std::printf("Matriz singular\n");

  std::printf("\n   Matriz aumentada resultante de Gauss_inverse()\n");
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < nt; ++j) std::printf("%10.6f ", a[i * nt + j]);
    std::printf("\n");
  }

  std::printf("    Matriz Inversa\n");
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) std::printf("%10.6f ", a[i * nt + n + j]);
    std::printf("\n");
  }

  std::printf("\t\t\t\t Determinante da matriz = %g\n", det);
  return demos::finish_report("invdemo");
}
