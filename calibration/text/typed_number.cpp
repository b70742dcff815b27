#include "calibration/text/typed_number.hpp"

#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

namespace calibration {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Typed exponents are gathered with saturation at this magnitude (the last
// step before it stays below 10^18, well inside 64 bits). The value is
// 0.d1 d2 ... x 10^P with d1 the first non-zero mantissa digit and
// P = exponent + (integer digits) - (leading zero digits). A token held in
// memory has fewer than 2^48 < 10^15 digits, so a saturated exponent still
// puts |P| beyond 10^17 - 10^15, and the value beyond the double range in
// either direction, just as the full exponent would.
constexpr long long EXPONENT_LIMIT = 100'000'000'000'000'000;

// With P above this the value is at least 10^310, beyond the largest double
// (1.8 x 10^308): it overflows.
constexpr long long OVERFLOW_POSITION = 310;

// With P below this the value is below 10^-330, less than half the least
// denormal (2^-1075 = 2.47 x 10^-324): it rounds to zero.
constexpr long long UNDERFLOW_POSITION = -330;

// The same for the extended type: below 10^-4960, less than half its least
// denormal (2^-16446 = 1.8 x 10^-4951).
constexpr long long EXTENDED_UNDERFLOW_POSITION = -4960;

// A token checked against the grammar: its status, and for a value in range
// the normalised text of the correctly rounded conversion, or the signed
// zero or infinity it reads as.
struct Normalised {
  TypedNumber::Status status;
  std::string text;  // empty: `value` is the token's value
  double value;
};

Normalised Normalise(std::string_view t, long long underflowPosition) {
  const Normalised invalid{TypedNumber::Status::Invalid, {}, 0.0};
  std::size_t i = 0;
  const std::size_t n = t.size();
  bool negative = false;
  if (i < n && (t[i] == '+' || t[i] == '-')) {
    negative = t[i] == '-';
    ++i;
    if (i == n) return invalid;  // a lone sign
  }
  const std::size_t intBegin = i;
  while (i < n && IsDigit(t[i])) ++i;
  const std::string_view intDigits = t.substr(intBegin, i - intBegin);
  std::string_view fracDigits;
  if (i < n && t[i] == '.') {
    const std::size_t fracBegin = ++i;
    while (i < n && IsDigit(t[i])) ++i;
    fracDigits = t.substr(fracBegin, i - fracBegin);
  }
  long long exponent = 0;
  if (i < n && (t[i] == 'E' || t[i] == 'e')) {
    ++i;
    bool expNegative = false;
    if (i < n && (t[i] == '+' || t[i] == '-')) {
      expNegative = t[i] == '-';
      ++i;
    }
    if (i == n || !IsDigit(t[i])) return invalid;  // exponent letter without a digit
    for (; i < n && IsDigit(t[i]); ++i) {
      if (exponent < EXPONENT_LIMIT) exponent = exponent * 10 + (t[i] - '0');
    }
    if (exponent > EXPONENT_LIMIT) exponent = EXPONENT_LIMIT;
    if (expNegative) exponent = -exponent;
  }
  if (i != n) return invalid;
  if (n == 0) return invalid;

  // The significant digits: the mantissa's digits from the first non-zero
  // one on, trailing zeros dropped (they do not change the value).
  std::string digits;
  digits.reserve(intDigits.size() + fracDigits.size());
  digits += intDigits;
  digits += fracDigits;
  const std::size_t lead = digits.find_first_not_of('0');
  if (lead == std::string::npos) return {TypedNumber::Status::Ok, {}, negative ? -0.0 : 0.0};
  digits.erase(digits.find_last_not_of('0') + 1);
  const long long position =
      exponent + static_cast<long long>(intDigits.size()) - static_cast<long long>(lead);
  if (position > OVERFLOW_POSITION) {
    return {TypedNumber::Status::Overflow, {}, negative ? -HUGE_VAL : HUGE_VAL};
  }
  if (position < underflowPosition) return {TypedNumber::Status::Ok, {}, negative ? -0.0 : 0.0};

  // Normalised text for the correctly rounded conversion: [-]0.digitsE[-]P,
  // with P between the two limits above.
  std::string text;
  text.reserve(digits.size() - lead + 16);
  if (negative) text += '-';
  text += "0.";
  text.append(digits, lead);
  text += 'e';
  text += std::to_string(position);
  return {TypedNumber::Status::Ok, std::move(text), 0.0};
}

}  // namespace

TypedNumber ParseTypedNumber(std::string_view t) {
  const Normalised n = Normalise(t, UNDERFLOW_POSITION);
  if (n.text.empty()) return {n.status, n.value};
  const std::string& text = n.text;

  // The conversion may raise overflow or underflow internally; keep those
  // from trapping and judge the result instead. The program never changes
  // the C locale, so strtod reads the full stop.
  std::fenv_t saved;
  std::feholdexcept(&saved);
  const double value = std::strtod(text.c_str(), nullptr);
  std::fesetenv(&saved);
  if (std::isinf(value)) return {TypedNumber::Status::Overflow, value};
  return {TypedNumber::Status::Ok, value};
}

TypedExtended ParseTypedExtended(std::string_view t) {
  const Normalised n = Normalise(t, EXTENDED_UNDERFLOW_POSITION);
  if (n.text.empty()) return {n.status, n.value};
  // As above, with traps held: strtold rounds once to the extended type.
  std::fenv_t saved;
  std::feholdexcept(&saved);
  const long double value = std::strtold(n.text.c_str(), nullptr);
  const double narrow = std::strtod(n.text.c_str(), nullptr);
  std::fesetenv(&saved);
  if (std::isinf(narrow)) return {TypedNumber::Status::Overflow, value};
  return {TypedNumber::Status::Ok, value};
}

}  // namespace calibration
