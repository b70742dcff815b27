// The grid search: odometer order and carries, the accumulated axis values,
// the least distance of the first combinations of the example point, the
// strict-less rule for ties, and the exact report line.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "calibration/model/grid_model.hpp"
#include "calibration/output/report_lines.hpp"
#include "calibration/search/line_search.hpp"

namespace calibration {
namespace {

constexpr int DX1 = 0, DY1 = 1, DZ1 = 2, WZ1 = 3, M1 = 4, DX2 = 5, DY2 = 6, DZ2 = 7, WX2 = 8,
              WY2 = 9, WZ2 = 10;

CalibrationInput ExamplePoint() {
  CalibrationInput in{55, 45, 20, 37, 37, 0, 39, 150, 6182315, 413267, 0, 0};
  DerivePoint(in);
  return in;
}

constexpr ParameterSet START{-1.28, -0.47, -1.2, -0.17, -1.8e-7, 23, -143, -83, -0.1, -0.45, -0.76, -2.5e-7};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t end; (end = text.find("\r\n", from)) != std::string::npos; from = end + 2) {
    lines.push_back(text.substr(from, end - from));
  }
  EXPECT_EQ(from, text.size()) << "text after the last line break";
  return lines;
}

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

std::string General(double v) {
  char text[RENDER_MAX];
  return std::string(text, RenderGeneral(text, v, '.'));
}

void ExpectSameSet(const ParameterSet& actual, const ParameterSet& expected) {
  EXPECT_EQ(actual.dx1, expected.dx1);
  EXPECT_EQ(actual.dy1, expected.dy1);
  EXPECT_EQ(actual.dz1, expected.dz1);
  EXPECT_EQ(actual.wz1, expected.wz1);
  EXPECT_EQ(actual.m1, expected.m1);
  EXPECT_EQ(actual.dx2, expected.dx2);
  EXPECT_EQ(actual.dy2, expected.dy2);
  EXPECT_EQ(actual.dz2, expected.dz2);
  EXPECT_EQ(actual.wx2, expected.wx2);
  EXPECT_EQ(actual.wy2, expected.wy2);
  EXPECT_EQ(actual.wz2, expected.wz2);
  EXPECT_EQ(actual.m2, expected.m2);
}

// ---------------------------------------------------------------------------
// Accumulated axis values, exact: each is the previous double plus the
// extended step, rounded to 64 and then to 53 bits.
// Table produced by: python3 tests/tools/reference.py grid
struct AxisValueCase {
  int axis, k;
  double value;
};

const AxisValueCase AXIS_VALUES[] = {
    {0, 1, -0x1.451eb851eb852p+0},   // dx1
    {0, 2, -0x1.428f5c28f5c29p+0},   // dx1
    {0, 20, -0x1.147ae147ae147p+0},  // dx1
    {0, 40, -0x1.c28f5c28f5c26p-1},  // dx1
    {1, 1, -0x1.d70a3d70a3d70p-2},   // dy1
    {1, 2, -0x1.cccccccccccccp-2},   // dy1
    {1, 20, -0x1.147ae147ae144p-2},  // dy1
    {1, 40, -0x1.1eb851eb851d6p-4},  // dy1
    {2, 1, -0x1.30a3d70a3d70ap+0},   // dz1
    {2, 2, -0x1.2e147ae147ae1p+0},   // dz1
    {2, 30, -0x1.ccccccccccccap-1},  // dz1
    {2, 60, -0x1.333333333332ep-1},  // dz1
    {3, 1, -0x1.47ae147ae147bp-3},   // wz1
    {3, 2, -0x1.3333333333333p-3},   // wz1
    {3, 3, -0x1.1eb851eb851ebp-3},   // wz1
    {4, 1, 0x1.47ac91eed5604p-7},    // m1
    {4, 2, 0x1.47ad5334db53fp-6},    // m1
    {4, 6, 0x1.eb84be154ef1bp-5},    // m1
    {4, 12, 0x1.eb84ee66d06e8p-4},   // m1
    {5, 1, 0x1.8000000000000p+4},    // dx2
    {5, 2, 0x1.9000000000000p+4},    // dx2
    {5, 4, 0x1.b000000000000p+4},    // dx2
    {6, 1, -0x1.1c00000000000p+7},   // dy2
    {6, 2, -0x1.1a00000000000p+7},   // dy2
    {6, 17, -0x1.f800000000000p+6},  // dy2
    {6, 34, -0x1.b400000000000p+6},  // dy2
    {7, 1, -0x1.4800000000000p+6},   // dz2
    {7, 2, -0x1.4400000000000p+6},   // dz2
    {8, 1, -0x1.9980000000000p-58},  // wx2
    {8, 2, 0x1.9999999999999p-4},    // wx2
    {8, 10, 0x1.cccccccccccccp-1},   // wx2
    {8, 20, 0x1.e666666666669p+0},   // wx2
    {9, 1, -0x1.c28f5c28f5c29p-2},   // wy2
    {9, 2, -0x1.b851eb851eb85p-2},   // wy2
    {9, 9, -0x1.70a3d70a3d709p-2},   // wy2
    {9, 10, -0x1.6666666666665p-2},  // wy2
    {9, 20, -0x1.ffffffffffffap-3},  // wy2
    {10, 1, -0x1.8000000000000p-1},  // wz2
    {10, 2, -0x1.7ae147ae147aep-1},  // wz2
    {10, 18, -0x1.28f5c28f5c28ep-1}, // wz2
    {10, 25, -0x1.051eb851eb850p-1}, // wz2
    {10, 50, -0x1.0a3d70a3d709cp-2}, // wz2
};

TEST(GridAxes, AccumulatedValuesExact) {
  for (const AxisValueCase& c : AXIS_VALUES) {
    SCOPED_TRACE(testing::Message() << "axis " << c.axis << " k " << c.k);
    EXPECT_EQ(AxisValue(c.axis, c.k), c.value);
  }
}

// Starts, counts and the rounded last values of the axes.
constexpr double LAST_VALUE_TOL = 1e-12;  // in the axis's unit

TEST(GridAxes, StartCountAndLastValue) {
  const struct {
    double start;
    int count;
    double last;
  } axes[AXIS_COUNT] = {
      {-1.28, 41, -0.88}, {-0.47, 41, -0.07}, {-1.2, 61, -0.6}, {-0.17, 4, -0.14},
      {-1.8e-7, 13, 0.11999982}, {23, 5, 27}, {-143, 35, -109}, {-83, 3, -81},
      {-0.1, 21, 1.9}, {-0.45, 21, -0.25}, {-0.76, 51, -0.26},
  };
  for (int a = 0; a < AXIS_COUNT; ++a) {
    SCOPED_TRACE(a);
    EXPECT_EQ(SEARCH_AXES[a].start, axes[a].start);
    EXPECT_EQ(AxisValue(a, 0), axes[a].start);
    EXPECT_EQ(SEARCH_AXES[a].count, axes[a].count);
    EXPECT_NEAR(AxisValue(a, axes[a].count - 1), axes[a].last, LAST_VALUE_TOL);
  }
}

// Rounding accumulates along an axis: start + k*step would give -0.07,
// -0.6 and an exact 0.
TEST(GridAxes, AccumulationShowsInGeneralRendering) {
  EXPECT_EQ(General(AxisValue(DY1, 40)), "-0.0699999999999997");
  EXPECT_EQ(General(AxisValue(DZ1, 60)), "-0.599999999999999");
  EXPECT_EQ(General(AxisValue(M1, 1)), "0.00999982");
  EXPECT_NE(AxisValue(WX2, 1), 0.0);
  EXPECT_NEAR(AxisValue(WX2, 1), -5.55e-18, 0.01e-18);
}

TEST(GridAxes, CombinationCountIsProductOfCounts) {
  std::uint64_t product = 1;
  for (const SearchAxis& axis : SEARCH_AXES) product *= static_cast<std::uint64_t>(axis.count);
  EXPECT_EQ(product, COMBINATION_COUNT);
  EXPECT_EQ(COMBINATION_COUNT, 62960614926300ULL);
  const GridPosition last = PositionOf(COMBINATION_COUNT - 1);
  for (int a = 0; a < AXIS_COUNT; ++a) EXPECT_EQ(last[a], SEARCH_AXES[a].count - 1);
}

// ---------------------------------------------------------------------------
// Odometer: the innermost axis is fastest; an exhausted axis returns to its
// exact start and carries one level out.
constexpr std::uint64_t DZ2_PERIOD = 51 * 21 * 21 * 3;  // 67,473 lines per dy2 value

ParameterSet With(ParameterSet s, std::initializer_list<std::pair<double ParameterSet::*, double>> changes) {
  for (const auto& [field, value] : changes) s.*field = value;
  return s;
}

const double WZ2_LAST = -0x1.0a3d70a3d709cp-2;  // about -0.26
const double WY2_LAST = -0x1.ffffffffffffap-3;  // about -0.25
const double WX2_LAST = 0x1.e666666666669p+0;   // about 1.9
const double WY2_SECOND = -0x1.c28f5c28f5c29p-2;  // -0.44

struct OdometerCase {
  const char* name;
  std::uint64_t combination;  // 0-based
  ParameterSet set;
};

const OdometerCase ODOMETER_CASES[] = {
    {"First", 0, START},
    {"SecondOnlyWz2", 1, With(START, {{&ParameterSet::wz2, -0.75}})},
    {"Wz2Last", 50, With(START, {{&ParameterSet::wz2, WZ2_LAST}})},
    {"Wz2CarriesIntoWy2", 51, With(START, {{&ParameterSet::wy2, WY2_SECOND}})},
    {"Dz2LastInnerLast", DZ2_PERIOD - 1,
     With(START, {{&ParameterSet::dz2, -81}, {&ParameterSet::wx2, WX2_LAST},
                  {&ParameterSet::wy2, WY2_LAST}, {&ParameterSet::wz2, WZ2_LAST}})},
    {"Dz2CarriesIntoDy2", DZ2_PERIOD, With(START, {{&ParameterSet::dy2, -142}})},
    {"Dy2LastValue", 34 * DZ2_PERIOD, With(START, {{&ParameterSet::dy2, -109}})},
    {"Dy2LastInnerLast", 35 * DZ2_PERIOD - 1,
     With(START, {{&ParameterSet::dy2, -109}, {&ParameterSet::dz2, -81}, {&ParameterSet::wx2, WX2_LAST},
                  {&ParameterSet::wy2, WY2_LAST}, {&ParameterSet::wz2, WZ2_LAST}})},
    {"Dy2CarriesIntoDx2", 35 * DZ2_PERIOD, With(START, {{&ParameterSet::dx2, 24}})},
};

TEST(GridOdometer, PositionOfAndSetAt) {
  for (const OdometerCase& c : ODOMETER_CASES) {
    SCOPED_TRACE(c.name);
    ExpectSameSet(SetAt(PositionOf(c.combination)), c.set);
  }
}

// The search's own advancing, run across each carry, writes the lines of
// the expected sets.
TEST(GridOdometer, SearchRangeAdvancesAcrossCarries) {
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

TEST(GridSearch, FirstFiveLinesOfExample) {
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

TEST(GridSearch, FirstCombinationReport) {
  StringSink sink;
  SearchBest best;
  SearchRange(ExamplePoint(), 0, 1, sink, best);
  EXPECT_EQ(Report(best), "Min=0.430710246808931 dx1=-1.28 dy1=-0.47 dz1=-1.2 wz1=-0.17 m1=-1.8E-7\r\n");
  EXPECT_EQ(Report(best, ','), "Min=0,430710246808931 dx1=-1,28 dy1=-0,47 dz1=-1,2 wz1=-0,17 m1=-1,8E-7\r\n");
}

// The least distance of the first 2,000 combinations is at combination
// 1,549 (index 1548), confirmed by the independent evaluation of all 2,000.
TEST(GridSearch, LeastOfFirstTwoThousand) {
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

// The report prints the stored, accumulated values.
TEST(GridSearch, ReportShowsAccumulatedValues) {
  GridPosition position{};
  position[DY1] = 40;
  position[DZ1] = 60;
  SearchBest best;
  RecordDistance(best, 0.5, 0, SetAt(position));
  EXPECT_EQ(Report(best),
            "Min=0.5 dx1=-1.28 dy1=-0.0699999999999997 dz1=-0.599999999999999 wz1=-0.17 m1=-1.8E-7\r\n");
}

// ---------------------------------------------------------------------------
// Strictly less replaces; an equal distance keeps the earlier combination.
TEST(GridSearch, TiesKeepEarlierCombination) {
  const struct {
    const char* name;
    std::vector<double> distances;  // in combination order
    std::uint64_t best;
  } cases[] = {
      {"Single", {5.0}, 0},
      {"EqualPair", {1.0, 1.0}, 0},
      {"LaterEqualAfterDrop", {3.0, 2.0, 2.0, 1.0, 1.0}, 3},
      {"RiseThenEqual", {2.0, 3.0, 2.0}, 0},
      {"StrictlyLessReplaces", {2.0, 2.0, 1.9999999999999998}, 2},
      {"ZeroThenZero", {0.0, 0.0}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SearchBest best;
    for (std::size_t i = 0; i < c.distances.size(); ++i) {
      RecordDistance(best, c.distances[i], i, SetAt(PositionOf(i)));
    }
    EXPECT_TRUE(best.found);
    EXPECT_EQ(best.combination, c.best);
    EXPECT_EQ(best.distance, c.distances[c.best]);
    ExpectSameSet(best.set, SetAt(PositionOf(c.best)));
  }
}

// One pass, runs and parts give the same best: the fold of a run (as the
// engine hands it over) and of a part's best (as blocks and sets are joined)
// is the fold of its candidates one by one, ties and all, at every split.
TEST(GridSearch, RunsAndPartsFoldAsOnePass) {
  const std::vector<double> distances = {3.0, 2.0, 2.0, 1.0, 1.0, 2.0, 1.0, 0.5, 0.5, 0.75};
  const int n = static_cast<int>(distances.size());
  SearchBest onePass;
  for (int i = 0; i < n; ++i) RecordDistance(onePass, distances[i], i, SetAt(PositionOf(i)));
  ASSERT_EQ(onePass.combination, 7u);
  auto distanceFrom = [&](int from) { return [&distances, from](int i) { return distances[from + i]; }; };
  for (int split = 0; split <= n; ++split) {
    SCOPED_TRACE(split);
    SearchBest byRuns;
    RecordRun(byRuns, 0, split, distanceFrom(0));
    RecordRun(byRuns, split, n - split, distanceFrom(split));
    SearchBest head, tail, byParts;
    RecordRun(head, 0, split, distanceFrom(0));
    RecordRun(tail, split, n - split, distanceFrom(split));
    CombineBest(byParts, head);
    CombineBest(byParts, tail);
    for (const SearchBest* best : {&byRuns, &byParts}) {
      EXPECT_TRUE(best->found);
      EXPECT_EQ(best->combination, onePass.combination);
      EXPECT_EQ(best->distance, onePass.distance);
      ExpectSameSet(best->set, onePass.set);
    }
  }
  // A part that found nothing changes nothing.
  SearchBest none, joined = onePass;
  CombineBest(joined, none);
  EXPECT_EQ(joined.combination, onePass.combination);
}

}  // namespace
}  // namespace calibration
