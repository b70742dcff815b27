// The grid model: the accumulated axis values, the grid's size, the
// odometer position of a combination and its set, and the strictly-less
// rule that keeps the earliest of equal distances.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "calibration/model/grid_cases.hpp"
#include "calibration/model/grid_model.hpp"
#include "calibration/text/number_text.hpp"

namespace calibration {
namespace {

using namespace grid_cases;

std::string General(double v) {
  char text[RENDER_MAX];
  return std::string(text, RenderGeneral(text, v, '.'));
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
TEST(GridOdometer, PositionOfAndSetAt) {
  for (const OdometerCase& c : ODOMETER_CASES) {
    SCOPED_TRACE(c.name);
    ExpectSameSet(SetAt(PositionOf(c.combination)), c.set);
  }
}

// ---------------------------------------------------------------------------
// Strictly less replaces; an equal distance keeps the earlier combination.
TEST(GridModel, TiesKeepEarlierCombination) {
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

// Folding a later part's best: strictly less replaces, an equal distance
// keeps the earlier part's, and a part with nothing found changes nothing.
TEST(GridModel, CombineBestKeepsTheEarliest) {
  SearchBest best;
  RecordDistance(best, 0.25, 10, SetAt(PositionOf(10)));
  SearchBest later;
  RecordDistance(later, 0.25, 20, SetAt(PositionOf(20)));
  CombineBest(best, later);
  EXPECT_EQ(best.combination, 10u);
  RecordDistance(best, 0.25, 30, SetAt(PositionOf(30)));
  EXPECT_EQ(best.combination, 10u);
  SearchBest smaller;
  RecordDistance(smaller, 0.125, 40, SetAt(PositionOf(40)));
  CombineBest(best, smaller);
  EXPECT_EQ(best.combination, 40u);
  CombineBest(best, SearchBest{});  // a part with nothing evaluated
  EXPECT_EQ(best.combination, 40u);
  SearchBest empty;
  CombineBest(empty, later);  // into a best with nothing found yet
  EXPECT_EQ(empty.combination, 20u);
}

// One pass, runs and parts give the same best: the fold of a run (as the
// engine hands it over) and of a part's best (as blocks and sets are joined)
// is the fold of its candidates one by one, ties and all, at every split.
TEST(GridModel, RunsAndPartsFoldAsOnePass) {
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

// ---------------------------------------------------------------------------
// A user's grid (MakeGrid): values accumulated as the built-in ones, the
// products and positions from its own counts, and what it refuses.

GridAxes WithAxis(int a, double start, geodesy::Real step, int count) {
  GridAxes axes = SEARCH_AXES;
  axes[a] = {axes[a].field, start, step, count};
  return axes;
}

TEST(UserGrid, ValuesAccumulateAsTheBuiltInOnes) {
  GridProblem problem;
  // A negative step, a zero step, and values that stall: 2^53 + 1 rounds back
  // to 2^53 (to even) each time.
  const struct {
    const char* name;
    double start;
    geodesy::Real step;
    int count;
    std::vector<double> values;
    double tolerance;  // 0.03 - 0.01 - 0.01 - 0.01 is not exactly zero in the extended type
  } cases[] = {
      {"decreasing by 0.01", 0.03, -0.01L, 5, {0.03, 0.02, 0.01, 0.0, -0.01}, 1e-16},
      {"zero step", -0.57, 0.0L, 3, {-0.57, -0.57, -0.57}, 0},
      {"stalling", 0x1p53, 1.0L, 3, {0x1p53, 0x1p53, 0x1p53}, 0},
      {"one value", 7.25, 1.0L, 1, {7.25}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<Grid> g = MakeGrid(WithAxis(WY2, c.start, c.step, c.count), M2, problem);
    ASSERT_TRUE(g.has_value());
    for (int k = 0; k < c.count; ++k) {
      // Each the previous double plus the extended step, rounded once.
      const double expected = k == 0 ? c.start : static_cast<double>(g->AxisValue(WY2, k - 1) + c.step);
      EXPECT_EQ(g->AxisValue(WY2, k), expected) << k;
    }
    for (int k = 0; k < c.count; ++k) EXPECT_NEAR(g->AxisValue(WY2, k), c.values[k], c.tolerance) << k;
  }
}

TEST(UserGrid, CountsPositionsAndSets) {
  GridProblem problem;
  GridAxes axes = SEARCH_AXES;
  const int counts[AXIS_COUNT] = {1, 2, 3, 1, 4, 1, 5, 1, 6, 7, 1};
  for (int a = 0; a < AXIS_COUNT; ++a) axes[a].count = counts[a];
  const std::optional<Grid> g = MakeGrid(axes, -1e-7, problem);
  ASSERT_TRUE(g.has_value());
  EXPECT_FALSE(g->IsBuiltIn());
  EXPECT_EQ(g->Combinations(), 2u * 3 * 4 * 5 * 6 * 7);
  EXPECT_EQ(g->StageTwoCombinations(), 5u * 6 * 7);
  EXPECT_EQ(g->CombinationsFrom(WX2), 6u * 7);
  EXPECT_EQ(g->MaxAxisValues(), 7);
  EXPECT_EQ(g->Digits(), 4);  // 5040
  // The odometer: the last combination is every axis at its last value.
  const GridPosition last = g->PositionOf(g->Combinations() - 1);
  for (int a = 0; a < AXIS_COUNT; ++a) EXPECT_EQ(last[a], counts[a] - 1) << a;
  const GridPosition p = g->PositionOf(6 * 7 + 2 * 7 + 3);  // dy2 1, wx2 2, wy2 3
  EXPECT_EQ(p[DY2], 1);
  EXPECT_EQ(p[WX2], 2);
  EXPECT_EQ(p[WY2], 3);
  const ParameterSet set = g->SetAt(p);
  EXPECT_EQ(set.dy2, AxisValue(DY2, 1));
  EXPECT_EQ(set.wy2, AxisValue(WY2, 3));
  EXPECT_EQ(set.m2, -1e-7);
}

TEST(UserGrid, RefusesTooManyCombinationsAndValuesBeyondTheDoubleRange) {
  GridProblem problem;
  GridAxes axes = SEARCH_AXES;
  for (SearchAxis& a : axes) a.count = 1;
  // Exactly 2^63 combinations, then one value more.
  axes[DX1].count = axes[DY1].count = axes[DZ1].count = 1 << 19;
  axes[WZ1].count = 64;
  const std::optional<Grid> most = MakeGrid(axes, M2, problem);
  ASSERT_TRUE(most.has_value());
  EXPECT_EQ(most->Combinations(), GRID_COMBINATIONS_MAX);
  EXPECT_EQ(most->Digits(), MAX_COMBINATION_DIGITS);
  axes[WZ1].count = 65;
  EXPECT_FALSE(MakeGrid(axes, M2, problem).has_value());
  EXPECT_EQ(problem.kind, GridProblem::Kind::TooMany);
  // Products past 2^64 as well, not wrapped round.
  for (SearchAxis& a : axes) a.count = AXIS_VALUES_MAX;
  EXPECT_FALSE(MakeGrid(axes, M2, problem).has_value());
  EXPECT_EQ(problem.kind, GridProblem::Kind::TooMany);

  const double big = 1.7976931348623157e308;
  // The largest double plus a step that rounds back to it stays finite;
  // one that reaches half a unit beyond it does not.
  EXPECT_TRUE(MakeGrid(WithAxis(M1, big, 0x1p969L, 3), M2, problem).has_value());
  EXPECT_FALSE(MakeGrid(WithAxis(M1, big, 0x1p970L, 2), M2, problem).has_value());
  EXPECT_EQ(problem.kind, GridProblem::Kind::NotFinite);
  EXPECT_EQ(problem.axis, M1);
  EXPECT_FALSE(MakeGrid(WithAxis(DZ2, -1e308, -1e308L, 3), M2, problem).has_value());
  EXPECT_EQ(problem.axis, DZ2);
}

}  // namespace
}  // namespace calibration
