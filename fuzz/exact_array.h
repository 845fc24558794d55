// An array of exactly the length a caller declares, allocated on its own,
// so that AddressSanitizer reports any element read or written past it
// (std::vector may hold spare capacity behind its last element).
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>

namespace fuzz {

template <class T>
class ExactArray {
 public:
  ExactArray() = default;
  ExactArray(const ExactArray& other) { *this = other; }
  ExactArray& operator=(const ExactArray& other) {
    if (this != &other) {
      std::unique_ptr<T[]> copy(new T[other.size_]);
      for (std::size_t i = 0; i < other.size_; ++i) copy[i] = other.data_[i];
      data_ = std::move(copy);
      size_ = other.size_;
    }
    return *this;
  }

  // New elements take `fill`; the elements that both lengths share keep
  // their values, as a caller's reused array would.
  void resize(std::size_t n, T fill) {
    std::unique_ptr<T[]> grown(new T[n]);
    const std::size_t kept = std::min(n, size_);
    for (std::size_t i = 0; i < kept; ++i) grown[i] = data_[i];
    for (std::size_t i = kept; i < n; ++i) grown[i] = fill;
    data_ = std::move(grown);
    size_ = n;
  }

  T* data() { return data_.get(); }
  const T* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }

 private:
  std::unique_ptr<T[]> data_ = std::unique_ptr<T[]>(new T[0]);
  std::size_t size_ = 0;
};

}  // namespace fuzz
