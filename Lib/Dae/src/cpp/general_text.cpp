// %.<P>g by exact integer arithmetic for the usual points and step sizes.
//
// A normal double is x = m 2^e with an integer m < 2^53.  For P <= 10 and
// 1e-10 <= |x| < 1e15, the P digits of x are N = round(x 10^(P-1-E)) with E
// the decimal exponent of x; m 10^k (k <= 19) fits 128 bits, and so does the
// divisor 10^j 2^s of the larger values, so N and the remainder are exact,
// and the rounding is decided without error.  An exact tie (printf rounds
// it to even), and every other value, go to std::to_chars with the
// precision, which is printf's rule.  The layout is printf's: the exponent
// X of the rounded value chooses fixed notation for -4 <= X < P, trailing
// zeros and a bare point go, and the exponent has at least two digits.
#include "cpp/general_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace dae::detail {

namespace {

__extension__ typedef unsigned __int128 Wide;

constexpr std::uint64_t power_of_ten[20] = {1ULL,
                                            10ULL,
                                            100ULL,
                                            1000ULL,
                                            10000ULL,
                                            100000ULL,
                                            1000000ULL,
                                            10000000ULL,
                                            100000000ULL,
                                            1000000000ULL,
                                            10000000000ULL,
                                            100000000000ULL,
                                            1000000000000ULL,
                                            10000000000000ULL,
                                            100000000000000ULL,
                                            1000000000000000ULL,
                                            10000000000000000ULL,
                                            100000000000000000ULL,
                                            1000000000000000000ULL,
                                            10000000000000000000ULL};

// N = round(m 2^e 10^k) for the ranges above; false on an exact tie.
bool scaled(std::uint64_t m, int e, int k, std::uint64_t& n) {
  Wide quotient;
  Wide remainder;
  Wide divisor;
  if (k >= 0) {
    // e < 0 here: |x| < 1e11 < 2^52.
    const Wide product = static_cast<Wide>(m) * power_of_ten[k];
    const int s = -e;
    divisor = static_cast<Wide>(1) << s;
    quotient = product >> s;
    remainder = product & (divisor - 1);
  } else {
    // |x| < 1e15 < 2^53, so e < 0: m / (10^j 2^s).
    divisor = static_cast<Wide>(power_of_ten[-k]) << (-e);
    quotient = m / divisor;
    remainder = m % divisor;
  }
  const Wide twice = remainder * 2;
  if (twice == divisor) return false;
  n = static_cast<std::uint64_t>(quotient) + (twice > divisor ? 1 : 0);
  return true;
}

char* precise(char* first, double value, int digits) {
  return std::to_chars(first, first + 32, value, std::chars_format::general, digits).ptr;
}

}  // namespace

char* general_text(char* first, double value, int digits) {
  const double magnitude = std::fabs(value);
  if (!(magnitude >= 1e-10 && magnitude < 1e15) || digits < 1 || digits > 10) {
    return precise(first, value, digits);
  }
  std::uint64_t bits = 0;
  std::memcpy(&bits, &magnitude, sizeof bits);
  const auto biased = static_cast<int>(bits >> 52);  // a normal double's exponent
  const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const int e = biased - 1075;
  // The decimal exponent of 2^(biased - 1023), floor(b log10 2) with
  // 78913 / 2^18 a little below log10 2: x's own is that or the next one,
  // which the loop finds.
  int exponent = ((biased - 1023) * 78913) >> 18;
  std::uint64_t n = 0;
  for (int attempt = 0;; ++attempt) {
    const int k = digits - 1 - exponent;
    if (attempt == 3 || k > 19 || k < -19 || !scaled(m, e, k, n)) {
      return precise(first, value, digits);
    }
    if (n >= power_of_ten[digits]) {
      // The exponent was one too small, or the rounding carried to 10^P:
      // the value has the next exponent.
      ++exponent;
      continue;
    }
    if (n < power_of_ten[digits - 1]) {
      --exponent;
      continue;
    }
    break;
  }
  char d[20];
  int count = digits;
  for (int i = digits - 1; i >= 0; --i) {
    d[i] = static_cast<char>('0' + n % 10);
    n /= 10;
  }
  while (count > 1 && d[count - 1] == '0') --count;

  char* out = first;
  if (value < 0.0) *out++ = '-';
  if (exponent >= -4 && exponent < digits) {
    if (exponent < 0) {
      *out++ = '0';
      *out++ = '.';
      for (int i = -1; i > exponent; --i) *out++ = '0';
      std::memcpy(out, d, static_cast<std::size_t>(count));
      out += count;
    } else {
      const int whole = exponent + 1;
      for (int i = 0; i < whole; ++i) *out++ = i < count ? d[i] : '0';
      if (count > whole) {
        *out++ = '.';
        std::memcpy(out, d + whole, static_cast<std::size_t>(count - whole));
        out += count - whole;
      }
    }
    return out;
  }
  *out++ = d[0];
  if (count > 1) {
    *out++ = '.';
    std::memcpy(out, d + 1, static_cast<std::size_t>(count - 1));
    out += count - 1;
  }
  *out++ = 'e';
  *out++ = exponent < 0 ? '-' : '+';
  const int x = exponent < 0 ? -exponent : exponent;
  if (x >= 100) *out++ = static_cast<char>('0' + x / 100);
  *out++ = static_cast<char>('0' + x / 10 % 10);
  *out++ = static_cast<char>('0' + x % 10);
  return out;
}

}  // namespace dae::detail
