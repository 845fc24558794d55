// Vectors and column-major matrices indexed from 1, as every formula of the
// integrator and of the LU kernels counts positions.  These views are the
// one place that turns such a position into a C++ element; they own nothing.
#pragma once

#include <cstdint>

namespace dae {

// v(p) = element p of a vector, counted from 1.
template <typename T>
class Vector1 {
 public:
  Vector1() = default;
  explicit Vector1(T* base) : base_(base) {}
  T& operator()(std::int64_t p) const { return base_[p - 1]; }
  // The address of element p, for a vector or table that starts there.
  T* at(std::int64_t p) const { return base_ + (p - 1); }
  T* data() const { return base_; }

 private:
  T* base_ = nullptr;
};

// a(i, j) = element (i, j) of a column-major matrix with leading dimension
// ld, both counted from 1: position (j - 1) ld + i of its storage.
template <typename T>
class Matrix1 {
 public:
  Matrix1(T* base, std::int64_t ld) : base_(base), ld_(ld) {}
  T& operator()(std::int64_t i, std::int64_t j) const { return base_[(j - 1) * ld_ + (i - 1)]; }
  // The address of element (i, j): column j from row i on.
  T* at(std::int64_t i, std::int64_t j) const { return base_ + ((j - 1) * ld_ + (i - 1)); }
  std::int64_t leading_dimension() const { return ld_; }

 private:
  T* base_;
  std::int64_t ld_;
};

}  // namespace dae
