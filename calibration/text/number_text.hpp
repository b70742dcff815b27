#pragma once
// Number text: the general and fixed renderings of a double, in two stages.
// First a decimal record (digits and exponent) from the correctly rounded
// 18-significant-digit expansion, then a layout step that takes the decimal
// separator as a value. Pure functions writing into a caller's buffer: no
// locale, no streams, no allocation.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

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

// Bytes a rendering may write at `out`: its text, or more where the layout
// copies 16 digit bytes at a time (the rest is scratch that the next piece
// of text overwrites). Derived from the widest case of each layout.
namespace render_bound {
inline constexpr std::size_t SIGN = 1, SEPARATOR = 1, COPY = 16;
inline constexpr std::size_t EXPONENT = 1 + 1 + 3;  // 'E', '-', at most 3 digits (|K - 1| <= 324)
inline constexpr std::size_t GENERAL_DIGITS = 15;
inline constexpr std::size_t FIXED_DIGITS = 16;     // the largest precision of RenderFixed
// General, scientific: -d.ddddddddddddddE-ddd
inline constexpr std::size_t GENERAL_SCIENTIFIC = SIGN + GENERAL_DIGITS + SEPARATOR + EXPONENT;
// General, positional below 1: "-0." and up to three zeros, then a 16-byte copy.
inline constexpr std::size_t GENERAL_BELOW_ONE = SIGN + 2 + 3 + COPY;
// General, positional with a fraction: at most 14 integer digits and the
// separator, then a 16-byte copy of the fraction.
inline constexpr std::size_t GENERAL_FRACTION = SIGN + (GENERAL_DIGITS - 1) + SEPARATOR + COPY;
// Fixed, positional: a 16-byte copy of the integer part, or the integer
// digits, the separator and two decimals.
inline constexpr std::size_t FIXED_POSITIONAL = SIGN + FIXED_DIGITS + SEPARATOR + 2;
inline constexpr std::size_t FIXED_COPY = SIGN + COPY;
// Fixed, scientific: -d.dddddddddddddddE-ddd
inline constexpr std::size_t FIXED_SCIENTIFIC = SIGN + FIXED_DIGITS + SEPARATOR + EXPONENT;
constexpr std::size_t Max(std::initializer_list<std::size_t> v) {
  std::size_t m = 0;
  for (const std::size_t x : v) m = x > m ? x : m;
  return m;
}
}  // namespace render_bound

inline constexpr std::size_t RENDER_MAX = render_bound::Max(
    {render_bound::GENERAL_SCIENTIFIC, render_bound::GENERAL_BELOW_ONE, render_bound::GENERAL_FRACTION,
     render_bound::FIXED_POSITIONAL, render_bound::FIXED_COPY, render_bound::FIXED_SCIENTIFIC});
static_assert(RENDER_MAX == 32);

// Exact 18-digit expansion of |v|; v finite and non-zero.
inline Expansion18 Expand18(double v);

// The digits of v rounded for precision P and D decimals: N = min(K + D, P, 18)
// digits, half away from zero, looking only at the 18-digit expansion.
DecimalDigits RoundDecimal(double v, int precision, int decimals);

// General rendering (15 significant digits, positional for exponents -3..15,
// otherwise d.dddE-x). Returns the length of the text written to out.
inline std::size_t RenderGeneral(char* out, double v, char separator);

// Fixed rendering with two decimals and `precision` (1 to 16) significant
// digits at most; falls back to scientific notation (two-digit exponent at least) when
// the integer part needs more than `precision` digits. Returns the length.
inline std::size_t RenderFixed(char* out, double v, int precision, char separator);

// v in decimal digits, no sign and no separators (at most 20 bytes).
// Returns the length.
inline std::size_t RenderUnsigned(char* out, std::uint64_t v) {
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  for (int i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
  return static_cast<std::size_t>(n);
}

namespace number_text_detail {

using u128 = unsigned __int128;

inline constexpr std::uint64_t POW10[20] = {
    1ULL, 10ULL, 100ULL, 1000ULL, 10000ULL, 100000ULL, 1000000ULL, 10000000ULL, 100000000ULL,
    1000000000ULL, 10000000000ULL, 100000000000ULL, 1000000000000ULL, 10000000000000ULL,
    100000000000000ULL, 1000000000000000ULL, 10000000000000000ULL, 100000000000000000ULL,
    1000000000000000000ULL, 10000000000000000000ULL};

inline constexpr double POW10_DOUBLE[17] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7, 1e8,
                                            1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16};

inline constexpr char DIGIT_PAIRS[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The integer fast path covers K in [FAST_K_MIN, 18]: m * 10^(18-K) then fits
// in 128 bits for every 53-bit significand.
inline constexpr int FAST_K_MIN = -4;

// Expansion by the library's exact conversion, for magnitudes outside the
// integer fast path.
Expansion18 ExpandByLibrary(double magnitude);

// The renderings from the rounded decimal record, for any magnitude.
std::size_t LayoutGeneral(char* out, double v, char separator);
std::size_t LayoutFixed(char* out, double v, int precision, char separator);

// v * 10^(18-K) rounded to nearest, ties to even, for v = m * 2^e2, with
// 0 <= 18-K <= 22 and -127 <= e2 and the product fitting 64 bits.
inline std::uint64_t ScaledRoundEven(std::uint64_t m, int e2, int K) {
  const int s = 18 - K;
  const u128 p = s <= 19 ? u128{m} * POW10[s] : u128{m} * POW10[19] * POW10[s - 19];
  if (e2 >= 0) return static_cast<std::uint64_t>(p << e2);
  const int t = -e2;
  if (t < 64) {  // the common case: remainder and half fit in 64 bits
    const std::uint64_t q = static_cast<std::uint64_t>(p >> t);
    const std::uint64_t rem = static_cast<std::uint64_t>(p) & ((1ULL << t) - 1);
    const std::uint64_t half = 1ULL << (t - 1);
    return q + ((rem > half || (rem == half && (q & 1))) ? 1 : 0);
  }
  const u128 q = p >> t;
  const u128 rem = p - (q << t);
  const u128 half = u128{1} << (t - 1);
  return static_cast<std::uint64_t>(q + ((rem > half || (rem == half && (q & 1))) ? 1 : 0));
}

// Writes v < 10^8 as exactly eight digits, leading zeros included. The
// digit pairs come from independent quotients, not one serial chain.
inline void WriteDigits8(char* out, std::uint32_t v) {
  const std::uint32_t hi = v / 10000, lo = v % 10000;
  std::memcpy(out + 0, DIGIT_PAIRS + 2 * (hi / 100), 2);
  std::memcpy(out + 2, DIGIT_PAIRS + 2 * (hi % 100), 2);
  std::memcpy(out + 4, DIGIT_PAIRS + 2 * (lo / 100), 2);
  std::memcpy(out + 6, DIGIT_PAIRS + 2 * (lo % 100), 2);
}

// Writes v < 10^16 as exactly sixteen digits, leading zeros included.
inline void WriteDigits16(char* out, std::uint64_t v) {
  WriteDigits8(out, static_cast<std::uint32_t>(v / 100000000));
  WriteDigits8(out + 8, static_cast<std::uint32_t>(v % 100000000));
}

// (digits + unit/2) / unit for unit = 10^(16-K): the 18-digit expansion
// rounded half away from zero to hundredths. Common exponents divide by a
// constant.
inline std::uint64_t RoundToHundredths(std::uint64_t digits, int K) {
  switch (K) {
    case 5: return (digits + POW10[11] / 2) / POW10[11];
    case 6: return (digits + POW10[10] / 2) / POW10[10];
    case 7: return (digits + POW10[9] / 2) / POW10[9];
    case 8: return (digits + POW10[8] / 2) / POW10[8];
    default: return (digits + POW10[16 - K] / 2) / POW10[16 - K];
  }
}

// Number of integer digits K of 1 <= mag < 10^16 (10^(K-1) <= mag < 10^K),
// from the binary exponent and one exact comparison.
inline int IntegerDigits(double mag, int log2v) {
  int K = ((log2v * 78913) >> 18) + 1;  // 78913 / 2^18 ~ log10(2); K or K - 1
  if (K < 16 && mag >= POW10_DOUBLE[K]) ++K;
  return K;
}

// floor((16 - K) * log2(10)): 2^BAND_SHIFT[K] <= 10^(16-K).
inline constexpr int BAND_SHIFT[17] = {53, 49, 46, 43, 39, 36, 33, 29, 26, 23, 19, 16, 13, 9, 6, 3, 0};

// The two-stage rounding (18 digits ties to even, then half away from zero)
// gives the same result as rounding y = v * 10^s once, half up, unless the
// fraction of y lies within 10^-(18-N) of one half. These shortcuts round
// once and report false inside a guard band twice that wide, where the exact
// expansion decides instead.

// Hundredths of 1 <= mag < 10^14 and its integer digits K.
inline bool HundredthsShortcut(double mag, std::uint64_t& hundredths, int& K) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(mag);
  const std::uint64_t m = (bits & 0xFFFFFFFFFFFFFULL) | (1ULL << 52);
  const int e2 = static_cast<int>(bits >> 52) - 1075;  // -52 <= e2 <= -6 here
  const int t = -e2;
  K = IntegerDigits(mag, e2 + 52);
  const std::uint64_t P = m * 100;  // < 2^60
  const std::uint64_t mask = (1ULL << t) - 1, frac = P & mask, half = 1ULL << (t - 1);
  const std::uint64_t band = (mask >> BAND_SHIFT[K]) + 1;
  if (frac + band >= half && frac <= half + band) return false;
  hundredths = (P >> t) + (frac > half ? 1 : 0);
  return true;
}

// Fifteen significant digits q (10^14 <= q < 10^15) of 2^-10 <= mag < 10^15
// and the exponent K with mag ~ 0.q x 10^K.
inline bool SignificantShortcut(double mag, std::uint64_t& q, int& K) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(mag);
  const std::uint64_t m = (bits & 0xFFFFFFFFFFFFFULL) | (1ULL << 52);
  const int e2 = static_cast<int>(bits >> 52) - 1075;
  const int t = -e2;
  if (t < 1 || t > 63) return false;
  K = (((e2 + 52) * 78913) >> 18) + 1;  // K or K - 1
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int s = 15 - K;
    if (s < 0 || s > 19) return false;
    const u128 P = u128{m} * POW10[s];
    const std::uint64_t whole = static_cast<std::uint64_t>(P >> t);
    if (whole >= POW10[15]) {
      ++K;
      continue;
    }
    if (whole < POW10[14]) {
      --K;
      continue;
    }
    const std::uint64_t mask = (1ULL << t) - 1, frac = static_cast<std::uint64_t>(P) & mask;
    const std::uint64_t half = 1ULL << (t - 1), band = (mask >> 9) + 1;  // 2^9 < 10^3
    if (frac + band >= half && frac <= half + band) return false;
    q = whole + (frac > half ? 1 : 0);
    if (q == POW10[15]) {  // carry out of the first digit
      q = POW10[14];
      ++K;
    }
    return true;
  }
  return false;
}

// The layout of both renderings, fed by either digit source: the integer
// fast paths of RenderFixed and RenderGeneral, and the rounded decimal record
// (RoundDecimal) of LayoutFixed and LayoutGeneral.

// Fixed rendering of a value rounded to `hundredths` (an integer count of
// hundredths below 10^18) whose integer part had K digits before rounding
// (K <= 0: none), for K no larger than the precision.
inline std::size_t LayoutFixedHundredths(char* out, std::uint64_t hundredths, int K, bool negative,
                                         char separator) {
  char* p = out;
  if (hundredths == 0) {  // never a minus sign on 0.00
    p[0] = '0';
    p[1] = separator;
    p[2] = '0';
    p[3] = '0';
    return 4;
  }
  if (negative) *p++ = '-';
  const std::uint64_t whole = hundredths / 100;
  // The integer part has K digits, one more after a carry, and is 0 for K <= 0.
  const int wholeDigits = K <= 0 ? 1 : K + (hundredths >= POW10[K + 2] ? 1 : 0);
  char digits[32];  // sixteen digits, then room for the 16-byte copy below
  if (whole < 100000000) {
    WriteDigits8(digits + 8, static_cast<std::uint32_t>(whole));
  } else {
    WriteDigits16(digits, whole);
  }
  std::memcpy(p, digits + 16 - wholeDigits, 16);
  p += wholeDigits;
  *p++ = separator;
  std::memcpy(p, DIGIT_PAIRS + 2 * (hundredths % 100), 2);
  return static_cast<std::size_t>(p + 2 - out);
}

// Positional general rendering of 0.q x 10^K for -3 <= K <= 15: q has
// exactly 15 digits (10^14 <= q < 10^15), of which the first n are
// significant and the rest zeros.
inline std::size_t LayoutGeneralPositional(char* out, std::uint64_t q, int n, int K, bool negative,
                                           char separator) {
  // The fifteen digits after a leading zero, then zeros that pad an integer
  // part longer than the digits.
  char digits[40];
  WriteDigits16(digits, q);
  std::memset(digits + 16, '0', 24);
  const char* ds = digits + 1;
  char* p = out;
  if (negative) *p++ = '-';
  if (K <= 0) {
    p[0] = '0';
    p[1] = separator;
    std::memcpy(p + 2, "0000", 4);
    p += 2 - K;
    std::memcpy(p, ds, 16);
    p += n;
  } else if (n <= K) {
    std::memcpy(p, ds, 16);  // the digits, then zeros up to K places
    p += K;
  } else {
    std::memcpy(p, ds, 16);
    p += K;
    *p++ = separator;
    std::memcpy(p, ds + K, 16);
    p += n - K;
  }
  return static_cast<std::size_t>(p - out);
}

}  // namespace number_text_detail

inline Expansion18 Expand18(double v) {
  namespace d = number_text_detail;
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(v) & 0x7FFFFFFFFFFFFFFFULL;
  const int biased = static_cast<int>(bits >> 52);
  std::uint64_t m = bits & 0xFFFFFFFFFFFFFULL;
  int e2;
  if (biased == 0) {
    e2 = -1074;
  } else {
    m |= 1ULL << 52;
    e2 = biased - 1075;
  }
  // Estimate K = floor(log10 |v|) + 1 from the binary exponent, then correct.
  const int log2v = e2 + 63 - std::countl_zero(m);
  int K = ((log2v * 78913) >> 18) + 1;  // 78913 / 2^18 ~ log10(2)
  if (K < d::FAST_K_MIN || K > 18) return d::ExpandByLibrary(std::bit_cast<double>(bits));
  for (;;) {
    const std::uint64_t digits = d::ScaledRoundEven(m, e2, K);
    if (digits < d::POW10[17]) {
      if (--K < d::FAST_K_MIN) return d::ExpandByLibrary(std::bit_cast<double>(bits));
    } else if (digits >= d::POW10[18]) {
      if (++K > 18) return d::ExpandByLibrary(std::bit_cast<double>(bits));
    } else {
      return {digits, K};
    }
  }
}

// Fast path: for magnitudes whose integer part fits the precision, the two
// decimals are the 18-digit expansion rounded half away from zero at the
// hundredths, i.e. an integer count of hundredths.
inline std::size_t RenderFixed(char* out, double v, int precision, char separator) {
  namespace d = number_text_detail;
  const double mag = v < 0 ? -v : v;
  if (precision < 3 || precision > 16 || !(mag < d::POW10_DOUBLE[precision - 2])) {
    return d::LayoutFixed(out, v, precision, separator);
  }
  std::uint64_t hundredths = 0;
  int K = 0;
  // Below 0.001 the value is at most 0.000999..., which rounds to 0.00.
  if (mag >= 1e-3 && !(mag >= 1 && d::HundredthsShortcut(mag, hundredths, K))) {
    // N = K + 2 digits, with -2 <= K <= precision - 1 here.
    const Expansion18 x = Expand18(mag);
    K = x.exponent;
    hundredths = d::RoundToHundredths(x.digits, K);
  }
  return d::LayoutFixedHundredths(out, hundredths, K, v < 0, separator);
}

// Fast path: the general rendering always keeps 15 significant digits, so
// the 18-digit expansion is rounded half away from zero at its 15th digit.
inline std::size_t RenderGeneral(char* out, double v, char separator) {
  namespace d = number_text_detail;
  const double mag = v < 0 ? -v : v;
  if (!(mag >= 1e-4 && mag < 1e15)) return d::LayoutGeneral(out, v, separator);
  std::uint64_t q;
  int K;
  if (!d::SignificantShortcut(mag, q, K)) {
    const Expansion18 x = Expand18(mag);
    q = (x.digits + 500) / 1000;
    K = x.exponent;
    if (q == d::POW10[15]) {  // carry out of the first digit
      q = d::POW10[14];
      ++K;
    }
  }
  // Positional notation for rounded magnitudes from 0.0001 up to 10^15.
  if (K < -3 || K > 15) return d::LayoutGeneral(out, v, separator);
  int n = 15;  // significant digits once trailing zeros are dropped
  for (std::uint64_t t = q; t % 10 == 0; t /= 10) --n;
  return d::LayoutGeneralPositional(out, q, n, K, v < 0, separator);
}

}  // namespace calibration
