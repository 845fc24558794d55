// The C interface of dae/sparse.h over dae::SparsityPattern and the
// colouring: the caller's arrays, counted from 0 or 1, converted once.
#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "dae/sparse.h"
#include "dae/sparse.hpp"

namespace {

void write_message(const std::string& text, char* message, int32_t capacity) {
  if (message == nullptr || capacity <= 0) return;
  const std::size_t length =
      std::min(text.size(), static_cast<std::size_t>(capacity) - 1);
  std::memcpy(message, text.data(), length);
  message[length] = '\0';
}

// The pattern counted from 0; std::invalid_argument when it is not valid.
dae::SparsityPattern to_pattern(const dae_sparsity* p) {
  if (p == nullptr) throw std::invalid_argument("dae_sparsity: no pattern given");
  if (p->index_base != 0 && p->index_base != 1) {
    throw std::invalid_argument("dae_sparsity: index_base " + std::to_string(p->index_base) +
                                " is neither 0 nor 1");
  }
  if (p->size < 0) throw std::invalid_argument("dae_sparsity: the size is negative");
  if (p->column_starts == nullptr) {
    throw std::invalid_argument("dae_sparsity: no column starts given");
  }
  const int32_t base = p->index_base;
  std::vector<int32_t> starts(p->column_starts, p->column_starts + p->size + 1);
  for (int32_t& s : starts) s -= base;
  // The rows are read only as far as the last start says, so the starts
  // are checked before: they begin at the base and do not decrease.
  if (starts.front() != 0) {
    throw std::invalid_argument("dae_sparsity: the first column start is not " +
                                std::to_string(base));
  }
  for (std::size_t j = 1; j < starts.size(); ++j) {
    if (starts[j] < starts[j - 1]) {
      throw std::invalid_argument("dae_sparsity: the start of column " + std::to_string(j) +
                                  " is before that of column " + std::to_string(j - 1));
    }
  }
  const int32_t count = starts.back();
  if (count > 0 && p->row_indices == nullptr) {
    throw std::invalid_argument("dae_sparsity: no row indices given");
  }
  std::vector<int32_t> rows(p->row_indices, p->row_indices + count);
  for (int32_t& r : rows) r -= base;
  return dae::SparsityPattern::from_csc(p->size, starts, rows);
}

}  // namespace

extern "C" int32_t dae_sparsity_check(const dae_sparsity* pattern, char* message,
                                      int32_t message_capacity) {
  try {
    (void)to_pattern(pattern);
    write_message("", message, message_capacity);
    return DAE_SPARSITY_OK;
  } catch (const std::invalid_argument& e) {
    write_message(e.what(), message, message_capacity);
    return DAE_SPARSITY_INVALID;
  } catch (const std::bad_alloc&) {
    write_message("dae_sparsity: out of memory", message, message_capacity);
    return DAE_SPARSITY_NO_MEMORY;
  } catch (...) {
    write_message("dae_sparsity: not a valid pattern", message, message_capacity);
    return DAE_SPARSITY_INVALID;
  }
}

extern "C" int32_t dae_sparsity_colour_columns(const dae_sparsity* pattern, int32_t* colours) {
  try {
    const dae::SparsityPattern p = to_pattern(pattern).with_diagonal();
    if (p.size() > 0 && colours == nullptr) return DAE_SPARSITY_INVALID;
    const dae::ColumnColouring c = dae::colour_columns(p);
    for (int32_t j = 0; j < p.size(); ++j) colours[j] = c.colour[j] + pattern->index_base;
    return c.count;
  } catch (const std::bad_alloc&) {
    return DAE_SPARSITY_NO_MEMORY;
  } catch (...) {
    return DAE_SPARSITY_INVALID;
  }
}
