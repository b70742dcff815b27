// Floating-point faults inside the evaluation of a combination: the trapped
// fault ends the run with its report; no infinity or NaN ever reaches stdout
// and only complete lines precede the report.
#include <gtest/gtest.h>

#include <string>

#include "e2e/program.hpp"

namespace e2e {
namespace {

struct FaultCase {
  const char* name;
  std::string input;
  const char* className;
  const char* message;
};

bool ContainsNonFinite(const std::string& text) {
  for (const char* word : {"INF", "Inf", "inf", "NAN", "NaN", "nan"}) {
    if (text.find(word) != std::string::npos) return true;
  }
  return false;
}

// Each of these faults arises in the first combination already, whatever the
// parameter values: stdout holds the ten prompts and nothing else.
void ExpectFaultAtFirstCombination(const FaultCase& c) {
  SCOPED_TRACE(c.name);
  const support::RunResult r = RunReadingLines(c.input, 2);
  EXPECT_FALSE(ContainsNonFinite(r.out)) << r.out;
  EXPECT_EQ(r.out, Prompts(10));
  EXPECT_EQ(MaskAddress(r.err), Report(c.className, c.message));
  ExpectFailureExit(r);
}

TEST(ArithmeticFault, FirstCombinationFaults) {
  const FaultCase cases[] = {
      // Longitude 1E300 degrees: the longitude difference from the zone's
      // meridian is about 1.7E298 radians, and the easting series (up to its
      // fifth power) lies far beyond the double range.
      {"LongitudeDegrees1E300", "55\n45\n20\n1E300\n37\n0\n39\n150\n6182315\n413267\n", "EOverflow",
       "Floating point overflow."},
      // Latitude 1E308 degrees: the meridian-arc term of the northing
      // (about 1.1E5 m per degree) exceeds the double range.
      {"LatitudeDegrees1E308", "1E308\n45\n20\n37\n37\n0\n39\n150\n6182315\n413267\n", "EOverflow",
       "Floating point overflow."},
      // On the equator the prime-vertical radius of the mean WGS-84/PZ-90
      // ellipsoid is its semi-major axis, 6378136.5 m; at that depth below
      // the ellipsoid N + H = 0 divides the longitude correction by zero.
      {"EquatorAtDepthOfPrimeVerticalRadius", "0\n0\n0\n37\n37\n0\n39\n-6378136.5\n6182315\n413267\n",
       "EZeroDivide", "Floating point division by zero."},
  };
  for (const FaultCase& c : cases) ExpectFaultAtFirstCombination(c);
}

// Control point 1.5E308, 1.5E308: every distance is about 2.1E308, beyond the
// double range, so the first combination must already end the run with the
// overflow report and no result line. The overflow happens on the very last
// store of the evaluation, where an x87 trap would otherwise be delivered
// only after the line had been formatted.
TEST(ArithmeticFault, DistanceBeyondDoubleRange) {
  ExpectFaultAtFirstCombination({"ControlPoint1.5E308", "55\n45\n20\n37\n37\n0\n39\n150\n1.5E308\n1.5E308\n",
                                 "EOverflow", "Floating point overflow."});
}

// Extreme values that keep every quantity within the double range: lines in
// scientific notation, never an infinity or a NaN, and the run goes on until
// the reader leaves.
TEST(ArithmeticFault, HugeFiniteValuesStayNumbers) {
  const std::string cases[] = {
      "1E300\n45\n20\n37\n37\n0\n39\n150\n6182315\n413267\n",    // latitude degrees
      "55\n45\n20\n37\n37\n0\n39\n150\n1E308\n413267\n",         // control X
      "55\n45\n20\n37\n37\n0\n39\n150\n-1E308\n-1E308\n",        // both controls
      "55\n45\n20\n37\n37\n0\n39\n1E308\n6182315\n413267\n",     // height
      "55\n45\n20\n37\n37\n1E-320\n39\n150\n6182315\n413267\n",  // a denormal
  };
  for (const std::string& input : cases) {
    SCOPED_TRACE(input);
    const support::RunResult r = RunReadingLines(input, 20);
    EXPECT_FALSE(ContainsNonFinite(r.out)) << r.out;
    ASSERT_TRUE(r.out.starts_with(Prompts(10))) << r.out;
    const std::vector<std::string> lines = SplitLines(std::string_view(r.out).substr(Prompts(10).size()));
    ASSERT_EQ(lines.size(), 20u);
    for (const std::string& line : lines) {
      EXPECT_TRUE(line.starts_with("x=")) << line;
      EXPECT_TRUE(line.ends_with("\r\n")) << line;
    }
    EXPECT_EQ(MaskAddress(r.err), Report("EInOutError", "I/O error 32."));
    ExpectFailureExit(r);
  }
}

}  // namespace
}  // namespace e2e
