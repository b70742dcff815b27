// Exact text of the general and fixed renderings, and a comparison with the
// slow reference renderings of render_oracle.hpp on random doubles.
#include "calibration/text/number_text.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "calibration/text/render_oracle.hpp"

namespace calibration {
namespace {

std::string General(double v, char sep = '.') {
  char out[RENDER_MAX];
  return std::string(out, RenderGeneral(out, v, sep));
}

std::string Fixed(double v, int precision, char sep = '.') {
  char out[RENDER_MAX];
  return std::string(out, RenderFixed(out, v, precision, sep));
}

double FromBits(std::uint64_t bits) { return std::bit_cast<double>(bits); }

// One rendering case: the value, the expected general text and the expected
// fixed texts at precision 10 and 9.
struct RenderCase {
  const char* hazard;
  double value;
  const char* general;
  const char* fixed10;
  const char* fixed9;
};

void CheckTable(const RenderCase* cases, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const RenderCase& c = cases[i];
    SCOPED_TRACE(std::string(c.hazard) + " " + render_oracle::LibraryExpansion18(c.value).digits);
    EXPECT_EQ(General(c.value), c.general);
    EXPECT_EQ(Fixed(c.value, 10), c.fixed10);
    EXPECT_EQ(Fixed(c.value, 9), c.fixed9);
  }
}

#define CHECK_TABLE(table) CheckTable(table, sizeof(table) / sizeof(table[0]))

// The worked examples of the renderings.
TEST(NumberText, WorkedExamples) {
  EXPECT_EQ(General(0.0), "0");
  EXPECT_EQ(General(-2.5), "-2.5");
  EXPECT_EQ(General(1.0 / 3.0), "0.333333333333333");
  EXPECT_EQ(General(0.00001), "1E-5");
  EXPECT_EQ(General(-1.8e-7), "-1.8E-7");
  EXPECT_EQ(General(1234567890123456.0), "1.23456789012346E15");
  EXPECT_EQ(General(2.706213002745125), "2.70621300274513");
  EXPECT_EQ(Fixed(1e10, 10), "1E10");
  EXPECT_EQ(Fixed(-1e10, 10), "-1E10");
  EXPECT_EQ(Fixed(1234567890.0, 9), "1.23456789E09");
  EXPECT_EQ(Fixed(0.125, 10), "0.13");
  EXPECT_EQ(Fixed(2.675, 10), "2.67");
  EXPECT_EQ(Fixed(-0.004, 10), "0.00");
  EXPECT_EQ(Fixed(6123456.789, 10), "6123456.79");
  EXPECT_EQ(Fixed(123456789.126, 10), "123456789.10");
  EXPECT_EQ(Fixed(6182315.35, 10, ','), "6182315,35");
}

// Rounding half away from zero on the 18-digit expansion: a value whose
// expansion stops exactly at the half rounds up; one whose double lies just
// below the decimal it was typed as rounds down.
TEST(NumberText, HalfAwayFromZero) {
  static const RenderCase cases[] = {
      // 0.125 and 2.5 are exact: the half rounds away from zero.
      {"exact half", 0.125, "0.125", "0.13", "0.13"},
      {"exact half negative", -0.125, "-0.125", "-0.13", "-0.13"},
      {"exact half integer", 2.5, "2.5", "2.50", "2.50"},
      // 2.675 is 2.67499999999999982236431605997495353221893310546875.
      {"below half", 2.675, "2.675", "2.67", "2.67"},
      // 0.005 is 0.005000000000000000104083408558608425664715468883514404296875.
      {"above half", 0.005, "0.005", "0.01", "0.01"},
      {"above half negative", -0.005, "-0.005", "-0.01", "-0.01"},
      // 9.995 is 9.9949999999999992184029906638897955417633056640625.
      {"below half before carry", 9.995, "9.995", "9.99", "9.99"},
      // 2.706213002745125 is 2.7062130027451250...: 15 digits round up.
      {"general half", 2.706213002745125, "2.70621300274513", "2.71", "2.71"},
      // The precision leaves fewer decimals than two: digits beyond P count.
      {"precision cuts decimals", 123456789.126, "123456789.126", "123456789.10", "123456789.00"},
      {"precision cuts the second decimal", 12345678.95, "12345678.95", "12345678.95", "12345678.90"},
  };
  CHECK_TABLE(cases);
}

// Rounding twice: first to 18 digits (to nearest), then half away from zero
// at N digits. Each double below lies just under a half at N digits, but its
// 18-digit expansion is the half itself, so it rounds up; a correctly rounded
// N-digit result would round down.
TEST(NumberText, DoubleRoundingThroughEighteenDigits) {
  static const RenderCase cases[] = {
      // 1016.00499999999999545252649113535881042480468750 -> 101600500000000000
      {"fixed, 6 digits", FromBits(0x408FC00A3D70A3D7), "1016.005", "1016.01", "1016.01"},
      // 1044467.24499999999534338712692260742187500 -> 104446724500000000
      {"fixed, 9 digits", FromBits(0x412FDFE67D70A3D7), "1044467.245", "1044467.25", "1044467.25"},
      // 1047067.99499999999534338712692260742187500 -> carry through the decimals
      {"fixed, carry", FromBits(0x412FF437FD70A3D7), "1047067.995", "1047068.00", "1047068.00"},
      // 5.0557102310506349951424454... -> 505571023105063500
      {"general, 1 integer digit", FromBits(0x4014390C1A51A90B), "5.05571023105064", "5.06", "5.06"},
      // 121.93597072883549969901651... -> 121935970728835500
      {"general, 3 integer digits", FromBits(0x405E7BE6F1C59727), "121.935970728836", "121.94", "121.94"},
      // 387433.83362561149988323450... -> 387433833625611500
      {"general, 6 integer digits", FromBits(0x4117A5A755A1F3CA), "387433.833625612", "387433.83", "387433.83"},
      // 200361575304.36849975585938 -> 200361575304368500
      {"general, 12 integer digits", FromBits(0x4247533D81C42F2B), "200361575304.369", "2.003615753E11",
       "2.00361575E11"},
  };
  CHECK_TABLE(cases);
}

// The 18-digit expansion itself rounds ties to even. These doubles have an
// exact expansion of 19 digits ending in 5.
TEST(NumberText, TiesToEvenAtEighteenDigits) {
  struct TieCase {
    double value;
    std::uint64_t digits;
    int exponent;
  };
  static const TieCase cases[] = {
      {1000000000000000.125, 100000000000000012ULL, 16},  // ..012|5 stays
      {1000000000000000.375, 100000000000000038ULL, 16},  // ..037|5 goes up
      {1000000000000000.625, 100000000000000062ULL, 16},
      {1000000000000000.875, 100000000000000088ULL, 16},
      {100000000000000.0625, 100000000000000062ULL, 15},
      {100000000000000.1875, 100000000000000188ULL, 15},
      {0x1p-26, 149011611938476562ULL, -7},      // 1.490116119384765625E-8
      {0x3p-26, 447034835815429688ULL, -7},      // 4.470348358154296875E-8
      {-0x3p-26, 447034835815429688ULL, -7},     // the magnitude is expanded
      {0x5p-26, 745058059692382812ULL, -7},      // 7.450580596923828125E-8
  };
  for (const TieCase& c : cases) {
    SCOPED_TRACE(c.value);
    const Expansion18 x = Expand18(c.value);
    EXPECT_EQ(x.digits, c.digits);
    EXPECT_EQ(x.exponent, c.exponent);
  }
  EXPECT_EQ(General(100000000000000.1875), "100000000000000");
  EXPECT_EQ(General(0x3p-26), "4.4703483581543E-8");
}

// A carry out of the first digit gives the digit 1 and raises the exponent,
// which can move the text across a layout boundary.
TEST(NumberText, Carry) {
  static const RenderCase cases[] = {
      {"fixed, units", 9.999, "9.999", "10.00", "10.00"},
      {"fixed, negative", -9.999, "-9.999", "-10.00", "-10.00"},
      {"fixed, decimals only", 0.096, "0.096", "0.10", "0.10"},
      {"fixed, no digit kept", 0.0096, "0.0096", "0.01", "0.01"},
      // 99999999.995 is 99999999.9950000047683716...: ten nines round up.
      {"fixed, to nine integer digits", 99999999.995, "99999999.995", "100000000.00", "100000000.00"},
      // Ten integer digits at P = 10: the carry makes eleven -> scientific.
      {"fixed, into scientific", 9999999999.995, "9999999999.995", "1E10", "1E10"},
      {"fixed, precision rounds integer", 9999999999.4, "9999999999.4", "9999999999.00", "1E10"},
      // 999999999999999.5 is exact: fifteen nines and a half.
      {"general, into scientific", 999999999999999.5, "1E15", "1E15", "1E15"},
      {"general, stays positional", 999999999999999.375, "999999999999999", "1E15", "1E15"},
      // Just below 0.0001, rounding to 0.0001 brings it back to positional.
      {"general, into positional", 0.00009999999999999995, "0.0001", "0.00", "0.00"},
      {"general, all nines", 0.99999999999999994, "1", "1.00", "1.00"},
  };
  CHECK_TABLE(cases);
}

TEST(NumberText, NegativeZero) {
  static const RenderCase cases[] = {
      {"negative zero", -0.0, "0", "0.00", "0.00"},
      {"positive zero", 0.0, "0", "0.00", "0.00"},
      // Rounds to no digits at two decimals: never -0.00.
      {"tiny negative", -0.004, "-0.004", "0.00", "0.00"},
      {"negative below a cent", -0.00499, "-0.00499", "0.00", "0.00"},
      {"negative denormal", -FromBits(1), "-4.94065645841247E-324", "0.00", "0.00"},
  };
  CHECK_TABLE(cases);
}

// General rendering: positional for rounded magnitudes 0.0001 <= |v| < 10^15.
TEST(NumberText, ScientificSwitch) {
  static const RenderCase cases[] = {
      {"lowest positional", 0.0001, "0.0001", "0.00", "0.00"},
      {"positional, digits after zeros", 0.000123456, "0.000123456", "0.00", "0.00"},
      {"below positional", 0.00001, "1E-5", "0.00", "0.00"},
      {"below positional, digits", 0.0000123, "1.23E-5", "0.00", "0.00"},
      {"highest positional", 999999999999999.0, "999999999999999", "1E15", "1E15"},
      {"ten to fifteen", 1e15, "1E15", "1E15", "1E15"},
      {"sixteen digits", 1234567890123456.0, "1.23456789012346E15", "1.23456789E15", "1.23456789E15"},
      {"integer padded with zeros", 120000000000000.0, "120000000000000", "1.2E14", "1.2E14"},
      {"two digit exponent", 1.5e-20, "1.5E-20", "0.00", "0.00"},
      {"three digit exponent", -2.5e300, "-2.5E300", "-2.5E300", "-2.5E300"},
  };
  CHECK_TABLE(cases);
}

// Fixed rendering: an integer part longer than P digits falls back to the
// scientific notation with an exponent of at least two digits.
TEST(NumberText, FixedFallbackToScientific) {
  static const RenderCase cases[] = {
      {"ten digits", 1234567890.0, "1234567890", "1234567890.00", "1.23456789E09"},
      {"eleven digits", 12345678901.0, "12345678901", "1.23456789E10", "1.23456789E10"},
      {"negative eleven digits", -12345678901.0, "-12345678901", "-1.23456789E10", "-1.23456789E10"},
      {"ten to ten", 1e10, "10000000000", "1E10", "1E10"},
      {"ten to nine", 1e9, "1000000000", "1000000000.00", "1E09"},
      {"nine digits", 999999999.0, "999999999", "999999999.00", "999999999.00"},
      {"P = 9 rounds the tenth digit", 1999999999.0, "1999999999", "1999999999.00", "2E09"},
      {"one hundred digits", 1e100, "1E100", "1E100", "1E100"},
  };
  CHECK_TABLE(cases);
}

TEST(NumberText, DenormalsAndExtremes) {
  static const RenderCase cases[] = {
      // 4.940656458412465441765687928682213723651e-324
      {"smallest denormal", FromBits(1), "4.94065645841247E-324", "0.00", "0.00"},
      // 2.225073858507200889024586876085859887650e-308
      {"largest denormal", FromBits(0x000FFFFFFFFFFFFFULL), "2.2250738585072E-308", "0.00", "0.00"},
      // 2.225073858507201383090232717332404064219e-308
      {"smallest normal", DBL_MIN, "2.2250738585072E-308", "0.00", "0.00"},
      // 1.797693134862315708145274237317043567981e308
      {"largest double", DBL_MAX, "1.79769313486232E308", "1.797693135E308", "1.79769313E308"},
      {"largest negative", -DBL_MAX, "-1.79769313486232E308", "-1.797693135E308", "-1.79769313E308"},
  };
  CHECK_TABLE(cases);
}

// The fixed rendering's decimals: integer part and exactly two decimals.
TEST(NumberText, FixedDecimals) {
  static const RenderCase cases[] = {
      {"integer", 42.0, "42", "42.00", "42.00"},
      {"one decimal", 0.5, "0.5", "0.50", "0.50"},
      {"below one", 0.07, "0.07", "0.07", "0.07"},
      {"northing", 6182315.35, "6182315.35", "6182315.35", "6182315.35"},
      {"easting", 413267.25, "413267.25", "413267.25", "413267.25"},
      {"nine integer digits", 123456789.0, "123456789", "123456789.00", "123456789.00"},
  };
  CHECK_TABLE(cases);
}

// The separator is a value passed in; it appears in both renderings and
// nowhere else.
TEST(NumberText, DecimalComma) {
  EXPECT_EQ(General(-2.5, ','), "-2,5");
  EXPECT_EQ(General(0.0001, ','), "0,0001");
  EXPECT_EQ(General(1234567890123456.0, ','), "1,23456789012346E15");
  EXPECT_EQ(General(1e15, ','), "1E15");
  EXPECT_EQ(General(-0.0, ','), "0");
  EXPECT_EQ(Fixed(6182315.35, 10, ','), "6182315,35");
  EXPECT_EQ(Fixed(1234567890.0, 9, ','), "1,23456789E09");
  EXPECT_EQ(Fixed(-0.004, 10, ','), "0,00");
}

// RoundDecimal at the limits of N: no digits at all (N = 0 rounds to the
// first digit's carry or to zero) and negative N.
TEST(NumberText, RoundDecimalDigitCount) {
  struct RoundCase {
    double value;
    int precision;
    int decimals;
    std::uint64_t digits;
    int count;
    int exponent;
    bool negative;
  };
  static const RoundCase cases[] = {
      {0.005, 10, 2, 1, 1, -1, false},     // K = -2, N = 0, first digit 5: carries to 0.01
      {-0.005, 10, 2, 1, 1, -1, true},
      {0.004, 10, 2, 0, 0, 0, false},      // N = 0, first digit 4: zero
      {0.0009, 10, 2, 0, 0, 0, false},     // N < 0: zero
      {-0.0009, 10, 2, 0, 0, 0, false},    // zero is never negative
      {123.456, 15, 2, 12346, 5, 3, false},
      {123.4, 15, 2, 1234, 4, 3, false},   // trailing zeros dropped
      {999.9999, 5, 2, 1, 1, 4, false},    // carry out of the first digit
      {-0.0, 15, UNLIMITED_DECIMALS, 0, 0, 0, false},
  };
  for (const RoundCase& c : cases) {
    SCOPED_TRACE(c.value);
    const DecimalDigits d = RoundDecimal(c.value, c.precision, c.decimals);
    EXPECT_EQ(d.digits, c.digits);
    EXPECT_EQ(d.count, c.count);
    EXPECT_EQ(d.exponent, c.exponent);
    EXPECT_EQ(d.negative, c.negative);
  }
}

// With N = 18 the 18-digit expansion is already the result: nothing is left
// to round. 0.1 expands to 0.100000000000000006 (exact value
// 0.1000000000000000055511151231257827...).
TEST(NumberText, RoundDecimalAtEighteenDigitsKeepsTheExpansion) {
  const DecimalDigits d = RoundDecimal(0.1, 18, UNLIMITED_DECIMALS);
  EXPECT_EQ(d.digits, 100000000000000006ULL);
  EXPECT_EQ(d.count, 18);
  EXPECT_EQ(d.exponent, 0);
}

// Expand18 on the boundaries of its fast range of exponents and of the
// decades, checked against the exact big-integer expansion.
TEST(NumberText, ExpansionAtDecadeBoundaries) {
  for (int k = -330; k <= 308; ++k) {
    const double p = std::strtod(("1e" + std::to_string(k)).c_str(), nullptr);
    double v = p;
    for (int i = 0; i < 3; ++i) v = std::nextafter(v, 0.0);
    for (int i = 0; i < 7 && v != 0; ++i, v = std::nextafter(v, HUGE_VAL)) {
      SCOPED_TRACE(v);
      const render_oracle::Digits18 want = render_oracle::ExactExpansion18(v);
      const Expansion18 got = Expand18(v);
      ASSERT_EQ(std::to_string(got.digits), want.digits);
      ASSERT_EQ(got.exponent, want.K);
    }
  }
}

// Product against the reference renderings on many values of every kind.
TEST(NumberText, MatchesReferenceOnRandomValues) {
  render_oracle::ValueSource values(20240611);
  int failures = 0;
  for (int i = 0; i < 200000 && failures < 10; ++i) {
    const double v = values.Next();
    const std::string expectGeneral = render_oracle::General(v, '.');
    const std::string expectFixed10 = render_oracle::Fixed(v, 10, '.');
    const std::string expectFixed9 = render_oracle::Fixed(v, 9, '.');
    const std::string gotGeneral = General(v);
    const std::string gotFixed10 = Fixed(v, 10);
    const std::string gotFixed9 = Fixed(v, 9);
    bool ok = gotGeneral == expectGeneral && gotFixed10 == expectFixed10 && gotFixed9 == expectFixed9;
    if (v != 0) {
      const render_oracle::Digits18 exact = render_oracle::ExactExpansion18(v);
      const Expansion18 x = Expand18(v);
      ok = ok && std::to_string(x.digits) == exact.digits && x.exponent == exact.K &&
           render_oracle::LibraryExpansion18(v) == exact;
    }
    if (!ok) {
      ++failures;
      ADD_FAILURE() << "bits 0x" << std::hex << std::bit_cast<std::uint64_t>(v) << std::dec << " general "
                    << gotGeneral << " vs " << expectGeneral << ", fixed10 " << gotFixed10 << " vs "
                    << expectFixed10 << ", fixed9 " << gotFixed9 << " vs " << expectFixed9;
    }
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace calibration
