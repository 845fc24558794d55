// POLLU: the air-pollution model of the Dutch National Institute of Public
// Health, 20 species in 25 reactions, t in [0, 60], atol = rtol.  Every rate
// is k_j y_a or k_j y_a y_b; the right-hand side and its Jacobian are both
// formed from the tables below.
#include <array>

#include "problem.hpp"

namespace testset {
namespace {

// One rate law; 1-based numbering leaves 0 free to mark the absent second reactant.
struct Reaction {
  double k;
  int a, b;  // reactants, 1-based; b = 0 for a first-order reaction
};

// Position is identity: entry j is reaction j + 1, the number that terms refers to, so reordering
// or inserting entries here means renumbering there.
constexpr std::array<Reaction, 25> reactions = {{
    {0.35, 1, 0},      {0.266e2, 2, 4},  {0.123e5, 5, 2},  {0.86e-3, 7, 0},
    {0.82e-3, 7, 0},   {0.15e5, 7, 6},   {0.13e-3, 9, 0},  {0.24e5, 9, 6},
    {0.165e5, 11, 2},  {0.9e4, 11, 1},   {0.22e-1, 13, 0}, {0.12e5, 10, 2},
    {0.188e1, 14, 0},  {0.163e5, 1, 6},  {0.48e7, 3, 0},   {0.35e-3, 4, 0},
    {0.175e-1, 4, 0},  {0.1e9, 16, 0},   {0.444e12, 16, 0}, {0.124e4, 17, 6},
    {0.21e1, 19, 0},   {0.578e1, 19, 0}, {0.474e-1, 1, 4}, {0.178e4, 19, 1},
    {0.312e1, 20, 0},
}};

// One contribution of a reaction to a species: {5, 4, 2} adds twice the rate of reaction 4 to f of
// species 5.
struct Term {
  int species, reaction;  // 1-based
  double coefficient;
};

// f_species = sum of coefficient * r_reaction.
constexpr Term terms[] = {
    {1, 1, -1}, {1, 10, -1}, {1, 14, -1}, {1, 23, -1}, {1, 24, -1}, {1, 2, 1},
    {1, 3, 1},  {1, 9, 1},   {1, 11, 1},  {1, 12, 1},  {1, 22, 1},  {1, 25, 1},
    {2, 2, -1}, {2, 3, -1},  {2, 9, -1},  {2, 12, -1}, {2, 1, 1},   {2, 21, 1},
    {3, 15, -1}, {3, 1, 1},  {3, 17, 1},  {3, 19, 1},  {3, 22, 1},
    {4, 2, -1}, {4, 16, -1}, {4, 17, -1}, {4, 23, -1}, {4, 15, 1},
    {5, 3, -1}, {5, 4, 2},   {5, 6, 1},   {5, 7, 1},   {5, 13, 1},  {5, 20, 1},
    {6, 6, -1}, {6, 8, -1},  {6, 14, -1}, {6, 20, -1}, {6, 3, 1},   {6, 18, 2},
    {7, 4, -1}, {7, 5, -1},  {7, 6, -1},  {7, 13, 1},
    {8, 4, 1},  {8, 5, 1},   {8, 6, 1},   {8, 7, 1},
    {9, 7, -1}, {9, 8, -1},
    {10, 12, -1}, {10, 7, 1}, {10, 9, 1},
    {11, 9, -1}, {11, 10, -1}, {11, 8, 1}, {11, 11, 1},
    {12, 9, 1},
    {13, 11, -1}, {13, 10, 1},
    {14, 13, -1}, {14, 12, 1},
    {15, 14, 1},
    {16, 18, -1}, {16, 19, -1}, {16, 16, 1},
    {17, 20, -1},
    {18, 20, 1},
    {19, 21, -1}, {19, 22, -1}, {19, 24, -1}, {19, 23, 1}, {19, 25, 1},
    {20, 25, -1}, {20, 24, 1},
};

// Testing b first avoids the index -1. Reaction 2 at the initial values gives 26.6 * 0.2 * 0.04 =
// 0.2128.
double rate(const Reaction& r, std::span<const double> y) {
  return r.b == 0 ? r.k * y[r.a - 1] : r.k * y[r.a - 1] * y[r.b - 1];
}

void derivatives(std::span<const double> y, std::span<double> f) {
  double r[25];
  for (int j = 0; j < 25; ++j) r[j] = rate(reactions[j], y);
  // The terms below accumulate, so old contents of f must be cleared.
  for (double& v : f) v = 0.0;
  for (const Term& t : terms) f[t.species - 1] += t.coefficient * r[t.reaction - 1];
}

}  // namespace

TestProblem pollution() {
  TestProblem p;
  p.name = "pollu";
  p.description = "POLLU air pollution, 20 equations";
  p.tend = 60.0;
  p.y0.assign(20, 0.0);
  // Indices are 0-based here: these are species 2, 4, 7, 8, 9 and 17 of the tables.
  p.y0[1] = 0.2, p.y0[3] = 0.04, p.y0[6] = 0.1, p.y0[7] = 0.3, p.y0[8] = 0.01, p.y0[16] = 0.007;
  p.yprime0.resize(20);
  derivatives(p.y0, p.yprime0);
  p.residual = [](double, std::span<const double> y, std::span<const double> yp,
                  std::span<double> d) {
    // d first holds f and is then turned into y' - f in place, which saves a second array but
    // requires that d not overlap y or yp.
    derivatives(y, d);
    for (int i = 0; i < 20; ++i) d[i] = yp[i] - d[i];
    return dae::ResidualStatus::ok;
  };
  p.jacobian = [](double, std::span<const double> y, std::span<const double>, double cj,
                  dae::MatrixView pd) {
    // The diagonal is assigned before the terms are subtracted; doing it afterwards would erase
    // their contributions. The other entries are only ever subtracted from, so pd must come in
    // zeroed.
    for (int i = 0; i < 20; ++i) pd(i, i) = cj;
    for (const Term& t : terms) {
      const Reaction& r = reactions[t.reaction - 1];
      const int i = t.species - 1;
      if (r.b == 0) {
        pd(i, r.a - 1) -= t.coefficient * r.k;
      } else {
        // Product rule, one entry per reactant: the term {1, 2, 1} subtracts 26.6 * y[3] from
        // pd(0, 1) and 26.6 * y[1] from pd(0, 3).
        pd(i, r.a - 1) -= t.coefficient * r.k * y[r.b - 1];
        pd(i, r.b - 1) -= t.coefficient * r.k * y[r.a - 1];
      }
    }
  };
  return p;
}

}  // namespace testset
