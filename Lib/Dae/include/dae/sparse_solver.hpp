// A sparse direct solver for matrices on a fixed SparsityPattern: KLU from
// SuiteSparse, when the library is built with it (DAE_WITH_KLU).
//
// The pattern is analysed once, when the solver is made: a block triangular
// form and a fill-reducing ordering of each block (by default the cheaper
// to factor of minimum degree and nested dissection).  Each
// factor() then factors the values; after the first it refactors them with
// the pivot order of the last fresh factorisation, which is much cheaper,
// and chooses the pivots afresh when that order has become unsafe for the
// new values (the reciprocal pivot growth has fallen far below the one of
// the last fresh factorisation, or a pivot came out zero).
//
// A refactorisation updates the columns in the dense parts of the factors
// in panels of up to eight, reading each column of L once per panel rather
// than once per column (KluOptions::panel_refactorisation).
//
// Storage: the analysis, the factors, KLU's work space and the panels' plan
// belong to the solver and are allocated when the solver is made and when
// it factors afresh; a refactorisation and a solve allocate nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "dae/sparse.hpp"

namespace dae {

enum class SparseOrdering {
  amd,      // approximate minimum degree on A + A^T
  colamd,   // column approximate minimum degree on A^T A
  natural,  // the columns as given
  // Nested dissection of the graph of A + A^T: on 2-D and 3-D grids the
  // factors cost markedly fewer operations than with minimum degree.
  nested_dissection,
  // amd, or nested_dissection where its factors are predicted (from the
  // symbolic Cholesky factor of A + A^T) to cost at least 10% fewer
  // operations; block by block (the default).
  fewest_operations,
};

struct KluOptions {
  SparseOrdering ordering = SparseOrdering::fewest_operations;
  // Permute to block triangular form first, so that only the diagonal
  // blocks are factored.
  bool block_triangular = true;
  // Threshold partial pivoting: the diagonal is kept as pivot while it is at
  // least this fraction of the largest candidate in its column.
  double pivot_tolerance = 0.001;
  // A refactorisation whose reciprocal pivot growth falls below this
  // fraction of the last fresh factorisation's is redone with fresh pivots.
  double repivot_growth = 1e-2;
  // Refactor the columns of the dense parts of the factors in panels that
  // read each column of L once for several columns (the same factors up to
  // rounding, much faster where a nested dissection leaves dense
  // separators; KLU 1.x only); false: KLU's own klu_refactor, column by
  // column.
  bool panel_refactorisation = true;
};

struct SparseFactorResult {
  enum class Status { ok, singular };
  Status status = Status::ok;
  // singular: a column of the matrix (0-based, in the pattern's numbering)
  // whose pivot is zero in a fresh factorisation; otherwise -1.
  std::int32_t column = -1;
  // Whether the pivots were chosen afresh (the first factorisation, or the
  // old order was found unsafe) rather than reused.
  bool fresh = false;
};

class KluSolver {
 public:
  // Whether the library was built with KLU.  Without it the constructor
  // throws std::runtime_error.
  static bool available();

  // Analyses the pattern (std::runtime_error if KLU fails, e.g. for lack of
  // memory).  The pattern is copied.
  explicit KluSolver(const SparsityPattern& pattern, const KluOptions& options = {});
  ~KluSolver();
  KluSolver(KluSolver&&) noexcept;
  KluSolver& operator=(KluSolver&&) noexcept;
  KluSolver(const KluSolver&) = delete;
  KluSolver& operator=(const KluSolver&) = delete;

  // Factors the matrix whose values, in pattern order, are `values`
  // (std::invalid_argument if their number is wrong).  After a singular
  // result the factors must not be used.
  SparseFactorResult factor(std::span<const double> values);

  // rhs := A^-1 rhs with the factors of the last successful factor()
  // (std::logic_error if there are none; std::invalid_argument if rhs does
  // not have size() elements).
  void solve(std::span<double> rhs);

  std::int32_t size() const;
  const SparsityPattern& pattern() const;

  struct Statistics {
    std::int64_t fresh_factorisations = 0;  // including repivots
    std::int64_t refactorisations = 0;      // that kept the pivot order
    std::int64_t repivots = 0;              // refactorisations redone afresh
    double reciprocal_growth = 0.0;         // of the current factors
    std::size_t memory_bytes = 0;           // what KLU (and the panels' work space) hold now
    std::size_t peak_memory_bytes = 0;      // the most they have held
    std::int64_t factor_nonzeros = 0;       // entries of L + U (+ off-diagonal blocks)
    double factor_operations = 0.0;         // flops of the last fresh factorisation
    // Diagonal blocks ordered by nested dissection (the others by the
    // ordering asked for, or by minimum degree).
    std::int32_t nested_dissection_blocks = 0;
  };
  Statistics statistics() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace dae
