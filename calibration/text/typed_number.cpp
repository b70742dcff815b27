#include "calibration/text/typed_number.hpp"

#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace calibration {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Beyond this decimal exponent every mantissa of at most 64 digits is far
// outside the double range in either direction, so larger exponents are
// clamped to it without changing the result.
constexpr long EXPONENT_CLAMP = 99999;

}  // namespace

TypedNumber ParseTypedNumber(std::string_view t) {
  const TypedNumber invalid{TypedNumber::Status::Invalid, 0.0};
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
  long exponent = 0;
  if (i < n && (t[i] == 'E' || t[i] == 'e')) {
    ++i;
    bool expNegative = false;
    if (i < n && (t[i] == '+' || t[i] == '-')) {
      expNegative = t[i] == '-';
      ++i;
    }
    if (i == n || !IsDigit(t[i])) return invalid;  // exponent letter without a digit
    for (; i < n && IsDigit(t[i]); ++i) {
      if (exponent < EXPONENT_CLAMP) exponent = exponent * 10 + (t[i] - '0');
    }
    if (exponent > EXPONENT_CLAMP) exponent = EXPONENT_CLAMP;
    if (expNegative) exponent = -exponent;
  }
  if (i != n) return invalid;
  if (n == 0) return invalid;

  if (intDigits.empty() && fracDigits.empty()) {
    return {TypedNumber::Status::Ok, negative ? -0.0 : 0.0};
  }

  // Normalised text for the correctly rounded conversion: [-]int.fracE[-]exp.
  std::string text;
  text.reserve(t.size() + 16);
  if (negative) text += '-';
  if (intDigits.empty()) text += '0';
  text += intDigits;
  text += '.';
  text += fracDigits;
  text += 'e';
  text += std::to_string(exponent);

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

}  // namespace calibration
