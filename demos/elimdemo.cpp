// Solves a built-in 3 x 3 system by Gaussian elimination with scaled partial
// pivoting and prints the matrix before and after, L, U, the solution and the
// determinant.
#include <cstdint>
#include <cstdio>

#include "fpe/fpe.h"
#include "gauss.h"
#include "report_output.h"

namespace {

constexpr int16_t n = 3;
constexpr int16_t ns = 1;
constexpr int16_t nt = n + ns;
// 1 turns row exchanges on; it also selects which of the two zero-pivot codes Gauss_linear can
// return.
constexpr int16_t piv = 1;

constexpr double M[n][nt] = {
    {2.0, 1.0, 1.0, 7.0},
    {1.0, 5.0, 2.0, 17.0},
    {1.0, 2.0, 3.0, 14.0},
};

}  // namespace

int main() {
  fpe::fpe_install(fpe::Denormals::trap);

  double a[n * nt];
  double det;
  int16_t ind[n];
  auto at = [&a](int r, int c) { return a[r * nt + c]; };

  // Gauss_linear overwrites its matrix with factors and solution, so it works on a copy of the
  // constant M.
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < nt; ++j) a[i * nt + j] = M[i][j];

  std::printf("             Matriz aumentada                    indice da equacao\n");
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < nt; ++j) std::printf("%10.6f ", at(i, j));
    std::printf("          %d\n", i);
  }

  const int16_t ret = Gauss_linear(n, ns, a, &det, ind, piv);
  // Either failure ends the report before the factors are printed, since elimination stopped
  // partway. The exit status still depends only on whether the text was written.
  if (ret == -1) {
    std::printf("\nMatriz singular\n");
    return demos::finish_report("elimdemo");
  }
  if (ret == -2) {
    std::printf("\nUse pivotamento\n");
    return demos::finish_report("elimdemo");
  }

  // Rows in pivot order, each labelled with its stored row number.
  std::printf("\nMatriz aumentada resultante de Gauss_linear()    indice da equacao\n");
  for (int k = 0; k < n; ++k) {
    for (int j = 0; j < nt; ++j) std::printf("%10.6f ", at(ind[k], j));
    std::printf("          %d\n", ind[k]);
  }

  std::printf("\n       Matrizes da fatoracao LU (%s pivotamento) e Solucao\n", piv == 1 ? "com" : "sem");
  std::printf("Matriz L\n");
  for (int i = 0; i < n; ++i) {
    // Below the diagonal the stored multipliers are L; the unit diagonal and the zeros above are
    // not stored and are filled in here. The second row prints 0.5, 1, 0, where 0.5 is 1 / 2.
    for (int j = 0; j < n; ++j) std::printf("%10.6f ", j == i ? 1.0 : j > i ? 0.0 : at(ind[i], j));
    std::printf("\n");
  }
  std::printf("Matriz U\n");
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) std::printf("%10.6f ", j < i ? 0.0 : at(ind[i], j));
    std::printf("\n");
  }

  std::printf("Solucao (usando A e B)\n");
  for (int i = 0; i < n; ++i)
    for (int r = 0; r < ns; ++r) {
      // The solution has replaced the right-hand side, so component i is in stored row ind[i];
      // here the values are 1, 2 and 3.
      const double x = at(ind[i], n + r);
      std::printf("%10.6f      %10.6f\n", x, x);
    }

  std::printf("\t\t\t\t Determinante da matriz = %g\n", det);
  return demos::finish_report("elimdemo");
}
