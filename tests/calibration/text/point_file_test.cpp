// Point files: malformed lines with the exact message (one table), values
// beyond the double range, files without points, and well-formed files in
// both forms, with and without names, comments, CR LF, every separator and a
// check point; the checks of the values (one table of faults, one of
// warnings, and the lines at their limits that pass without either).
// Values are compared by bits, so the sign of zero counts.
#include "calibration/text/point_file.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "calibration/text/typed_number.hpp"

namespace calibration {
namespace {

using Kind = PointFileError::Kind;

// Feeds point texts to ParsePointFile, or line by line to PointFileParser, and compares the
// points, warnings, skipped lines and faults that come back. Tables of cases drive the faults and
// the warnings; the tests of well-formed text go through ExpectPoints, which compares whole
// records. Each text is built in memory, except for the example file read from disk. The ten
// values here are latitude and longitude in degrees, minutes and seconds, axial meridian, height,
// control X and control Y; EXAMPLE_TEN holds the same values as doubles, so the two must change
// together.
constexpr std::string_view EXAMPLE_VALUES = "55 45 20 37 37 0 39 150 6182315 413267";

// Equality of doubles takes -0.0 and 0.0 for the same value; their bits differ, so comparing these
// shows whether the parser kept the sign of a field such as "-0".
std::uint64_t Bits(double v) { return std::bit_cast<std::uint64_t>(v); }

// One faulty file and the single fault it must give. The hazard is the label shown when the case
// fails.
struct FaultCase {
  const char* hazard;
  PointFileKind kind;
  std::string text;  // the whole file
  Kind faultKind;
  // Counted from 1, with comment lines and blank lines included. It is 0 where the fault belongs
  // to the file as a whole and to no line, as with "no points" or a file of check points alone.
  std::size_t line;
  // Compared as a whole, so a change of wording in the parser, hints in parentheses included,
  // needs the same change here.
  std::string message;
};

// One byte over the limit, so the length is the fault although the text is all digits. With the
// limit of 4096 that the messages name, this is 4097 bytes, of which a message quotes the first 40
// and then "...".
const std::string LONG_FIELD = "1" + std::string(FIELD_MAX, '0');  // FIELD_MAX + 1 bytes

// Field numbers in the messages count the fields of the line, a name included: the height is field
// 8 on an unnamed line of ten values and field 9 after a name. Where a line has two faults, the
// case fixes which one is told: text that is no number comes before a value beyond the double
// range, and both come before a value outside its limits. In "2\x01" "0 37" the literal is split
// because a hex escape takes in each hex digit that follows; unsplit, it would read as \x010.
std::vector<FaultCase> FaultCases() {
  // The kind decides which counts of values are accepted: 10 or 6 for Control, also 8 or 4 for
  // Transform, and one more than 10 or 6 where a standard deviation follows. The same nine values
  // therefore give a different message for each kind.
  const PointFileKind C = PointFileKind::Control, T = PointFileKind::Transform;
  return {
      {"WrongCount", C, "55 45 20 37 37 0 39 1\n", Kind::Malformed, 1,
       "expected 10 or 6 values (11 or 7 with a standard deviation), found 8"},
      {"WrongCountNamed", C, "P1 55 45 20 37 37 0 39 150 6182315\n", Kind::Malformed, 1,
       "expected 10 or 6 values (11 or 7 with a standard deviation) after the name, found 9"},
      {"WrongCountTransform", T, "55 45 20 37 37 0 39 150 6182315\n", Kind::Malformed, 1,
       "expected 8 or 4 values (10 or 6 with control X, Y; 11 or 7 with a standard deviation), found 9"},
      {"MistypedFirstValueReadAsName", C, "55x 45 20 37 37 0 39 150 6182315 413267\n", Kind::Malformed, 1,
       "expected 10 or 6 values (11 or 7 with a standard deviation) after the name, found 9 (the first field, 55x, "
       "is not a number, so it is read as "
       "a name)"},
      {"DecimalComma", C, "55,755 37,617 39 150 6182315 413267\n", Kind::Malformed, 1,
       "expected 10 or 6 values (11 or 7 with a standard deviation), found 8 (the decimal point is the full stop; "
       "a comma separates fields)"},
      {"NotANumber", C, "P1 55 45 20 37 37 0 39x 150 6182315 413267\n", Kind::Malformed, 1,
       "field 8 (axial meridian): not a number: 39x"},
      {"NotANumberUnnamed", C, "55 45 20 37 37 0 39 150 6182315 4132e7x\n", Kind::Malformed, 1,
       "field 10 (control Y): not a number: 4132e7x"},
      {"NotANumberDecimalForm", C, "55.75 37.6e 39 150 6182315 413267\n", Kind::Malformed, 1,
       "field 2 (longitude, decimal degrees): not a number: 37.6e"},
      {"LoneSign", C, "P1 55 45 20 37 37 0 39 + 6182315 413267\n", Kind::Malformed, 1,
       "field 9 (height): not a number: +"},
      {"NonAsciiDigit", C, "P1 55 45 20 37 37 0 39 150 6182315 41326\xd9\xa7\n", Kind::Malformed, 1,
       "field 11 (control Y): not a number: 41326\xd9\xa7"},
      {"ControlByteEscaped", C, "55 45 2\x01" "0 37 37 0 39 150 6182315 413267\n", Kind::Malformed, 1,
       "field 3 (latitude seconds): not a number: 2\\x010"},
      {"CarriageReturnInsideALine", C, "55 45 20 37 37 0 39 150\r 6182315 413267\n", Kind::Malformed, 1,
       "field 8 (height): not a number: 150\\x0D"},
      {"MalformedUtf8Escaped", C, "55 45 20 37 37 0 39 150 6182315 4132\xff\xc3\n", Kind::Malformed, 1,
       "field 10 (control Y): not a number: 4132\\xFF\\xC3"},
      {"BackslashEscaped", C, "55 45 20 37 37 0 39 150 6182315 41\\3267\n", Kind::Malformed, 1,
       "field 10 (control Y): not a number: 41\\\\3267"},
      {"NameWithControlByte", C, "P\x7f 55 45 20 37 37 0 39 150 6182315 413267\n", Kind::Malformed, 1,
       "field 1 (name): contains a control character: P\\x7F"},
      {"NameWithC1Control", C, "P\xc2\x85 55 45 20 37 37 0 39 150 6182315 413267\n", Kind::Malformed, 1,
       "field 1 (name): contains a control character: P\\xC2\\x85"},
      {"NameNotUtf8", C, "P\xe9t 55 45 20 37 37 0 39 150 6182315 413267\n", Kind::Malformed, 1,
       "field 1 (name): not well-formed UTF-8: P\\xE9t"},
      {"NameOverlongUtf8", C, "\xc0\xaf 55 45 20 37 37 0 39 150 6182315 413267\n", Kind::Malformed, 1,
       "field 1 (name): not well-formed UTF-8: \\xC0\\xAF"},
      {"NameSurrogate", C, "\xed\xa0\x80 55 45 20 37 37 0 39 150 6182315 413267\n", Kind::Malformed, 1,
       "field 1 (name): not well-formed UTF-8: \\xED\\xA0\\x80"},
      {"NameAfterCheckMarkStartsWithMark", C, "**A 55 45 20 37 37 0 39 150 6182315 413267\n", Kind::Malformed, 1,
       "field 1 (name): a name does not begin with *: **A"},
      {"CheckMarkFusedWithValue", C, "*55 45 20 37 37 0 39 150 6182315 413267\n", Kind::Malformed, 1,
       "field 1 (check mark and name): the name is a number: *55 (an unnamed check point is written \"* 55 ...\")"},
      {"CheckMarkApartFromName", C, "* K1 55 45 20 37 37 0 39 150 6182315 413267\n", Kind::Malformed, 1,
       "field 2: not a number: K1 (a check point's name follows the * without a blank: *K1)"},
      {"StandardDeviationOutOfRange", C, "P1 55 45 20 37 37 0 39 150 6182315 413267 0.00001\n", Kind::Malformed, 1,
       "field 12 (standard deviation): not between 0.0001 and 1000 m: 0.00001"},
      {"StandardDeviationNotANumber", C, "55.75 37.6 39 150 6182315 413267 2cm\n", Kind::Malformed, 1,
       "field 7 (standard deviation): not a number: 2cm"},
      {"CheckPointWithoutControlValues", T, "*K1 55 45 20 37 37 0 39 150\n", Kind::Malformed, 1,
       "field 1: a check point needs control X and Y, which this line does not have: *K1"},
      {"DuplicateName", C, "A 55.75 37.6 39 150 6182315 413267\n# B\nB 55.7 37.6 39 150 6182315 413267\n"
                           "A 55.8 37.6 39 150 6182315 413267\n",
       Kind::Malformed, 4, "field 1 (name): A already names the point of line 1"},
      {"DuplicateCheckName", C, "A 55.75 37.6 39 150 6182315 413267\n*A 55.8 37.6 39 150 6182315 413267\n",
       Kind::Malformed, 2, "field 1 (name): A already names the point of line 1"},
      {"LongValueField", C, "55 45 20 37 37 0 39 150 6182315 " + LONG_FIELD + "\n", Kind::Malformed, 1,
       "field 10 (control Y): longer than 4096 bytes: " + std::string(LONG_FIELD, 0, 40) + "..."},
      {"LongFirstField", C, LONG_FIELD + " 45 20 37 37 0 39 150 6182315 413267\n", Kind::Malformed, 1,
       "field 1: longer than 4096 bytes: " + std::string(LONG_FIELD, 0, 40) + "..."},
      {"LongCheckPointName", C, "*P" + LONG_FIELD + " 55 45 20 37 37 0 39 150 6182315 413267\n", Kind::Malformed,
       1, "field 1 (name): longer than 4096 bytes: *P" + std::string(LONG_FIELD, 0, 38) + "..."},
      {"QuoteKeepsUtf8Whole", C, "55 45 20 37 37 0 39 150 6182315 " + std::string(39, '1') + "\xc3\xa9" + "x\n",
       Kind::Malformed, 1,
       "field 10 (control Y): not a number: " + std::string(39, '1') + "\xc3\xa9..."},
      {"FaultAfterGoodLines", C, "P1 55.75 37.6 39 150 6182315 413267\r\n\r\n# comment\r\nP2 55.7 37.6 39\r\n",
       Kind::Malformed, 4, "expected 10 or 6 values (11 or 7 with a standard deviation) after the name, found 3"},
      {"FirstFaultCounts", C, "55 45 20 37 37 0 39 150 6182315 1E400\nbad\n", Kind::Overflow, 1,
       "point 1: field 10 (control Y): beyond the double range: 1E400"},
      {"Overflow", C, "P1 55 45 20 37 37 0 39 150 -1E400 413267\n", Kind::Overflow, 1,
       "point P1: field 10 (control X): beyond the double range: -1E400"},
      {"OverflowInFirstField", C, "1E309 37.6 39 150 6182315 413267\n", Kind::Overflow, 1,
       "point 1: field 1 (latitude, decimal degrees): beyond the double range: 1E309"},
      {"MalformedBeforeOverflowOnALine", C, "P1 55 45 20 37 37 0 39 1E400 6182315 x\n", Kind::Malformed, 1,
       "field 11 (control Y): not a number: x"},
      // The values' checks.
      {"MinutesSixty", C, "55 60 20 37 37 0 39 150 6182315 413267\n", Kind::Malformed, 1,
       "field 2 (latitude minutes): 60 or more: 60"},
      {"SecondsMinusSixty", C, "P -55 -45 -60 37 37 0 39 150 6182315 413267\n", Kind::Malformed, 1,
       "field 4 (latitude seconds): -60 or less: -60"},
      {"LongitudeMinutes", C, "P 55 45 20 37 75.5 0 39 150 6182315 413267\n", Kind::Malformed, 1,
       "field 6 (longitude minutes): 60 or more: 75.5"},
      {"LatitudeDegrees", C, "P 91 0 0 37 37 0 39 150 6182315 413267\n", Kind::Malformed, 1,
       "field 2 (latitude degrees): outside -90 to 90 degrees: 91"},
      {"LatitudeAsFormed", C, "P 89 59.999 0.1 37 37 0 39 150 6182315 413267\n", Kind::Malformed, 1,
       "fields 2 to 4 (latitude): outside -90 to 90 degrees: 89 59.999 0.1"},
      {"LatitudeOfAnArithmeticFault", C, "P 1E308 45 20 37 37 0 39 150 6182315 413267\n", Kind::Malformed, 1,
       "field 2 (latitude degrees): outside -90 to 90 degrees: 1E308"},
      {"LatitudeDecimal", C, "-90.5 37.6 39 150 6182315 413267\n", Kind::Malformed, 1,
       "field 1 (latitude, decimal degrees): outside -90 to 90 degrees: -90.5"},
      {"LongitudeAsFormed", C, "P 55 45 20 -180 -0 -0.5 -177 150 6182315 413267\n", Kind::Malformed, 1,
       "fields 5 to 7 (longitude): outside -180 to 180 degrees: -180 -0 -0.5"},
      {"LongitudeDecimalTransform", T, "T 55.75 180.25 183 150\n", Kind::Malformed, 1,
       "field 3 (longitude, decimal degrees): outside -180 to 180 degrees: 180.25"},
      {"MixedSigns", C, "P -33 52 4.5 18 25 30 19 0 -3700000 355000\n", Kind::Malformed, 1,
       "field 3 (latitude minutes): its sign differs from that of field 2: 52 (every part of a southern latitude or "
       "a western longitude is negative)"},
      {"NegativeZeroDegrees", C, "-0 30 0 37 37 0 39 150 6182315 413267\n", Kind::Malformed, 1,
       "field 2 (latitude minutes): its sign differs from that of field 1: 30 (every part of a southern latitude or "
       "a western longitude is negative)"},
      {"MixedSignsAfterZeroDegrees", C, "55 45 20 0 -30 15 3 150 6182315 413267\n", Kind::Malformed, 1,
       "field 6 (longitude seconds): its sign differs from that of field 5: 15 (every part of a southern latitude "
       "or a western longitude is negative)"},
      {"DecimalCommasReadAsTen", C, "P 55,7555556 37,6166667 39 150 6182315,3378 413265,2088\n", Kind::Malformed, 1,
       "field 3 (latitude minutes): 60 or more: 7555556 (the decimal point is the full stop; a comma separates "
       "fields)"},
      {"DecimalCommasReadAsEight", T, "55,7555556 37,6166667 39,0 150,5\n", Kind::Malformed, 1,
       "field 2 (latitude minutes): 60 or more: 7555556 (the decimal point is the full stop; a comma separates "
       "fields)"},
      {"CommasBetweenValuesNoHint", C, "55,75,20,37,37,0,39,150,6182315,413267\n", Kind::Malformed, 1,
       "field 2 (latitude minutes): 60 or more: 75"},
      {"YBeyondTheZone", C, "P 55 45 20 37 37 0 39 150 6182315 1500000.5\n", Kind::Malformed, 1,
       "field 11 (control Y): more than 1000 km from the axial meridian (where Y is 500000): 1500000.5 (its "
       "leading 1 would be the zone number of axial meridian 3)"},
      {"YNegativeBeyondTheZone", C, "55.75 37.6 39 150 6182315 -500001\n", Kind::Malformed, 1,
       "field 6 (control Y): more than 1000 km from the axial meridian (where Y is 500000): -500001"},
      {"YPrefixOfAnotherZone", C, "P 55 45 20 37 37 0 33 150 6182315 7413265.2088\n", Kind::Malformed, 1,
       "field 11 (control Y): more than 1000 km from the axial meridian (where Y is 500000): 7413265.2088 (its "
       "leading 7 would be the zone number of axial meridian 39)"},
      {"YPrefixOnALocalMeridian", C, "P 55 45 20 37 37 0 37.5 150 6182315 7413265.2088\n", Kind::Malformed, 1,
       "field 11 (control Y): more than 1000 km from the axial meridian (where Y is 500000): 7413265.2088 (its "
       "leading 7 would be the zone number of axial meridian 39)"},
      {"YPrefixWithAnExponent", C, "P 55 45 20 37 37 0 39 150 6182315 7.4132652088E6\n", Kind::Malformed, 1,
       "field 11 (control Y): more than 1000 km from the axial meridian (where Y is 500000): 7.4132652088E6"},
      {"YSwappedWithX", C, "P 55 45 20 37 37 0 39 150 413265.2088 6182315.3378\n", Kind::Malformed, 1,
       "field 11 (control Y): more than 1000 km from the axial meridian (where Y is 500000): 6182315.3378 (its "
       "leading 6 would be the zone number of axial meridian 33)"},
      {"NotANumberBeforeRange", C, "P 95 45 20 37 37 0 39x 150 6182315 413267\n", Kind::Malformed, 1,
       "field 8 (axial meridian): not a number: 39x"},
      {"OverflowBeforeRange", C, "P 95 45 20 37 37 0 39 150 1E400 413267\n", Kind::Overflow, 1,
       "point P: field 10 (control X): beyond the double range: 1E400"},
      {"RangeAfterGoodLines", C, "P1 55.75 37.6 39 150 6182315 413267\nP2 55.75 37.6 39 150 6182315 1E7\n",
       Kind::Malformed, 2,
       "field 7 (control Y): more than 1000 km from the axial meridian (where Y is 500000): 1E7"},
      {"Empty", C, "", Kind::Malformed, 0, "no points"},
      {"OnlyCommentsAndBlanks", C, "# points\n\n \t,;\n# none\n", Kind::Malformed, 0, "no points"},
      {"OnlyCheckPoints", C, "*A 55.75 37.6 39 150 6182315 413267\n* 55.7 37.6 39 150 6182315 413267\n",
       Kind::Malformed, 0, "every point is a check point"},
  };
}

// Runs each case through the whole-file entry point, with the default handling of bad lines, under
// which the first fault ends the file.
TEST(PointFile, Faults) {
  for (const FaultCase& c : FaultCases()) {
    SCOPED_TRACE(c.hazard);
    const PointFile file = ParsePointFile(c.text, c.kind);
    // Fatal, because the lines below read through the optional, which must not be done while it is
    // empty.
    ASSERT_TRUE(file.error.has_value());
    EXPECT_EQ(file.error->kind, c.faultKind);
    EXPECT_EQ(file.error->line, c.line);
    EXPECT_EQ(file.error->message, c.message);
    EXPECT_TRUE(file.points.empty());
  }
}

// Line by line, a fault stops the parser: later lines return the same fault.
TEST(PointFile, ParserStopsAtTheFirstFault) {
  // The parser keeps state between calls: the number of the current line, the points taken so far
  // and the first fault.
  PointFileParser parser(PointFileKind::Control);
  // AddLine returns an optional fault, so a false result means that the line was accepted.
  EXPECT_FALSE(parser.AddLine("P1 55.75 37.6 39 150 6182315 413267"));
  // P2 is read as the name, which leaves x in the place of the latitude, where it is not a number.
  const auto fault = parser.AddLine("P2 x 37.6 39 150 6182315 413267");
  ASSERT_TRUE(fault);
  EXPECT_EQ(fault->line, 2u);
  const auto again = parser.AddLine("P3 55.7 37.6 39 150 6182315 413267");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->line, 2u);
  EXPECT_EQ(again->message, fault->message);
  // Finish reports a fault too, so a caller that looks at its result alone still learns that the
  // text was bad.
  ASSERT_TRUE(parser.Finish());
  // The parser itself keeps P1, the point taken before the fault. This differs from
  // ParsePointFile, whose result has no points once there is an error.
  EXPECT_EQ(parser.Points().size(), 1u);
}

// What one PointRecord must hold, apart from its standard deviation, which the tests that need it
// check themselves.
struct Expected {
  std::string name;
  // Tells a name written in the file from one made out of the line number, which the text of the
  // name alone cannot do.
  bool named;
  std::size_t line;
  bool check;
  // Dms takes three fields for each angle, DecimalDegrees one. This is why a line with control
  // values has ten values in the first form and six in the second.
  AngleForm form;
  // In the order of the line, without name and standard deviation. The size is the expected count
  // as well.
  std::vector<double> values;
};

// Compares points in file order. A failed ASSERT leaves this helper but not the test that called
// it, so a caller goes on to its next statement.
void ExpectPoints(const PointFile& file, const std::vector<Expected>& expected) {
  // The streamed text is evaluated when the assertion fails, that is, when there is an error to
  // read from, so it does not touch an empty optional on success.
  ASSERT_FALSE(file.error.has_value()) << file.error->line << ": " << file.error->message;
  ASSERT_EQ(file.points.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const PointRecord& got = file.points[i];
    const Expected& want = expected[i];
    SCOPED_TRACE("point " + std::to_string(i));
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.named, want.named);
    EXPECT_EQ(got.line, want.line);
    EXPECT_EQ(got.check, want.check);
    EXPECT_EQ(got.form, want.form);
    ASSERT_EQ(got.count, want.values.size());
    // Walks the whole array of the record and not just its first count entries: the unused ones
    // must be +0.0. A point with four values, for instance, must not carry leftovers in the places
    // behind them.
    for (std::size_t k = 0; k < got.values.size(); ++k) {
      const double w = k < want.values.size() ? want.values[k] : 0.0;
      EXPECT_EQ(Bits(got.values[k]), Bits(w)) << "value " << k << ": got " << got.values[k] << ", expected " << w;
    }
  }
}

// EXAMPLE_VALUES as numbers, for the points whose line was built from that text.
const std::vector<double> EXAMPLE_TEN{55, 45, 20, 37, 37, 0, 39, 150, 6182315, 413267};

TEST(PointFile, TenValuesWithAndWithoutNames) {
  const std::string text = "# control points\n"
                           "P1 " + std::string(EXAMPLE_VALUES) + "\n"
                           "\n" +
                           std::string(EXAMPLE_VALUES) + "   # unnamed: named by its line\n"
                           "Pillar-7\xc3\xa9 -33 -52 -4.5 18 25 30.25 19 -0 -3700000.5 355000\n";
  ExpectPoints(ParsePointFile(text, PointFileKind::Control),
               {{"P1", true, 2, false, AngleForm::Dms, EXAMPLE_TEN},
                {"4", false, 4, false, AngleForm::Dms, EXAMPLE_TEN},
                {"Pillar-7\xc3\xa9", true, 5, false, AngleForm::Dms,
                 {-33, -52, -4.5, 18, 25, 30.25, 19, -0.0, -3700000.5, 355000}}});
}

TEST(PointFile, SixValuesDecimalDegrees) {
  // The second line has forms that are easy to lose: -0 keeps its sign, -.5 has no digit before
  // the point, and 1E2 and 5E5 are 100 and 500000. Its longitude of -0.5 lies 21.5 degrees from
  // the meridian 21, which is no fault; ExpectPoints does not look at warnings.
  const std::string text = "K 55.7555555555555556 37.6166666666666667 39 150 6182315.3378 413265.2088\n"
                           "-0 -.5 21 1E2 0 5E5\n";
  ExpectPoints(ParsePointFile(text, PointFileKind::Control),
               {{"K", true, 1, false, AngleForm::DecimalDegrees,
                 {55.7555555555555556, 37.6166666666666667, 39, 150, 6182315.3378, 413265.2088}},
                {"2", false, 2, false, AngleForm::DecimalDegrees, {-0.0, -0.5, 21, 100, 0, 500000}}});
}

// A standard deviation after the control X, Y: either form, a check point,
// a file of points to transform, and a CSV column; the values are the
// line's as without it.
TEST(PointFile, StandardDeviationAfterTheControlValues) {
  // 1E-4 and 1000 are the ends of the accepted range and must pass; the table of faults has
  // 0.00001, which lies below it. The line of D has no standard deviation.
  const std::string text = "P1 " + std::string(EXAMPLE_VALUES) + " 0.02\n" +
                           "K 55.75 37.5 39 150 6182315 413267 1E-4\n" + "*C " + std::string(EXAMPLE_VALUES) +
                           " 1000\nD " + std::string(EXAMPLE_VALUES) + "\n";
  for (const PointFileKind kind : {PointFileKind::Control, PointFileKind::Transform}) {
    const PointFile file = ParsePointFile(text, kind);
    // The expected values number ten or six as before: the standard deviation goes to sigma and
    // does not raise count, so control Y stays the last value.
    ExpectPoints(file, {{"P1", true, 1, false, AngleForm::Dms, EXAMPLE_TEN},
                        {"K", true, 2, false, AngleForm::DecimalDegrees, {55.75, 37.5, 39, 150, 6182315, 413267}},
                        {"C", true, 3, true, AngleForm::Dms, EXAMPLE_TEN},
                        {"D", true, 4, false, AngleForm::Dms, EXAMPLE_TEN}});
    // Checked again although ExpectPoints did so, because a fatal failure there returns to this
    // test, and the lines below index the points.
    ASSERT_EQ(file.points.size(), 4u);
    // Plain equality is enough here, since none of these values depends on the sign of a zero.
    EXPECT_EQ(file.points[0].sigma, 0.02);
    EXPECT_EQ(file.points[1].sigma, 1e-4);
    EXPECT_EQ(file.points[2].sigma, 1000);
    // Zero stands for a line that gives no standard deviation; it cannot be mistaken for a given
    // one, because the smallest accepted is 0.0001.
    EXPECT_EQ(file.points[3].sigma, 0);
    EXPECT_TRUE(HasControl(file.points[1]));
  }
  // The first line is a row of column titles. It must be passed over without a fault and without
  // becoming a point, which leaves the line of K.
  const PointFile csv = ParsePointFile("name,lat,lon,meridian,h,X,Y,sigma\nK,55.75,37.5,39,150,6182315,413267,0.05\n",
                                       PointFileKind::Control);
  ASSERT_FALSE(csv.error) << csv.error->message;
  ASSERT_EQ(csv.points.size(), 1u);
  EXPECT_EQ(csv.points[0].sigma, 0.05);
}

// Blanks, tabs, commas and semicolons in any mixture and run length; CR LF
// line ends; a byte-order mark; a comment glued to the last value; no line
// feed after the last line.
TEST(PointFile, SeparatorsAndLineEnds) {
  const std::string text = "\xEF\xBB\xBFP1;55;45;20;37;37;0;39;150;6182315;413267\r\n"
                           "P2,\t55 , 45 ,20\t\t37;;37 ;0, 39 150\t6182315 ; 413267#note\r\n"
                           "\r\n"
                           "  \t # indented comment\r\n"
                           ",P3 55.75\t37.5 39 150 6182315 413267";
  ExpectPoints(ParsePointFile(text, PointFileKind::Control),
               {{"P1", true, 1, false, AngleForm::Dms, EXAMPLE_TEN},
                {"P2", true, 2, false, AngleForm::Dms, EXAMPLE_TEN},
                {"P3", true, 5, false, AngleForm::DecimalDegrees, {55.75, 37.5, 39, 150, 6182315, 413267}}});
}

// The check mark: "*name", or "*" alone for an unnamed check point.
TEST(PointFile, CheckPoints) {
  // A lone * is not counted as a name: the third point has six values, is marked as a check point
  // and takes the name "3" from its line.
  const std::string text = "P1 " + std::string(EXAMPLE_VALUES) + "\n" + "*K1 " + std::string(EXAMPLE_VALUES) +
                           "\n" + "* 55.75 37.5 39 150 6182315 413267\n";
  ExpectPoints(ParsePointFile(text, PointFileKind::Control),
               {{"P1", true, 1, false, AngleForm::Dms, EXAMPLE_TEN},
                {"K1", true, 2, true, AngleForm::Dms, EXAMPLE_TEN},
                {"3", false, 3, true, AngleForm::DecimalDegrees, {55.75, 37.5, 39, 150, 6182315, 413267}}});
}

// Points to transform, with or without control X and Y: eight or four
// values, or ten or six; a line with them may carry the check mark, and its
// control Y its zone number.
TEST(PointFile, TransformFile) {
  const std::string text = "A 55 45 20 37 37 0 39 150\n55.75 37.5 39 150.5\n"
                           "*K 55 45 20 37 37 0 39 150 6182315 7413267\nC 55.75 37.5 39 150 6182315 413267\n";
  const PointFile file = ParsePointFile(text, PointFileKind::Transform);
  ExpectPoints(file, {{"A", true, 1, false, AngleForm::Dms, {55, 45, 20, 37, 37, 0, 39, 150}},
                      {"2", false, 2, false, AngleForm::DecimalDegrees, {55.75, 37.5, 39, 150.5}},
                      {"K", true, 3, true, AngleForm::Dms, EXAMPLE_TEN},
                      {"C", true, 4, false, AngleForm::DecimalDegrees, {55.75, 37.5, 39, 150, 6182315, 413267}}});
  ASSERT_EQ(file.warnings.size(), 1u);
  EXPECT_EQ(file.warnings[0].line, 3u);
  // In file order: the lines with eight and four values have no control, those with ten and six
  // do.
  const bool control[] = {false, false, true, true};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(HasControl(file.points[i]), control[i]) << i;
}

// Skipping bad lines: each fault is kept with its line, the other points
// taken; a skipped line's name is free; a value beyond the double range
// still ends the file.
TEST(PointFile, SkippingBadLines) {
  const std::string text = "A 55 xx 39 150\nA 55 37 39 150\nB 1 2\nA 55 37 39 150\nC 55 37 39 150\n";
  const PointFile file = ParsePointFile(text, PointFileKind::Transform, LineFaults::SkipTheLine);
  // Under SkipTheLine the faults of single lines go to skipped, and error stays empty.
  ASSERT_FALSE(file.error);
  ASSERT_EQ(file.points.size(), 2u);
  EXPECT_EQ(file.points[0].line, 2u);
  EXPECT_EQ(file.points[1].name, "C");
  ASSERT_EQ(file.skipped.size(), 3u);
  const std::size_t lines[] = {1, 3, 4};
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(file.skipped[i].line, lines[i]);
  EXPECT_EQ(file.skipped[2].message, "field 1 (name): A already names the point of line 2");
  const PointFile overflow =
      ParsePointFile("A 55 xx 39 150\nB 1E999 37 39 150\n", PointFileKind::Transform, LineFaults::SkipTheLine);
  ASSERT_TRUE(overflow.error);
  EXPECT_EQ(overflow.error->kind, PointFileError::Kind::Overflow);
  // Skipping the one line there is leaves no points behind.
  EXPECT_TRUE(ParsePointFile("B 1 2\n", PointFileKind::Transform, LineFaults::SkipTheLine).points.empty());
}

// Typed-number tokens that are numbers, never names ("E5", "."), and names
// that merely look numeric.
TEST(PointFile, NumbersAndNamesApart) {
  // E5 and "." both read as 0, so the first line has six values and no name; were E5 a name, five
  // values would be left, which is a wrong count. In the other two lines "1e" and "-" are no
  // numbers and become names, and six values follow them.
  const std::string text = "E5 . 39 150 6182315 413267\n"
                           "1e 55 37 39 150 6182315 413267\n"
                           "- 55 37 39 150 6182315 413267\n";
  ExpectPoints(ParsePointFile(text, PointFileKind::Control),
               {{"1", false, 1, false, AngleForm::DecimalDegrees, {0, 0, 39, 150, 6182315, 413267}},
                {"1e", true, 2, false, AngleForm::DecimalDegrees, {55, 37, 39, 150, 6182315, 413267}},
                {"-", true, 3, false, AngleForm::DecimalDegrees, {55, 37, 39, 150, 6182315, 413267}}});
}

// A field is not cut at the console's 64 bytes: up to FIELD_MAX bytes are
// read whole and converted exactly, however far the mantissa's leading zeros
// shift the exponent.
TEST(PointFile, LongFieldsReadWhole) {
  // Most of the room up to the limit is filled with zeros, so that a reader that cuts a field or
  // loses count of the exponent gets another value.
  const std::string zeros(4000, '0');
  const std::string seconds = "0." + zeros + "2E4001";              // 2 x 10^-4001 x 10^4001
  const std::string height = zeros + "150." + std::string(80, '0');  // 4084 bytes
  // The 13 bytes are those of x that are not padding. With a limit of 4096 the shift is 4083: 7
  // digits, 4083 zeros, "E-" and the four digits of 4083 make 4096 bytes, and the exponent takes
  // back just the zeros added, leaving 6182315.
  const std::size_t shift = FIELD_MAX - 13;                          // 7 digits, "E-" and 4 digits
  const std::string x = "6182315" + std::string(shift, '0') + "E-" + std::to_string(shift);
  // Guards the sum above: it holds while the shift has four digits, and another FIELD_MAX could
  // change that.
  ASSERT_EQ(x.size(), FIELD_MAX);
  const std::string text = "P 55 45 " + seconds + " 37 37 0 39 " + height + " " + x + " 413267\n";
  ExpectPoints(ParsePointFile(text, PointFileKind::Control),
               {{"P", true, 1, false, AngleForm::Dms, {55, 45, 2, 37, 37, 0, 39, 150, 6182315, 413267}}});
}

// --- The values' checks ---------------------------------------------------

struct WarningCase {
  const char* hazard;
  PointFileKind kind;
  std::string line;                   // a file of this one line
  // The number of messages counts too: a warning too many fails the case just as a missing one
  // does.
  std::vector<std::string> messages;  // its warnings, in order
  // The value after a zone number has been taken off, or the Y as written where there is none. It
  // is empty for a line without control values, whose last value is the height.
  std::optional<double> y;            // the control Y taken
};

// A zone number n belongs to the meridian 6n - 3: 7 gives 39 and 12 gives 69, while 32 gives 189,
// which is -171 west of Greenwich. What is left keeps its spelling in the message, though leading
// zeros go: 6065000 becomes 65000. The distance of the longitude is shown with two decimals: 45 37
// 0 is 45.6167 degrees, 6.62 from 39.
std::vector<WarningCase> WarningCases() {
  const PointFileKind C = PointFileKind::Control, T = PointFileKind::Transform;
  // Added where decimal commas seem to have split the numbers. In DecimalCommasOnAWarning six
  // numbers, four of them with commas, become ten fields: the longitude is then 1 39 1, about 1.65
  // degrees, the meridian is 6182315, and their distance is the 6182313.35 of the message. The Y
  // is the last fragment, 1.
  const std::string hint = " (the decimal point is the full stop; a comma separates fields)";
  return {
      {"ZonePrefix", C, "P 55 45 20 37 37 0 39 150 6182315.3378 7413265.2088",
       {"field 11 (control Y): 7413265.2088 begins with the zone number 7 of axial meridian 39; taken as "
        "413265.2088"},
       413265.2088},
      {"ZonePrefixTwoDigits", C, "55.75 69.5 69 150 6182315 12413265.5",
       {"field 6 (control Y): 12413265.5 begins with the zone number 12 of axial meridian 69; taken as 413265.5"},
       413265.5},
      {"ZonePrefixEastingLeadingZeros", C, "55.75 32.2 33 150 6182315 6065000",
       {"field 6 (control Y): 6065000 begins with the zone number 6 of axial meridian 33; taken as 65000"}, 65000},
      {"ZonePrefixWestOfGreenwich", C, "P 65 0 0 -172 -30 0 -171 10 7210000 32500000",
       {"field 11 (control Y): 32500000 begins with the zone number 32 of axial meridian -171; taken as 500000"},
       500000},
      {"ZonePrefixEndingInPoint", C, "55.75 37.6 39 150 6182315 7413265.",
       {"field 6 (control Y): 7413265. begins with the zone number 7 of axial meridian 39; taken as 413265."},
       413265},
      {"LongitudeFar", C, "P 55 45 20 45 37 0 39 150 6182315 413267",
       {"fields 5 to 7 (longitude): 6.62 degrees from the axial meridian, more than 4: 45 37 0"}, 413267},
      {"LongitudeFarDecimalWest", C, "55.75 -3.5 3 150 6182315 413267",
       {"field 2 (longitude, decimal degrees): 6.50 degrees from the axial meridian, more than 4: -3.5"}, 413267},
      {"LongitudeFarAndZonePrefix", C, "P 55 45 20 43 30 0 39 150 6182315 7413265",
       {"fields 5 to 7 (longitude): 4.50 degrees from the axial meridian, more than 4: 43 30 0",
        "field 11 (control Y): 7413265 begins with the zone number 7 of axial meridian 39; taken as 413265"},
       413265},
      {"DecimalCommasOnAWarning", C, "55,1 37,1 39 1 6182315,1 413265,1",
       {"fields 4 to 6 (longitude): 6182313.35 degrees from the axial meridian, more than 4: 1 39 1" + hint}, 1},
      {"LongitudeFarTransform", T, "T 55 45 20 30 0 0 39 150",
       {"fields 5 to 7 (longitude): 9.00 degrees from the axial meridian, more than 4: 30 0 0"}, std::nullopt},
  };
}

TEST(PointFile, Warnings) {
  for (const WarningCase& c : WarningCases()) {
    SCOPED_TRACE(c.hazard);
    const PointFile file = ParsePointFile("# a comment first\n" + c.line + "\n", c.kind);
    ASSERT_FALSE(file.error.has_value()) << file.error->message;
    ASSERT_EQ(file.points.size(), 1u);
    // Fatal, so that the loop below does not index past the warnings there are.
    ASSERT_EQ(file.warnings.size(), c.messages.size());
    for (std::size_t i = 0; i < c.messages.size(); ++i) {
      EXPECT_EQ(file.warnings[i].line, 2u);
      EXPECT_EQ(file.warnings[i].message, c.messages[i]);
    }
    const PointRecord& p = file.points[0];
    if (c.y) {
      // Control Y is the last of the values in both forms, so count - 1 finds it at index 9 or 5.
      EXPECT_EQ(Bits(p.values[p.count - 1]), Bits(*c.y)) << p.values[p.count - 1];
    }
  }
}

// A line that faults gives no warning, and neither does a file with a fault.
TEST(PointFile, WarningsOnlyOfPointsTaken) {
  // The first line gives two warnings: the longitude 45 is 6 degrees from the meridian 39, and the
  // Y begins with the zone number 7. The second line has the same two features, but its eight
  // values after the name are a wrong count, so it faults and must add no warning.
  PointFileParser parser(PointFileKind::Control);
  EXPECT_FALSE(parser.AddLine("P1 55.75 45 39 150 6182315 7413265"));
  EXPECT_TRUE(parser.AddLine("P2 55.75 45 39 150 6182315 7413265 1 2"));
  ASSERT_EQ(parser.Warnings().size(), 2u);
  EXPECT_EQ(parser.Warnings()[0].line, 1u);
  const PointFile file = ParsePointFile("P1 55.75 45 39 150 6182315 7413265\nP2 95 37 39 150 6182315 413267\n",
                                        PointFileKind::Control);
  ASSERT_TRUE(file.error.has_value());
  EXPECT_TRUE(file.warnings.empty());
}

// Values at their limits pass without a fault or a warning, as written: 90
// and 180 degrees, minutes and seconds just below 60, a zero without a sign
// in a southern latitude, a longitude 4 degrees from its meridian, a Y 1000
// km from it (whose leading 1 is not the zone's number).
TEST(PointFile, ValuesAtTheirLimitsPass) {
  const std::string text = "90 0 0 180 0 0 183 0 0 500000\n"
                           "-90 -0 -0 -180 -0 -0 -177 0 0 500000\n"
                           "55 59.999999 59.999999 37 0 0 39 150 6182315 413267\n"
                           "-33 -52 0 18 0 0 19 10 -3700000 355000\n"
                           "0 -30 0 0 -0 -15 3 10 -55000 500000\n"
                           "55.75 43 39 150 6182315 1500000\n"
                           "55.75 35 39 150 6182315 -500000\n";
  const PointFile file = ParsePointFile(text, PointFileKind::Control);
  ExpectPoints(file, {{"1", false, 1, false, AngleForm::Dms, {90, 0, 0, 180, 0, 0, 183, 0, 0, 500000}},
                      {"2", false, 2, false, AngleForm::Dms, {-90, -0.0, -0.0, -180, -0.0, -0.0, -177, 0, 0, 500000}},
                      {"3", false, 3, false, AngleForm::Dms,
                       {55, 59.999999, 59.999999, 37, 0, 0, 39, 150, 6182315, 413267}},
                      {"4", false, 4, false, AngleForm::Dms, {-33, -52, 0, 18, 0, 0, 19, 10, -3700000, 355000}},
                      {"5", false, 5, false, AngleForm::Dms, {0, -30, 0, 0, -0.0, -15, 3, 10, -55000, 500000}},
                      {"6", false, 6, false, AngleForm::DecimalDegrees, {55.75, 43, 39, 150, 6182315, 1500000}},
                      {"7", false, 7, false, AngleForm::DecimalDegrees, {55.75, 35, 39, 150, 6182315, -500000}}});
  // Needed apart from ExpectPoints, which compares the points and their values but not the
  // warnings.
  EXPECT_TRUE(file.warnings.empty());
}

// The example file reads as it always has: no warning, and every value the
// typed number of its field as written.
TEST(PointFile, ExampleFileReadsAsWritten) {
  // Opened in binary mode so that the parser gets the bytes of the file, line ends included,
  // without translation. The macro must be a string literal, since it is joined to the file name
  // by the compiler.
  std::ifstream stream(DATUMFIT_EXAMPLES_DIR "/moscow-points.txt", std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
  const PointFile file = ParsePointFile(text, PointFileKind::Control);
  // A file that cannot be opened gives an empty text, which the parser reports as "no points", so
  // a wrong directory fails here.
  ASSERT_FALSE(file.error.has_value()) << file.error->message;
  EXPECT_TRUE(file.warnings.empty());
  ASSERT_EQ(file.points.size(), 11u);
  // The text is split a second time with the standard streams, independently of the parser, to
  // find out which fields each point should have come from.
  std::istringstream lines(text);
  std::string line;
  std::size_t number = 0, point = 0;
  while (std::getline(lines, line)) {
    ++number;
    // Each line that is neither empty nor a comment must have given a point, and the running index
    // pairs the two in file order.
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string field;
    // Each point line of the example must begin with a name; an unnamed one would lose its first
    // value here and shift the others.
    fields >> field;  // the name
    const PointRecord& p = file.points[point++];
    EXPECT_EQ(p.line, number);
    for (std::size_t k = 0; fields >> field; ++k) {
      // Keeps the index inside the values taken. A standard deviation in the example file would
      // fail here, as it is a field of the line but not one of the values.
      ASSERT_LT(k, p.count) << line;
      EXPECT_EQ(Bits(p.values[k]), Bits(ParseTypedNumber(field).value)) << line << ": " << field;
    }
  }
  // Shows that the loop met as many point lines as the parser took points; fewer would mean that
  // some points were never compared.
  EXPECT_EQ(point, 11u);
}

TEST(PointFile, QuoteField) {
  EXPECT_EQ(QuoteField("P\xc3\xa9"), "P\xc3\xa9");
  // The length is given because a string_view made from the bare literal would end at the zero
  // byte.
  EXPECT_EQ(QuoteField(std::string_view("a\0b", 3)), "a\\x00b");
  EXPECT_EQ(QuoteField("\t\x1b"), "\\x09\\x1B");
  EXPECT_EQ(QuoteField("\xe2\x82"), "\\xE2\\x82");  // a sequence cut short
  EXPECT_EQ(QuoteField(std::string(40, 'a')), std::string(40, 'a'));
  // The limit is 40: a text of that length is shown whole, and one byte more gives the first 40
  // and the dots.
  EXPECT_EQ(QuoteField(std::string(41, 'a')), std::string(40, 'a') + "...");
}

}  // namespace
}  // namespace calibration
