#include "eval/number_text.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kMaxFixedPrecision = 18;
constexpr uint64_t kPowersOfTen[] = {
    1ULL, 10ULL, 100ULL, 1000ULL, 10000ULL, 100000ULL, 1000000ULL, 10000000ULL, 100000000ULL,
    1000000000ULL, 10000000000ULL, 100000000000ULL, 1000000000000ULL, 10000000000000ULL,
    100000000000000ULL, 1000000000000000ULL, 10000000000000000ULL, 100000000000000000ULL,
    1000000000000000000ULL};

// Doubles 10^0 .. 10^22 are exact.
constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

using uint128 = unsigned __int128;

// number * 10^precision rounded to the nearest integer, ties to even, as a
// value below 2^64; false when the number is out of that range.
bool scaled_integer(double magnitude, int precision, uint64_t& out) {
  uint64_t bits;
  std::memcpy(&bits, &magnitude, sizeof bits);
  int biased = static_cast<int>((bits >> 52) & 0x7ff);
  uint64_t mantissa = bits & ((1ULL << 52) - 1);
  if (biased == 0) {
    ++biased;  // subnormal: no hidden bit
  } else {
    mantissa |= 1ULL << 52;
  }
  int exponent = biased - 1075;  // magnitude = mantissa * 2^exponent
  uint128 product = static_cast<uint128>(mantissa) * kPowersOfTen[precision];
  if (exponent >= 0) {
    if (exponent > 11) return false;  // mantissa << exponent would pass 2^64
    uint128 whole = product << exponent;
    if (whole >> 64) return false;
    out = static_cast<uint64_t>(whole);
    return true;
  }
  int shift = -exponent;
  if (shift >= 120) {  // product < 2^113: below half of one unit
    out = 0;
    return true;
  }
  uint128 quotient = product >> shift;
  uint128 remainder = product - (quotient << shift);
  uint128 half = static_cast<uint128>(1) << (shift - 1);
  if (remainder > half || (remainder == half && (quotient & 1))) ++quotient;
  if (quotient >> 64) return false;
  out = static_cast<uint64_t>(quotient);
  return true;
}

// Decimal digits of value, most significant first; returns their count.
int digits_of(uint64_t value, char* digits) {
  char reversed[20];
  int n = 0;
  do {
    reversed[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int i = 0; i < n; ++i) digits[i] = reversed[n - 1 - i];
  return n;
}

// Copies text of length n into buffer as snprintf would (cut, terminated).
int put_text(char* buffer, std::size_t size, const char* text, int n) {
  if (size > 0) {
    std::size_t kept = static_cast<std::size_t>(n) < size ? static_cast<std::size_t>(n) : size - 1;
    std::memcpy(buffer, text, kept);
    buffer[kept] = '\0';
  }
  return n;
}

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int number_to_fixed(char* buffer, std::size_t size, double number, int precision) {
  uint64_t scaled = 0;
  if (!std::isfinite(number) || precision < 0 || precision > kMaxFixedPrecision ||
      !scaled_integer(std::fabs(number), precision, scaled)) {
    return std::snprintf(buffer, size, "%.*f", precision, number);
  }
  char text[48];
  int n = 0;
  if (std::signbit(number)) text[n++] = '-';
  uint64_t unit = kPowersOfTen[precision];
  n += digits_of(scaled / unit, text + n);
  if (precision > 0) {
    text[n++] = '.';
    char fraction[20];
    int count = digits_of(scaled % unit, fraction);
    for (int i = count; i < precision; ++i) text[n++] = '0';
    std::memcpy(text + n, fraction, static_cast<std::size_t>(count));
    n += count;
  }
  return put_text(buffer, size, text, n);
}

double number_from_text(const char* text, const char** end) {
  const char* p = text;
  while (is_space(*p)) ++p;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  uint64_t digits = 0;
  int significant = 0, decimals = 0, seen = 0;
  bool point = false;
  for (;; ++p) {
    if (*p == '.' && !point) {
      point = true;
      continue;
    }
    if (!is_digit(*p)) break;
    ++seen;
    if (digits == 0 && *p == '0') {
      if (point) ++decimals;  // leading zeros count only as decimals
      continue;
    }
    if (++significant > 19) break;
    digits = digits * 10 + static_cast<uint64_t>(*p - '0');
    if (point) ++decimals;
  }
  bool simple = seen > 0 && significant <= 19 && *p != 'e' && *p != 'E' && !(seen == 1 && (*p == 'x' || *p == 'X')) &&
                decimals <= 22 && (decimals == 0 || digits <= (1ULL << 53));
  if (!simple) {
    char* library_end = nullptr;
    double value = std::strtod(text, &library_end);
    if (end != nullptr) *end = library_end;
    return value;
  }
  if (end != nullptr) *end = p;
  // A whole number below 2^64 rounds once on conversion; with decimals,
  // both operands are exact doubles, so the one division rounds correctly.
  double value = static_cast<double>(digits) / kExactPowers[decimals];
  return negative ? -value : value;
}
