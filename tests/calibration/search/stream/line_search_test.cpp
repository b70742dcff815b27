// The line-by-line search (SearchRange): its own advancing across every
// carry of the odometer, the first lines of the example point, the report
// of its first combination, and the least distance of its first 2,000.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "calibration/model/grid_cases.hpp"
#include "calibration/output/report_lines.hpp"
#include "calibration/search/stream/line_search.hpp"

namespace calibration {
namespace {

using namespace grid_cases;

std::vector<std::string> SearchLines(std::uint64_t first, std::uint64_t count) {
  StringSink sink('.', 1 << 20);
  SearchBest best;
  SearchRange(ExamplePoint(), first, count, sink, best);
  return Lines(sink.text());
}

std::string LineOf(const ParameterSet& set) {
  StringSink sink;
  EvaluateSet(ExamplePoint(), set, sink);
  return Lines(sink.text()).at(0);
}

std::string Report(const SearchBest& best, char separator = '.') {
  char text[REPORT_LINE_MAX];
  return std::string(text, FormatReport(text, best, separator));
}

// The search's own advancing, run across each carry, writes the lines of
// the expected sets.
TEST(LineSearch, AdvancesAcrossCarries) {
  const std::vector<std::string> fromStart = SearchLines(0, DZ2_PERIOD + 1);
  const std::vector<std::string> acrossDx2 = SearchLines(34 * DZ2_PERIOD, DZ2_PERIOD + 1);
  ASSERT_EQ(fromStart.size(), DZ2_PERIOD + 1);
  ASSERT_EQ(acrossDx2.size(), DZ2_PERIOD + 1);
  for (const OdometerCase& c : ODOMETER_CASES) {
    SCOPED_TRACE(c.name);
    const std::string& line = c.combination <= DZ2_PERIOD ? fromStart[c.combination]
                                                          : acrossDx2[c.combination - 34 * DZ2_PERIOD];
    EXPECT_EQ(line, LineOf(c.set));
  }
}

// ---------------------------------------------------------------------------
// The first five lines of the example point.
// Distances produced by: python3 tests/tools/reference.py grid
constexpr double REFERENCE_METRE_TOL = 1e-8;  // metres

TEST(LineSearch, FirstFiveLinesOfExample) {
  const struct {
    const char* coordinates;  // the two fixed renderings
    double d;                 // metres
  } expected[] = {
      {"x=6182315.35 413267.25 ", 0.43071024680893133},
      {"x=6182315.34 413267.43 ", 0.54988977801113226},
      {"x=6182315.34 413267.60 ", 0.69288830350048669},
      {"x=6182315.34 413267.78 ", 0.84773676054050306},
      {"x=6182315.33 413267.95 ", 1.0089940588920689},
  };
  const std::vector<std::string> lines = SearchLines(0, 5);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "x=6182315.35 413267.25 0.430710246808931");
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const std::string prefix = expected[i].coordinates;
    ASSERT_EQ(lines[i].substr(0, prefix.size()), prefix);
    EXPECT_NEAR(std::strtod(lines[i].c_str() + prefix.size(), nullptr), expected[i].d, REFERENCE_METRE_TOL);
  }
}

TEST(LineSearch, FirstCombinationReport) {
  StringSink sink;
  SearchBest best;
  SearchRange(ExamplePoint(), 0, 1, sink, best);
  EXPECT_EQ(Report(best), "Min=0.430710246808931 dx1=-1.28 dy1=-0.47 dz1=-1.2 wz1=-0.17 m1=-1.8E-7\r\n");
  EXPECT_EQ(Report(best, ','), "Min=0,430710246808931 dx1=-1,28 dy1=-0,47 dz1=-1,2 wz1=-0,17 m1=-1,8E-7\r\n");
}

// The least distance of the first 2,000 combinations is at combination
// 1,549 (index 1548), confirmed by the independent evaluation of all 2,000.
TEST(LineSearch, LeastOfFirstTwoThousand) {
  DiscardSink sink;
  SearchBest best;
  SearchRange(ExamplePoint(), 0, 2000, sink, best);
  EXPECT_EQ(best.combination, 1548u);
  EXPECT_NEAR(best.distance, 0.044812220125895925, REFERENCE_METRE_TOL);
  EXPECT_EQ(Report(best), "Min=0.0448122201258959 dx1=-1.28 dy1=-0.47 dz1=-1.2 wz1=-0.17 m1=-1.8E-7\r\n");
  ExpectSameSet(best.set, With(START, {{&ParameterSet::wx2, -0x1.998p-58},
                                       {&ParameterSet::wy2, -0x1.70a3d70a3d709p-2},    // about -0.36
                                       {&ParameterSet::wz2, -0x1.28f5c28f5c28ep-1}}));  // about -0.58
}

}  // namespace
}  // namespace calibration
