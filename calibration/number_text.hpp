#pragma once
// Number text: the general and fixed renderings of a double, in two stages.
// First a decimal record (digits and exponent) from the correctly rounded
// 18-significant-digit expansion, then a layout step that takes the decimal
// separator as a value. Pure functions writing into a caller's buffer: no
// locale, no streams, no allocation.
#include <cstddef>
#include <cstdint>

namespace calibration {

// The 18-digit expansion of a finite non-zero magnitude:
// |v| ~= 0.d1 d2 ... d18 x 10^exponent, rounded to nearest with ties to even.
struct Expansion18 {
  std::uint64_t digits;  // d1..d18 as an integer, 10^17 <= digits < 10^18
  int exponent;          // K
};

// A rounded decimal record: value = 0.d1 ... dn x 10^exponent (n = count).
struct DecimalDigits {
  std::uint64_t digits;  // the n digits as an integer, no trailing zeros; 0 for zero
  int count;             // n, 0 for zero
  int exponent;          // K, 0 for zero
  bool negative;         // never set for zero
};

// Decimals argument of RoundDecimal for "no limit on decimals".
inline constexpr int UNLIMITED_DECIMALS = 1 << 20;

// Longest text either rendering can produce, with room to spare.
inline constexpr std::size_t RENDER_MAX = 32;

// Exact 18-digit expansion of |v|; v finite and non-zero.
Expansion18 Expand18(double v);

// The digits of v rounded for precision P and D decimals: N = min(K + D, P, 18)
// digits, half away from zero, looking only at the 18-digit expansion.
DecimalDigits RoundDecimal(double v, int precision, int decimals);

// General rendering (15 significant digits, positional for exponents -3..15,
// otherwise d.dddE-x). Returns the number of bytes written to out.
std::size_t RenderGeneral(char* out, double v, char separator);

// Fixed rendering with two decimals and `precision` significant digits at
// most; falls back to scientific notation (two-digit exponent at least) when
// the integer part needs more than `precision` digits.
std::size_t RenderFixed(char* out, double v, int precision, char separator);

// First byte of the decimal separator of the user's numeric locale, or a
// full stop when the locale cannot be read. Reads the environment.
char LocaleDecimalSeparator();

}  // namespace calibration
