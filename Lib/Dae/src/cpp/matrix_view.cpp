// The iteration matrix as the C++ Jacobian callable sees it: 0-based (i, j)
// over the integrator's dense or band storage.
#include <stdexcept>
#include <string>

#include "dae/integrator.hpp"

#include "cpp/text.h"

namespace dae {

MatrixView::MatrixView(double* data, std::int32_t size)
    : data_(data), size_(size), lower_(size > 0 ? size - 1 : 0),
      upper_(size > 0 ? size - 1 : 0), banded_(false) {}

MatrixView::MatrixView(double* data, std::int32_t size, std::int32_t lower, std::int32_t upper)
    : data_(data), size_(size), lower_(lower), upper_(upper), banded_(true) {}

bool MatrixView::contains(std::int32_t i, std::int32_t j) const {
  if (i < 0 || j < 0 || i >= size_ || j >= size_) return false;
  return i - j <= lower_ && j - i <= upper_;
}

double& MatrixView::operator()(std::int32_t i, std::int32_t j) const {
  if (!contains(i, j)) {
    throw std::out_of_range("dae::MatrixView: element (" + detail::integer_text(i) + ", " +
                            detail::integer_text(j) + ") is outside the " +
                            (banded_ ? "band" : "matrix"));
  }
  const std::ptrdiff_t column = j;
  if (!banded_) return data_[column * size_ + i];
  // Column j holds 2 * lower + upper + 1 reals; the first `lower` rows are
  // left for the fill-in of the factorisation, so the diagonal is at row
  // lower + upper.
  const std::ptrdiff_t rows = 2 * static_cast<std::ptrdiff_t>(lower_) + upper_ + 1;
  return data_[column * rows + (i - j) + lower_ + upper_];
}

}  // namespace dae
