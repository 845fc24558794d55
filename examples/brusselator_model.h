// The Brusselator reaction-diffusion system on the unit square (2-D) or the
// unit cube (3-D), by the method of lines:
//   u_t = A + u^2 v - (B + 1) u + alpha laplacian(u)
//   v_t = B u - u^2 v           + alpha laplacian(v)
// with no flux through the boundary.  The grid has nx x ny x nz cells of
// side h = 1 / nx (nz = 1 in 2-D); the values sit at the cell centres and
// the Laplacian at a cell is alpha / h^2 times the sum over its existing
// neighbours of (neighbour - cell), which is the no-flux condition.
//
// Unknowns are stored point by point, (u, v) of cell p at 2 p and 2 p + 1,
// p = (iz ny + iy) nx + ix: the reaction couples only the two unknowns of a
// cell, so its Jacobian is block-diagonal with 2 x 2 blocks, and the
// iteration matrix is banded with ML = MU = 2 nx ny (2 nx in 2-D).
//
// Shared by examples/brusselator_3d_krylov.cpp and bench/bench_krylov_3d.cpp.
#ifndef DAE_EXAMPLES_BRUSSELATOR_MODEL_H
#define DAE_EXAMPLES_BRUSSELATOR_MODEL_H

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace brusselator {

constexpr double kA = 1.0;
constexpr double kB = 3.4;
constexpr double kAlpha = 0.002;

// user_ints = {nx, ny, nz}; user_reals = {A, B, alpha / h^2}.
struct Grid {
  std::int32_t ints[3];
  double reals[3];
  std::int64_t cells() const {
    return static_cast<std::int64_t>(ints[0]) * ints[1] * ints[2];
  }
  std::int32_t equations() const { return static_cast<std::int32_t>(2 * cells()); }
  std::int32_t half_band() const { return ints[2] == 1 ? 2 * ints[0] : 2 * ints[0] * ints[1]; }
};

inline Grid make_grid(std::int32_t side, bool three_d, double alpha = kAlpha) {
  Grid g{{side, side, three_d ? side : 1}, {kA, kB, alpha * side * side}};
  return g;
}

// The reaction terms f(u, v) alone, as G = y' - f: the stiff local part
// whose Jacobian the preconditioners factor.
inline void reaction_residual(const double*, const double* y, const double* yp, double* g,
                              std::int32_t*, double* reals, std::int32_t* ints) {
  const std::int64_t cells = static_cast<std::int64_t>(ints[0]) * ints[1] * ints[2];
  const double a = reals[0], b = reals[1];
  for (std::int64_t p = 0; p < cells; ++p) {
    const double u = y[2 * p], v = y[2 * p + 1];
    const double uuv = u * u * v;
    g[2 * p] = yp[2 * p] - (a + uuv - (b + 1.0) * u);
    g[2 * p + 1] = yp[2 * p + 1] - (b * u - uuv);
  }
}

// G(t, y, y') = y' - f(y) - alpha laplacian(y).
inline void residual(const double* t, const double* y, const double* yp, double* g,
                     std::int32_t* ires, double* reals, std::int32_t* ints) {
  reaction_residual(t, y, yp, g, ires, reals, ints);
  const std::int32_t nx = ints[0], ny = ints[1], nz = ints[2];
  const double d = reals[2];
  const std::int64_t sx = 1, sy = nx, sz = static_cast<std::int64_t>(nx) * ny;
  for (std::int32_t iz = 0; iz < nz; ++iz) {
    for (std::int32_t iy = 0; iy < ny; ++iy) {
      for (std::int32_t ix = 0; ix < nx; ++ix) {
        const std::int64_t p = iz * sz + iy * sy + ix;
        for (int c = 0; c < 2; ++c) {
          const double* w = y + c;
          const double here = w[2 * p];
          double sum = 0.0;
          if (ix > 0) sum += w[2 * (p - sx)] - here;
          if (ix + 1 < nx) sum += w[2 * (p + sx)] - here;
          if (iy > 0) sum += w[2 * (p - sy)] - here;
          if (iy + 1 < ny) sum += w[2 * (p + sy)] - here;
          if (iz > 0) sum += w[2 * (p - sz)] - here;
          if (iz + 1 < nz) sum += w[2 * (p + sz)] - here;
          g[2 * p + c] -= d * sum;
        }
      }
    }
  }
}

// The initial state: u = 22 y (1 - y)^(3/2), v = 27 x (1 - x)^(3/2) (the
// classical 2-D data), in 3-D plus a bump 2 z (1 - z) in u, so that the
// solution varies along every axis; y' from the equations.
inline void initial_state(const Grid& grid, std::vector<double>& y, std::vector<double>& yp) {
  const std::int32_t nx = grid.ints[0], ny = grid.ints[1], nz = grid.ints[2];
  const double h = 1.0 / nx;
  y.assign(static_cast<std::size_t>(grid.equations()), 0.0);
  yp.assign(y.size(), 0.0);
  for (std::int32_t iz = 0; iz < nz; ++iz) {
    for (std::int32_t iy = 0; iy < ny; ++iy) {
      for (std::int32_t ix = 0; ix < nx; ++ix) {
        const std::int64_t p = (static_cast<std::int64_t>(iz) * ny + iy) * nx + ix;
        const double x = (ix + 0.5) * h, yy = (iy + 0.5) * h, z = (iz + 0.5) * h;
        y[2 * p] = 22.0 * yy * std::pow(1.0 - yy, 1.5) + (nz > 1 ? 2.0 * z * (1.0 - z) : 0.0);
        y[2 * p + 1] = 27.0 * x * std::pow(1.0 - x, 1.5);
      }
    }
  }
  std::vector<double> zero(y.size(), 0.0), g(y.size());
  const double t = 0.0;
  std::int32_t ires = 0;
  Grid copy = grid;
  residual(&t, y.data(), zero.data(), g.data(), &ires, copy.reals, copy.ints);
  for (std::size_t k = 0; k < y.size(); ++k) yp[k] = -g[k];
}

// The positions (row, column) of the iteration matrix's nonzeros: the 2 x 2
// block of each cell and each component's own neighbours.
inline std::vector<std::pair<std::int32_t, std::int32_t>> entries(const Grid& grid) {
  const std::int32_t nx = grid.ints[0], ny = grid.ints[1], nz = grid.ints[2];
  const std::int64_t sy = nx, sz = static_cast<std::int64_t>(nx) * ny;
  std::vector<std::pair<std::int32_t, std::int32_t>> e;
  for (std::int32_t iz = 0; iz < nz; ++iz) {
    for (std::int32_t iy = 0; iy < ny; ++iy) {
      for (std::int32_t ix = 0; ix < nx; ++ix) {
        const std::int64_t p = iz * sz + iy * sy + ix;
        for (int c = 0; c < 2; ++c) {
          const auto row = static_cast<std::int32_t>(2 * p + c);
          e.emplace_back(row, static_cast<std::int32_t>(2 * p));
          e.emplace_back(row, static_cast<std::int32_t>(2 * p + 1));
          auto add = [&](std::int64_t q) { e.emplace_back(row, static_cast<std::int32_t>(2 * q + c)); };
          if (ix > 0) add(p - 1);
          if (ix + 1 < nx) add(p + 1);
          if (iy > 0) add(p - sy);
          if (iy + 1 < ny) add(p + sy);
          if (iz > 0) add(p - sz);
          if (iz + 1 < nz) add(p + sz);
        }
      }
    }
  }
  return e;
}

// The reaction-block preconditioner: per cell the 2 x 2 matrix
//   cj I - df/d(u, v) = [cj - (2uv - (B + 1))   -u^2     ]
//                       [-(B - 2uv)             cj + u^2 ]
// inverted in closed form at set-up (4 doubles per cell), applied at each
// solve.  The diffusion is left to GMRES.
struct ReactionBlocks {
  std::int64_t cells = 0;
  double b = kB;
  std::vector<double> inverse;  // 4 per cell, row by row
};

inline void reaction_psetup(const double*, const double* y, const double*, const double*,
                            const double* cj, const double*, std::int32_t* ier, void* pdata,
                            double*, std::int32_t*) {
  auto& pc = *static_cast<ReactionBlocks*>(pdata);
  for (std::int64_t p = 0; p < pc.cells; ++p) {
    const double u = y[2 * p], v = y[2 * p + 1];
    const double m11 = *cj - (2.0 * u * v - (pc.b + 1.0)), m12 = -u * u;
    const double m21 = -(pc.b - 2.0 * u * v), m22 = *cj + u * u;
    const double det = m11 * m22 - m12 * m21;
    if (det == 0.0 || !std::isfinite(det)) {
      *ier = 1;  // recoverable: a smaller step changes cj
      return;
    }
    double* inv = pc.inverse.data() + 4 * p;
    inv[0] = m22 / det;
    inv[1] = -m12 / det;
    inv[2] = -m21 / det;
    inv[3] = m11 / det;
  }
}

inline void reaction_psolve(const double*, const double*, const double*, const double*,
                            const double* r, double* z, const double*, const double*,
                            std::int32_t*, void* pdata, double*, std::int32_t*) {
  const auto& pc = *static_cast<const ReactionBlocks*>(pdata);
  for (std::int64_t p = 0; p < pc.cells; ++p) {
    const double* inv = pc.inverse.data() + 4 * p;
    const double r0 = r[2 * p], r1 = r[2 * p + 1];
    z[2 * p] = inv[0] * r0 + inv[1] * r1;
    z[2 * p + 1] = inv[2] * r0 + inv[3] * r1;
  }
}

}  // namespace brusselator

#endif
