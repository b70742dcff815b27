#pragma once
// Slow reference renderings of doubles, written for clarity rather than
// speed, used to check the product's number text on many values.
//
// Two independent decimal expansions of a double:
//  - LibraryExpansion18: the 18 significant digits printed by
//    std::to_chars(scientific, 17), which rounds the exact value to nearest,
//    ties to even;
//  - ExactExpansion18: the exact decimal value of m * 2^e computed with a
//    small base-10^9 big integer, then rounded to 18 digits, ties to even.
// On top of the 18 digits the rounding for N digits (half away from zero) and
// the layout of the general and fixed renderings are done on a digit string.
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace render_oracle {

// |v| ~= 0.digits x 10^K with exactly 18 digits in `digits`.
struct Digits18 {
  std::string digits;
  int K;
  bool operator==(const Digits18&) const = default;
};

inline Digits18 LibraryExpansion18(double v) {
  char text[64];
  const auto r = std::to_chars(text, text + sizeof text, std::fabs(v), std::chars_format::scientific, 17);
  const std::string s(text, r.ptr);  // d.ddddddddddddddddde[+-]x
  const std::size_t e = s.find('e');
  std::string digits = s.substr(0, 1) + s.substr(2, e - 2);
  return {digits, std::atoi(s.c_str() + e + 1) + 1};
}

// ---------------------------------------------------------------------------
// Exact expansion. A non-negative big integer in base 10^9, least
// significant limb first.
class BigDecimal {
 public:
  static constexpr std::uint64_t BASE = 1000000000;

  explicit BigDecimal(std::uint64_t v) {
    do {
      limbs_.push_back(static_cast<std::uint32_t>(v % BASE));
      v /= BASE;
    } while (v != 0);
  }

  // this *= f, f < 10^9.
  void MulSmall(std::uint64_t f) {
    std::uint64_t carry = 0;
    for (auto& limb : limbs_) {
      const std::uint64_t cur = limb * f + carry;
      limb = static_cast<std::uint32_t>(cur % BASE);
      carry = cur / BASE;
    }
    while (carry != 0) {
      limbs_.push_back(static_cast<std::uint32_t>(carry % BASE));
      carry /= BASE;
    }
  }

  // Returns this * m for any 64-bit m below 10^18, as (hi * 10^9 + lo).
  BigDecimal Times(std::uint64_t m) const {
    BigDecimal lo = *this;
    lo.MulSmall(m % BASE);
    BigDecimal hi = *this;
    hi.MulSmall(m / BASE);
    hi.limbs_.insert(hi.limbs_.begin(), 0u);  // * 10^9
    lo.Add(hi);
    return lo;
  }

  void Add(const BigDecimal& other) {
    if (limbs_.size() < other.limbs_.size()) limbs_.resize(other.limbs_.size(), 0u);
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < limbs_.size(); ++i) {
      const std::uint64_t cur = limbs_[i] + carry + (i < other.limbs_.size() ? other.limbs_[i] : 0u);
      limbs_[i] = static_cast<std::uint32_t>(cur % BASE);
      carry = cur / BASE;
    }
    if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
    Trim();
  }

  // The leading decimal digits (at least `want` of them when the number has
  // that many), the total digit count, and whether any digit after the
  // returned ones is non-zero.
  void Leading(std::size_t want, std::string* head, std::size_t* totalDigits, bool* stickyNonZero) const {
    std::string text = std::to_string(limbs_.back());
    const std::size_t topDigits = text.size();
    std::size_t i = limbs_.size() - 1;
    while (text.size() < want && i > 0) {
      --i;
      char limb[16];
      std::snprintf(limb, sizeof limb, "%09u", static_cast<unsigned>(limbs_[i]));
      text += limb;
    }
    bool sticky = false;
    for (std::size_t j = 0; j < i; ++j) sticky = sticky || limbs_[j] != 0;
    *head = text;
    *totalDigits = topDigits + 9 * (limbs_.size() - 1);
    *stickyNonZero = sticky;
  }

 private:
  void Trim() {
    while (limbs_.size() > 1 && limbs_.back() == 0) limbs_.pop_back();
  }
  std::vector<std::uint32_t> limbs_;
};

// 5^k or 2^k, computed once and kept.
inline const BigDecimal& PowerOf(std::uint64_t base, int k) {
  static std::vector<BigDecimal> fives{BigDecimal(1)};
  static std::vector<BigDecimal> twos{BigDecimal(1)};
  std::vector<BigDecimal>& table = base == 5 ? fives : twos;
  while (static_cast<int>(table.size()) <= k) {
    BigDecimal next = table.back();
    next.MulSmall(base);
    table.push_back(next);
  }
  return table[static_cast<std::size_t>(k)];
}

// Exact value of |v| (finite, non-zero) rounded to 18 digits, ties to even.
inline Digits18 ExactExpansion18(double v) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(v) & 0x7FFFFFFFFFFFFFFFULL;
  const int biased = static_cast<int>(bits >> 52);
  std::uint64_t m = bits & 0xFFFFFFFFFFFFFULL;
  int e = -1074;
  if (biased != 0) {
    m |= 1ULL << 52;
    e = biased - 1075;
  }
  // |v| = m * 2^e. For e < 0 that is m * 5^-e / 10^-e.
  const BigDecimal n = e >= 0 ? PowerOf(2, e).Times(m) : PowerOf(5, -e).Times(m);
  std::string head;
  std::size_t total = 0;
  bool sticky = false;
  n.Leading(19, &head, &total, &sticky);
  int K = static_cast<int>(total) + (e < 0 ? e : 0);
  while (head.size() < 19) head += '0';
  for (std::size_t i = 19; i < head.size(); ++i) sticky = sticky || head[i] != '0';
  std::string digits = head.substr(0, 18);
  const char next = head[18];
  const bool odd = (digits[17] - '0') % 2 == 1;
  const bool up = next > '5' || (next == '5' && (sticky || odd));
  if (up) {
    int i = 17;
    while (i >= 0 && digits[static_cast<std::size_t>(i)] == '9') digits[static_cast<std::size_t>(i--)] = '0';
    if (i < 0) {
      digits = "1" + std::string(17, '0');
      ++K;
    } else {
      ++digits[static_cast<std::size_t>(i)];
    }
  }
  return {digits, K};
}

// ---------------------------------------------------------------------------
// Rounding and layout on digit strings.

// value = 0.digits x 10^K; empty digits for zero.
struct Rounded {
  std::string digits;
  int K;
  bool negative;
};

// N = min(K + D, P, 18) digits, half away from zero, looking only at the 18
// digits; a carry out of the first digit gives "1" and K + 1.
inline Rounded RoundDigits(double v, int P, int D) {
  if (v == 0) return {"", 0, false};
  const Digits18 x = LibraryExpansion18(v);
  long long N = static_cast<long long>(x.K) + D;
  if (N < 0) return {"", 0, false};
  if (N > P) N = P;
  if (N > 18) N = 18;
  std::string kept = x.digits.substr(0, static_cast<std::size_t>(N));
  int K = x.K;
  if (x.digits[static_cast<std::size_t>(N)] >= '5') {
    int i = static_cast<int>(kept.size()) - 1;
    while (i >= 0 && kept[static_cast<std::size_t>(i)] == '9') kept[static_cast<std::size_t>(i--)] = '0';
    if (i < 0) {
      kept = "1";
      ++K;
    } else {
      ++kept[static_cast<std::size_t>(i)];
    }
  }
  while (!kept.empty() && kept.back() == '0') kept.pop_back();
  if (kept.empty()) return {"", 0, false};
  return {kept, K, std::signbit(v)};
}

// d[.ddd]E[-]x with at least `minExpDigits` exponent digits.
inline std::string Scientific(const Rounded& r, char sep, int minExpDigits) {
  std::string s = r.negative ? "-" : "";
  s += r.digits[0];
  if (r.digits.size() > 1) s += sep + r.digits.substr(1);
  s += 'E';
  const int e = r.K - 1;
  if (e < 0) s += '-';
  std::string ed = std::to_string(std::abs(e));
  while (static_cast<int>(ed.size()) < minExpDigits) ed = "0" + ed;
  return s + ed;
}

inline std::string General(double v, char sep) {
  constexpr int P = 15;
  const Rounded r = RoundDigits(v, P, 1 << 20);
  if (r.digits.empty()) return "0";
  if (r.K < -3 || r.K > P) return Scientific(r, sep, 1);
  std::string s = r.negative ? "-" : "";
  const int n = static_cast<int>(r.digits.size());
  if (r.K > 0) {
    std::string padded = r.digits;
    while (static_cast<int>(padded.size()) < r.K) padded += '0';
    s += padded.substr(0, static_cast<std::size_t>(r.K));
    if (n > r.K) s += sep + r.digits.substr(static_cast<std::size_t>(r.K));
  } else {
    s += '0';
    s += sep;
    s += std::string(static_cast<std::size_t>(-r.K), '0') + r.digits;
  }
  return s;
}

inline std::string Fixed(double v, int P, char sep) {
  const Rounded r = RoundDigits(v, P, 2);
  if (r.digits.empty()) return std::string("0") + sep + "00";
  if (r.K > P) return Scientific(r, sep, 2);
  std::string s = r.negative ? "-" : "";
  std::string decimals;
  if (r.K <= 0) {
    s += '0';
    decimals = std::string(static_cast<std::size_t>(std::min(-r.K, 2)), '0') + r.digits;
  } else {
    std::string padded = r.digits;
    while (static_cast<int>(padded.size()) < r.K) padded += '0';
    s += padded.substr(0, static_cast<std::size_t>(r.K));
    decimals = padded.substr(static_cast<std::size_t>(r.K));
  }
  decimals += "00";
  return s + sep + decimals.substr(0, 2);
}

// ---------------------------------------------------------------------------
// Values to compare on: every magnitude, with extra weight where rounding is
// delicate.
class ValueSource {
 public:
  explicit ValueSource(std::uint64_t stream) : rng_(stream) {}

  double Next() {
    const double sign = (rng_() & 1) ? -1.0 : 1.0;
    switch (rng_() % 8) {
      case 0:
        return AnyBitPattern();
      case 1:  // the working ranges of coordinates and distances
        return sign * std::pow(10.0, Uniform(-4.0, 8.0));
      case 2:
        return sign * NearPowerOfTen();
      case 3:
        return sign * NearDecimalHalf();
      case 4:
        return sign * ExactTieAtNineteenthDigit();
      case 5:  // denormals
        return sign * std::bit_cast<double>(rng_() & 0xFFFFFFFFFFFFFULL);
      case 6:  // half cents, the hazard of the fixed rendering
        return sign * ((static_cast<double>(rng_() % 100000000000ULL) + 0.5) / 100.0);
      default:  // runs of nines that carry
        return sign * RunOfNines();
    }
  }

 private:
  double Uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }

  double AnyBitPattern() {
    for (;;) {
      const std::uint64_t bits = rng_();
      if (((bits >> 52) & 0x7FF) != 0x7FF) return std::bit_cast<double>(bits);
    }
  }

  static double Parse(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

  double Step(double v) {
    const int steps = static_cast<int>(rng_() % 7) - 3;
    for (int i = 0; i < steps; ++i) v = std::nextafter(v, HUGE_VAL);
    for (int i = 0; i > steps; --i) v = std::nextafter(v, 0.0);
    return v;
  }

  double NearPowerOfTen() {
    const int k = static_cast<int>(rng_() % 630) - 323;
    return Step(Parse("1e" + std::to_string(k)));
  }

  // A decimal with 1..17 digits followed by a 5, at any exponent near the
  // ranges that both renderings keep positional, and its neighbours.
  double NearDecimalHalf() {
    const int digits = 1 + static_cast<int>(rng_() % 17);
    std::string text;
    for (int i = 0; i < digits; ++i) text += static_cast<char>('0' + (i == 0 ? 1 + rng_() % 9 : rng_() % 10));
    text += "5e" + std::to_string(static_cast<int>(rng_() % 40) - 22);
    return Step(Parse(text));
  }

  // m * 2^-t with m odd and m * 5^t of exactly 19 digits: the exact decimal
  // expansion ends in a 5 at the 19th digit.
  double ExactTieAtNineteenthDigit() {
    const int t = 3 + static_cast<int>(rng_() % 24);
    const long double p5 = std::pow(5.0L, t);
    const long double lo = std::ceil(1e18L / p5);
    long double hi = std::floor((1e19L - 1) / p5);
    if (hi > 9007199254740991.0L) hi = 9007199254740991.0L;
    if (lo > hi) return 1.0;
    const std::uint64_t span = static_cast<std::uint64_t>(hi - lo) + 1;
    const std::uint64_t m = (static_cast<std::uint64_t>(lo) + rng_() % span) | 1;
    return std::ldexp(static_cast<double>(m), -t);
  }

  double RunOfNines() {
    const int nines = 1 + static_cast<int>(rng_() % 18);
    std::string text(static_cast<std::size_t>(nines), '9');
    text += static_cast<char>('0' + rng_() % 10);
    text += "e" + std::to_string(static_cast<int>(rng_() % 30) - 20);
    return Step(Parse(text));
  }

  std::mt19937_64 rng_;
};

}  // namespace render_oracle
