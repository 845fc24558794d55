// %.<P>g from the shortest decimal that reads back as the value.
//
// Let s be that decimal (std::to_chars without a precision), x the double.
// Every decimal between x and s reads back as x too.  For a normal double:
//  - s has at most P digits: the P-digit decimals lie at least 10^-P apart
//    relative to x, more than twice the 2^-52 that s can be from x (for
//    P <= 15), so s is the P-digit decimal nearest to x;
//  - s has P + 2 digits or more: no decimal of P + 1 digits reads back as x
//    (s would be shorter), so none of the midpoints between P-digit
//    decimals (each of P + 1 digits) lies between x and s, and both round
//    to the same P digits;
//  - s has P + 1 digits: a midpoint between x and s would read back as x
//    and be nearer to x than s, and so be chosen instead, unless it is s
//    itself (its last digit 5).
// That tie, zeros, subnormals, infinities, NaNs and more than 15 digits go
// to std::to_chars with the precision, which is printf's rule.
// The layout is printf's: the exponent X of the rounded value chooses
// fixed notation for -4 <= X < P, trailing zeros and a bare point go, and
// the exponent has at least two digits.
#include "cpp/general_text.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>

namespace dae::detail {

char* general_text(char* first, double value, int digits) {
  const double magnitude = std::fabs(value);
  if (!(magnitude >= DBL_MIN && magnitude <= DBL_MAX) || digits > 15) {
    return std::to_chars(first, first + 32, value, std::chars_format::general, digits).ptr;
  }
  char shortest[32];
  const char* end =
      std::to_chars(shortest, shortest + sizeof shortest, value, std::chars_format::scientific)
          .ptr;
  // "-d.ddde+XX": the digits, then the exponent.
  const char* p = shortest;
  const bool negative = *p == '-';
  if (negative) ++p;
  char d[20];
  int n = 0;
  for (; p < end && *p != 'e'; ++p) {
    if (*p != '.') d[n++] = *p;
  }
  int exponent = 0;
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exponent);

  if (n > digits) {
    if (n == digits + 1 && d[digits] == '5') {
      return std::to_chars(first, first + 32, value, std::chars_format::general, digits).ptr;
    }
    const bool up = d[digits] >= '5';
    n = digits;
    if (up) {
      int i = n - 1;
      while (i >= 0 && d[i] == '9') d[i--] = '0';
      if (i >= 0) {
        ++d[i];
      } else {
        d[0] = '1';
        n = 1;
        ++exponent;
      }
    }
  }
  while (n > 1 && d[n - 1] == '0') --n;

  char* out = first;
  if (negative) *out++ = '-';
  if (exponent >= -4 && exponent < digits) {
    if (exponent < 0) {
      *out++ = '0';
      *out++ = '.';
      for (int i = -1; i > exponent; --i) *out++ = '0';
      std::memcpy(out, d, static_cast<std::size_t>(n));
      out += n;
    } else {
      const int whole = exponent + 1;
      for (int i = 0; i < whole; ++i) *out++ = i < n ? d[i] : '0';
      if (n > whole) {
        *out++ = '.';
        std::memcpy(out, d + whole, static_cast<std::size_t>(n - whole));
        out += n - whole;
      }
    }
    return out;
  }
  *out++ = d[0];
  if (n > 1) {
    *out++ = '.';
    std::memcpy(out, d + 1, static_cast<std::size_t>(n - 1));
    out += n - 1;
  }
  *out++ = 'e';
  *out++ = exponent < 0 ? '-' : '+';
  const int e = exponent < 0 ? -exponent : exponent;
  if (e >= 100) *out++ = static_cast<char>('0' + e / 100);
  *out++ = static_cast<char>('0' + e / 10 % 10);
  *out++ = static_cast<char>('0' + e % 10);
  return out;
}

}  // namespace dae::detail
