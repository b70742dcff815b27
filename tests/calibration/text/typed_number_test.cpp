// Typed-number tokens: the grammar and the correctly rounded value, compared
// bit for bit so that the sign of zero counts.
#include "calibration/text/typed_number.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

namespace calibration {
namespace {

using Status = TypedNumber::Status;

struct TokenCase {
  std::string_view token;
  Status status;
  double value;  // compared by bits when the status is Ok
};

void CheckTokens(const TokenCase* cases, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const TokenCase& c = cases[i];
    SCOPED_TRACE("token \"" + std::string(c.token) + "\"");
    const TypedNumber got = ParseTypedNumber(c.token);
    EXPECT_EQ(got.status, c.status);
    if (c.status == Status::Ok && got.status == Status::Ok) {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(got.value), std::bit_cast<std::uint64_t>(c.value))
          << "got " << got.value << ", expected " << c.value;
    }
  }
}

#define CHECK_TOKENS(table) CheckTokens(table, sizeof(table) / sizeof(table[0]))

TEST(TypedNumber, PlainNumbers) {
  static const TokenCase cases[] = {
      {"55", Status::Ok, 55.0},
      {"-37.5", Status::Ok, -37.5},
      {"+6182315", Status::Ok, 6182315.0},
      {"0.1", Status::Ok, 0x1.999999999999ap-4},
      {"2.5e3", Status::Ok, 2500.0},
      {"25E-1", Status::Ok, 2.5},
      {"1e+2", Status::Ok, 100.0},
      {"007", Status::Ok, 7.0},
  };
  CHECK_TOKENS(cases);
}

// Digits may be missing on either side of the point, and the mantissa may be
// missing before the exponent.
TEST(TypedNumber, MissingDigits) {
  static const TokenCase cases[] = {
      {".", Status::Ok, 0.0},
      {"5.", Status::Ok, 5.0},
      {".5", Status::Ok, 0.5},
      {"E5", Status::Ok, 0.0},
      {"e-5", Status::Ok, 0.0},
      {"+.", Status::Ok, 0.0},
      {"+.e7", Status::Ok, 0.0},
      {"-.5", Status::Ok, -0.5},
  };
  CHECK_TOKENS(cases);
}

TEST(TypedNumber, NegativeZero) {
  static const TokenCase cases[] = {
      {"-0", Status::Ok, -0.0},
      {"-E5", Status::Ok, -0.0},
      {"-.", Status::Ok, -0.0},
      {"-0.000", Status::Ok, -0.0},
      {"-0E5000", Status::Ok, -0.0},
      {"-1E-400", Status::Ok, -0.0},
      {"+0", Status::Ok, 0.0},
      {"0E5000", Status::Ok, 0.0},
  };
  CHECK_TOKENS(cases);
}

// Beyond the double range the value overflows; below it the value quietly
// becomes a denormal or zero.
TEST(TypedNumber, RangeLimits) {
  static const TokenCase cases[] = {
      {"1E400", Status::Overflow, 0.0},
      {"-1E400", Status::Overflow, 0.0},
      {"1E5000", Status::Overflow, 0.0},
      {"1E309", Status::Overflow, 0.0},
      // The half-way point above the largest double is
      // 1.797693134862315807937...E308: below it rounds down, above it overflows.
      {"1.7976931348623158e308", Status::Ok, 0x1.fffffffffffffp+1023},
      {"1.7976931348623159e308", Status::Overflow, 0.0},
      {"0.0000000001E318", Status::Ok, 0x1.1ccf385ebc8a0p+1023},  // 1E308
      {"1E-400", Status::Ok, 0.0},
      {"1e-310", Status::Ok, 0x0.012688b70e62bp-1022},
      {"4.9406564584124654e-324", Status::Ok, 0x0.0000000000001p-1022},
      // The half-way point below the smallest denormal is 2^-1075 =
      // 2.47032822920623272088...E-324: below it rounds to zero.
      {"2.4703282292062327e-324", Status::Ok, 0.0},
      {"2.4703282292062328e-324", Status::Ok, 0x0.0000000000001p-1022},
      {"2.2250738585072011e-308", Status::Ok, 0x0.fffffffffffffp-1022},
  };
  CHECK_TOKENS(cases);
}

// Exponents of ten or more digits are read at their full value.
TEST(TypedNumber, LongExponents) {
  static const TokenCase cases[] = {
      {"1E0000000000005", Status::Ok, 1e5},
      {"1E-0000000000005", Status::Ok, 1e-5},
      {"1E99999999999", Status::Overflow, 0.0},
      {"1E-99999999999", Status::Ok, 0.0},
      {"0E99999999999", Status::Ok, 0.0},
      {"-0E99999999999", Status::Ok, -0.0},
      {"1E99999", Status::Overflow, 0.0},
      {"1E100000", Status::Overflow, 0.0},
      {"1E18446744073709551621", Status::Overflow, 0.0},  // 2^64 + 5 does not wrap
      {"1E-18446744073709551621", Status::Ok, 0.0},
      {"1E9999999999999999999", Status::Overflow, 0.0},  // 19 and more nines do not wrap either
      {"-1E9644444444444444444444", Status::Overflow, 0.0},
      {"1E-9644444444444444444444", Status::Ok, 0.0},
      // A mantissa far below one needs the full exponent to come back.
      {"0.0000000000000000000000000000000000001E0000000000000000000039", Status::Ok, 100.0},
  };
  CHECK_TOKENS(cases);
}

// The decimal value is rounded once, to nearest with ties to even, however
// many digits the token has.
TEST(TypedNumber, CorrectRounding) {
  static const TokenCase cases[] = {
      // 2^53 + 1 lies half-way between 2^53 and 2^53 + 2: ties to even.
      {"9007199254740993", Status::Ok, 0x1p53},
      {"9007199254740993.00000000000000000000000000001", Status::Ok, 0x1.0000000000001p53},
      {"9007199254740992.99999999999999999999999999999", Status::Ok, 0x1p53},
      {"9007199254740995", Status::Ok, 0x1.0000000000002p53},  // tie, odd below: up
      // 1 + 2^-53 exactly, and either side of it.
      {"1.00000000000000011102230246251565404236316680908203125", Status::Ok, 1.0},
      {"1.000000000000000111022302462515654042363166809082031250001", Status::Ok, 0x1.0000000000001p+0},
      {"1.0000000000000001110223024625156540423631668090820312499", Status::Ok, 1.0},
      {"1e23", Status::Ok, 0x1.52d02c7e14af6p+76},
      {"123456789012345678901234567890", Status::Ok, 0x1.8ee90ff6c373ep+96},
      {"00000000000000000000000000000000000000000000000000000000000001.5", Status::Ok, 1.5},  // 64 bytes
  };
  CHECK_TOKENS(cases);
}

TEST(TypedNumber, Invalid) {
  static const TokenCase cases[] = {
      {"55,75", Status::Invalid, 0.0},
      {"1e", Status::Invalid, 0.0},
      {"1E+", Status::Invalid, 0.0},
      {"1e-", Status::Invalid, 0.0},
      {"e", Status::Invalid, 0.0},
      {"+", Status::Invalid, 0.0},
      {"-", Status::Invalid, 0.0},
      {"+e", Status::Invalid, 0.0},
      {"1.2.3", Status::Invalid, 0.0},
      {"..", Status::Invalid, 0.0},
      {"1e5.5", Status::Invalid, 0.0},
      {"1e5e5", Status::Invalid, 0.0},
      {"--1", Status::Invalid, 0.0},
      {"+-1", Status::Invalid, 0.0},
      {"1E+-5", Status::Invalid, 0.0},
      {"1-", Status::Invalid, 0.0},
      {"0x10", Status::Invalid, 0.0},
      {"1d5", Status::Invalid, 0.0},
      {"inf", Status::Invalid, 0.0},
      {"nan", Status::Invalid, 0.0},
      {"5\x7f", Status::Invalid, 0.0},
      {"\x80", Status::Invalid, 0.0},
      {"5\xff", Status::Invalid, 0.0},
      {"\xc2\xbd", Status::Invalid, 0.0},  // a non-ASCII "1/2"
      {"1 2", Status::Invalid, 0.0},       // blanks end a token; never part of one
      {"1\t", Status::Invalid, 0.0},
      {"", Status::Invalid, 0.0},
      {std::string_view("1\0", 2), Status::Invalid, 0.0},
  };
  CHECK_TOKENS(cases);
}

// ParseTypedNumber takes any string_view: a token longer than the console's
// 64 bytes still converts exactly.
TEST(TypedNumber, TokenLongerThanTheConsoleLimit) {
  const std::string token = std::string(120, '0') + "1.25";
  const TypedNumber got = ParseTypedNumber(token);
  EXPECT_EQ(got.status, Status::Ok);
  EXPECT_EQ(got.value, 1.25);
}

// A mantissa of any length: the exponent counts from its first significant
// digit, so a long run of digits does not shift the value (a value on the
// command line has no 64-byte cut).
TEST(TypedNumber, MantissaOfAnyLength) {
  const std::string zeros(99'999, '0');
  const std::string tie = "1.00000000000000011102230246251565404236316680908203125";  // 1 + 2^-53
  const struct {
    std::string token;
    Status status;
    double value;
  } cases[] = {
      {"1" + zeros + "E-100010", Status::Ok, 1e-11},
      {"1" + zeros + "E-99999", Status::Ok, 1.0},
      {"-0." + zeros + "25E100000", Status::Ok, -2.5},
      {"1" + zeros + "E-99690", Status::Overflow, 0.0},  // 10^309
      {"1" + zeros + "E-100400", Status::Ok, 0.0},       // 10^-401
      {"0." + zeros + "3E99676", Status::Ok, 0x0.0000000000001p-1022},  // 3 x 10^-324: the least denormal
      {tie + zeros, Status::Ok, 1.0},                                  // the tie itself: to even
      {tie + zeros + "1", Status::Ok, 0x1.0000000000001p+0},           // just above it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token.substr(0, 40) + "... (" + std::to_string(c.token.size()) + " bytes)");
    const TypedNumber got = ParseTypedNumber(c.token);
    EXPECT_EQ(got.status, c.status);
    if (c.status == Status::Ok) {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(got.value), std::bit_cast<std::uint64_t>(c.value))
          << "got " << got.value << ", expected " << c.value;
    }
  }
}

// The extended conversion (the grid's steps): the extended value nearest to
// the decimal, with the double conversion's status.
TEST(TypedNumber, ExtendedNearest) {
  EXPECT_EQ(ParseTypedExtended("0.01").value, 0.01L);
  EXPECT_EQ(ParseTypedExtended("-1E-8").value, -1e-8L);
  EXPECT_NE(ParseTypedExtended("0.01").value, static_cast<long double>(0.01));
  EXPECT_EQ(ParseTypedExtended("1E400").status, TypedNumber::Status::Overflow);
  // Below every double, yet an extended value; the status is the double's.
  EXPECT_EQ(ParseTypedExtended("1E-400").value, 1e-400L);
  EXPECT_EQ(ParseTypedExtended("1E-400").status, TypedNumber::Status::Ok);
  EXPECT_EQ(ParseTypedExtended("1E-5000").value, 0.0L);
  EXPECT_EQ(ParseTypedExtended("1,5").status, TypedNumber::Status::Invalid);
  EXPECT_TRUE(std::signbit(ParseTypedExtended("-0").value));
}

}  // namespace
}  // namespace calibration
