// The C interface of dae/sparse.h over dae::SparsityPattern and the
// colouring: the caller's arrays, counted from 0 or 1, converted once.
// Faults are found without exceptions; the only one left to catch is the
// lack of memory, and no exception leaves these functions.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dae/sparse.h"
#include "dae/sparse.hpp"
#include "sparse/csc_fault.h"

namespace {

void write_message(const std::string& text, char* message, int32_t capacity) {
  if (message == nullptr || capacity <= 0) return;
  const std::size_t length = std::min(text.size(), static_cast<std::size_t>(capacity) - 1);
  std::memcpy(message, text.data(), length);
  message[length] = '\0';
}

// The caller's arrays counted from 0, or the first fault found in them.
struct Converted {
  std::vector<int32_t> starts, rows;
  std::string fault;
};

Converted convert(const dae_sparsity* p) {
  Converted c;
  if (p == nullptr) {
    c.fault = "no pattern given";
    return c;
  }
  const int32_t base = p->index_base;
  if (base != 0 && base != 1) {
    c.fault = "index_base " + std::to_string(base) + " is neither 0 nor 1";
  } else if (p->size < 0) {
    c.fault = "the size is negative (" + std::to_string(p->size) + ")";
  } else if (p->column_starts == nullptr) {
    c.fault = "no column starts given";
  }
  if (!c.fault.empty()) return c;
  c.starts.assign(p->column_starts, p->column_starts + p->size + 1);
  for (int32_t& s : c.starts) s -= base;
  // The rows are read only as far as the last start says, so the starts
  // are checked first: they begin at the base and do not decrease.
  if (c.starts.front() != 0) {
    c.fault = "the first column start is not " + std::to_string(base);
    return c;
  }
  for (std::size_t j = 1; j < c.starts.size(); ++j) {
    if (c.starts[j] < c.starts[j - 1]) {
      c.fault = "the start of column " + std::to_string(j) + " is before that of column " +
                std::to_string(j - 1);
      return c;
    }
  }
  const int32_t count = c.starts.back();
  if (count > 0 && p->row_indices == nullptr) {
    c.fault = "no row indices given";
    return c;
  }
  c.rows.assign(p->row_indices, p->row_indices + count);
  for (int32_t& r : c.rows) r -= base;
  c.fault = dae::detail::csc_fault(p->size, c.starts, c.rows);
  return c;
}

}  // namespace

extern "C" int32_t dae_sparsity_check(const dae_sparsity* pattern, char* message,
                                      int32_t message_capacity) {
  try {
    const Converted c = convert(pattern);
    if (!c.fault.empty()) {
      write_message("dae_sparsity: " + c.fault, message, message_capacity);
      return DAE_SPARSITY_INVALID;
    }
    write_message("", message, message_capacity);
    return DAE_SPARSITY_OK;
  } catch (...) {  // std::bad_alloc: nothing else is thrown
    write_message("dae_sparsity: out of memory", message, message_capacity);
    return DAE_SPARSITY_NO_MEMORY;
  }
}

extern "C" int32_t dae_sparsity_colour_columns(const dae_sparsity* pattern, int32_t* colours) {
  try {
    const Converted c = convert(pattern);
    if (!c.fault.empty()) return DAE_SPARSITY_INVALID;
    if (pattern->size > 0 && colours == nullptr) return DAE_SPARSITY_INVALID;
    const dae::SparsityPattern p =
        dae::SparsityPattern::from_csc(pattern->size, c.starts, c.rows).with_diagonal();
    const dae::ColumnColouring colouring = dae::colour_columns(p);
    for (int32_t j = 0; j < p.size(); ++j) colours[j] = colouring.colour[j] + pattern->index_base;
    return colouring.count;
  } catch (...) {  // std::bad_alloc: the arrays are valid
    return DAE_SPARSITY_NO_MEMORY;
  }
}
