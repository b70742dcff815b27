#pragma once
// Typed numbers: the token grammar of the console dialogue and the exact
// conversion of a valid token to a double.
//
// Grammar (matched as a whole): [+|-] digits* [. digits*] [(E|e) [+|-] digit+],
// with at least one character after a leading sign. The decimal point is
// always the full stop. A token without mantissa digits reads as zero of the
// given sign ("." "+." "E5" "-E5").
#include <string_view>

namespace calibration {

struct TypedNumber {
  enum class Status {
    Ok,        // value holds the token's value rounded to a double
    Invalid,   // the token does not match the grammar
    Overflow,  // the value lies beyond the double range
  };
  Status status;
  double value;
};

// Converts a token. The decimal value is rounded once, to nearest, to a
// double; a magnitude too small for a double becomes a denormal or zero.
// An exponent of any length is taken at its full value, and so is a mantissa
// of any length (the exponent counts from its first significant digit).
TypedNumber ParseTypedNumber(std::string_view token);

// The same token as the extended value nearest to it (the 80-bit type of the
// evaluation, as the grid's steps are held). The status is the double
// conversion's: a value beyond the double range counts as an overflow here
// too, and `value` is then the extended value (or an infinity).
struct TypedExtended {
  TypedNumber::Status status;
  long double value;
};
TypedExtended ParseTypedExtended(std::string_view token);

}  // namespace calibration
