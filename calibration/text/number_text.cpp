#include "calibration/text/number_text.hpp"

#include <bit>
#include <charconv>
#include <cstring>

namespace calibration {

using number_text_detail::POW10;

// General path: the exact 17-decimal scientific expansion from the library
// (correctly rounded, ties to even), read back as digits and exponent.
Expansion18 number_text_detail::ExpandByLibrary(double magnitude) {
  char text[40];
  const auto r = std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific, 17);
  // text: d.ddddddddddddddddde[+-]xx
  std::uint64_t digits = static_cast<std::uint64_t>(text[0] - '0');
  const char* p = text + 2;
  for (; *p != 'e'; ++p) digits = digits * 10 + static_cast<std::uint64_t>(*p - '0');
  ++p;
  const bool negExp = *p == '-';
  int exp10 = 0;
  for (++p; p < r.ptr; ++p) exp10 = exp10 * 10 + (*p - '0');
  if (negExp) exp10 = -exp10;
  return {digits, exp10 + 1};
}

namespace {

char* WriteDigits(char* out, std::uint64_t value, int count) {
  for (int i = count - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return out + count;
}

// Writes the scientific form shared by both renderings: d[.ddd]E[-]x, with
// the exponent padded to `minExpDigits` digits.
char* WriteScientific(char* out, const DecimalDigits& dd, char separator, int minExpDigits) {
  char digits[18];
  WriteDigits(digits, dd.digits, dd.count);
  *out++ = digits[0];
  if (dd.count > 1) {
    *out++ = separator;
    std::memcpy(out, digits + 1, static_cast<std::size_t>(dd.count - 1));
    out += dd.count - 1;
  }
  *out++ = 'E';
  int e = dd.exponent - 1;
  if (e < 0) {
    *out++ = '-';
    e = -e;
  }
  const int expDigits = e >= 100 ? 3 : e >= 10 ? 2 : 1;
  return WriteDigits(out, static_cast<std::uint64_t>(e), expDigits < minExpDigits ? minExpDigits : expDigits);
}

std::size_t WriteNonFinite(char* out, double v) {
  const char* text = v != v ? "NAN" : v > 0 ? "INF" : "-INF";
  const std::size_t n = std::strlen(text);
  std::memcpy(out, text, n);
  return n;
}

bool IsFinite(double v) {
  return (std::bit_cast<std::uint64_t>(v) & 0x7FF0000000000000ULL) != 0x7FF0000000000000ULL;
}

}  // namespace

DecimalDigits RoundDecimal(double v, int precision, int decimals) {
  const bool negative = std::bit_cast<std::uint64_t>(v) >> 63;
  if (v == 0) return {0, 0, 0, false};
  const Expansion18 x = Expand18(v);
  int K = x.exponent;
  int n = K + decimals;
  if (n < 0) return {0, 0, 0, false};
  if (n > precision) n = precision;
  if (n > 18) n = 18;
  // Half away from zero on the 18-digit expansion.
  // (At 18 digits there is nothing to round.)
  const std::uint64_t unit = POW10[18 - n];
  std::uint64_t q = x.digits / unit;
  if (unit > 1 && x.digits - q * unit >= unit / 2) ++q;
  if (q == POW10[n]) {  // carry out of the first digit
    q = 1;
    n = 1;
    ++K;
  }
  if (q == 0) return {0, 0, 0, false};
  while (q % 10 == 0) {
    q /= 10;
    --n;
  }
  return {q, n, K, negative};
}

// General rendering from the rounded decimal record (any magnitude).
std::size_t number_text_detail::LayoutGeneral(char* out, double v, char separator) {
  if (!IsFinite(v)) return WriteNonFinite(out, v);
  constexpr int P = 15;
  const DecimalDigits dd = RoundDecimal(v, P, UNLIMITED_DECIMALS);
  char* p = out;
  if (dd.count == 0) {
    *p++ = '0';
    return 1;
  }
  const int K = dd.exponent;
  // Positional notation for rounded magnitudes from 0.0001 up to 10^15.
  if (K >= -3 && K <= P) {
    return LayoutGeneralPositional(out, dd.digits * POW10[P - dd.count], dd.count, K, dd.negative,
                                   separator);
  }
  if (dd.negative) *p++ = '-';
  return static_cast<std::size_t>(WriteScientific(p, dd, separator, 1) - out);
}

// Fixed rendering from the rounded decimal record (any magnitude).
std::size_t number_text_detail::LayoutFixed(char* out, double v, int precision, char separator) {
  if (!IsFinite(v)) return WriteNonFinite(out, v);
  constexpr int D = 2;
  const DecimalDigits dd = RoundDecimal(v, precision, D);
  const int K = dd.exponent;
  // An integer part longer than the precision falls back to scientific form.
  if (dd.count > 0 && K > precision) {
    char* p = out;
    if (dd.negative) *p++ = '-';
    return static_cast<std::size_t>(WriteScientific(p, dd, separator, 2) - out);
  }
  // The N <= K + 2 digits, as hundredths (zero for zero).
  const std::uint64_t hundredths = dd.count == 0 ? 0 : dd.digits * POW10[K + D - dd.count];
  return LayoutFixedHundredths(out, hundredths, K, dd.negative, separator);
}

}  // namespace calibration
