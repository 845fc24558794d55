// Building fixed-field records: blanks, text, Iw and Ew.d items.
//
// Everything is formed in fixed buffers on the stack; nothing here allocates,
// because the integrator writes its messages from inside calls that must not.
#include "records/record.h"

#include <cmath>
#include <cstdio>

namespace dae::records {

namespace {

// Significant digits of the first conversion; rounding to the field's digits
// starts from this string, not from the binary value.
constexpr int significant_digits = 17;

void fill(char* out, int n, char c) {
  for (int i = 0; i < n; ++i) out[i] = c;
}

}  // namespace

void Record::put(char c) {
  // A record longer than the buffer loses its tail; no format of this system
  // comes near the capacity.
  if (length_ < capacity) buffer_[length_++] = c;
}

Record& Record::text(std::string_view characters) {
  for (char c : characters) put(c);
  return *this;
}

Record& Record::blanks(int n) {
  for (int i = 0; i < n; ++i) put(' ');
  return *this;
}

Record& Record::integer(std::int64_t value, int w) {
  if (w <= 0) return *this;
  // Digits are produced from the unsigned magnitude so that the most negative
  // value needs no special case.
  const bool negative = value < 0;
  std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value)
                                     : static_cast<std::uint64_t>(value);
  char digits[24];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);

  const int length = count + (negative ? 1 : 0);
  if (length > w) {
    for (int i = 0; i < w; ++i) put('*');
    return *this;
  }
  blanks(w - length);
  if (negative) put('-');
  while (count > 0) put(digits[--count]);
  return *this;
}

Record& Record::exponent(double value, int w, int d) {
  if (w <= 0) return *this;
  char field[capacity];
  if (w > static_cast<int>(capacity)) {
    // Wider than any record can hold: the leading blanks that do not fit
    // would be lost anyway.
    blanks(w - static_cast<int>(capacity));
    w = static_cast<int>(capacity);
  }
  exponent_field(value, w, d, field);
  return text(std::string_view(field, static_cast<std::size_t>(w)));
}

int exponent_field(double value, int w, int d, char* out) {
  if (w <= 0) return 0;
  // Non-finite values have no Ew.d form (the programs trap them before they
  // could be written); a negative digit count is no valid item.
  if (!std::isfinite(value) || d < 0) {
    fill(out, w, '*');
    return w;
  }

  const bool negative = value < 0.0;  // false for -0.0: zero has no sign
  // The written text: optional sign, the point, d digits, four exponent
  // characters (E and two digits with sign, or sign and three digits).
  const int length = (negative ? 1 : 0) + 1 + d + 4;
  if (length > w) {
    fill(out, w, '*');
    return w;
  }

  char digits[significant_digits];
  int exponent = 0;  // value = .d1d2d3... * 10**exponent
  bool zero = value == 0.0;
  if (!zero) {
    // "%.16e" gives d.dddddddddddddddde[+-]xx[x]: 17 significant digits,
    // correctly rounded from the binary value.
    char converted[40];
    std::snprintf(converted, sizeof converted, "%.16e", std::fabs(value));
    digits[0] = converted[0];
    for (int i = 1; i < significant_digits; ++i) digits[i] = converted[i + 1];
    const char* p = converted + significant_digits + 2;  // the exponent sign
    const bool exponent_negative = *p == '-';
    int magnitude = 0;
    for (++p; *p >= '0' && *p <= '9'; ++p) magnitude = magnitude * 10 + (*p - '0');
    exponent = (exponent_negative ? -magnitude : magnitude) + 1;

    // Round the digit string to d digits, halves away from zero: digit d+1
    // of 5 or more carries into digit d.
    if (d < significant_digits && digits[d] >= '5') {
      int i = d - 1;
      while (i >= 0 && digits[i] == '9') digits[i--] = '0';
      if (i >= 0) {
        ++digits[i];
      } else {
        // The carry ran out of the first digit: .999.. became 1.000.. and
        // is written as .1000.. one decade higher.
        if (d > 0) digits[0] = '1';
        ++exponent;
      }
    }
  }

  const int exponent_magnitude = exponent < 0 ? -exponent : exponent;
  if (exponent_magnitude > 999) {
    fill(out, w, '*');
    return w;
  }

  int pos = w - length;
  fill(out, pos, ' ');
  if (negative) out[pos++] = '-';
  out[pos++] = '.';
  for (int i = 0; i < d; ++i) {
    out[pos++] = (zero || i >= significant_digits) ? '0' : digits[i];
  }
  const char exponent_sign = exponent < 0 ? '-' : '+';
  if (exponent_magnitude <= 99) {
    out[pos++] = 'E';
    out[pos++] = exponent_sign;
  } else {
    out[pos++] = exponent_sign;
    out[pos++] = static_cast<char>('0' + exponent_magnitude / 100);
  }
  out[pos++] = static_cast<char>('0' + exponent_magnitude / 10 % 10);
  out[pos++] = static_cast<char>('0' + exponent_magnitude % 10);
  return w;
}

}  // namespace dae::records
