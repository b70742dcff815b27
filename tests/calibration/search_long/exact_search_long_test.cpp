// The exact searches over many whole stage-one sets spread across the grid,
// every search a column (search_cases.hpp) against the exhaustive
// multi-core stream, for points in every quarter of the globe, the least
// alone and every line within a limit; and the entry over the whole grid:
// ten copies of one point against that point's walk (the largest distance
// is then the point's distance, so the answers must agree exactly), and the
// example's ten points, whose answer is checked against its own exact
// evaluation and against --within just above it.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "calibration/search/search_cases.hpp"
#include "calibration/search/search_points.hpp"

namespace calibration {
namespace {

using namespace search_cases;

constexpr std::uint64_t S = STAGE_TWO_COMBINATIONS;
constexpr std::uint64_t SETS = COMBINATION_COUNT / S;

// One point of search_points::Points(), by its index.
struct PointCase {
  std::size_t index;
  std::string name;
};

void PrintTo(const PointCase& c, std::ostream* os) { *os << c.name; }

std::string PointName(const testing::TestParamInfo<PointCase>& info) { return TestName(info.param.name); }

std::vector<PointCase> ModelledPoints() {
  std::vector<PointCase> cases;
  const std::vector<search_points::NamedPoint> points = search_points::Points();
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (points[i].modelled) cases.push_back({i, points[i].name});
  }
  return cases;
}

class WholeSets : public testing::TestWithParam<PointCase> {};

// Every m1 value once (consecutive sets differ in m1), then sets spread
// over the outer stage-one axes: every column gives the stream's least
// distance and earliest combination, with no set left to the plain loop.
TEST_P(WholeSets, EverySearchGivesTheStreamsLeast) {
  const std::vector<CalibrationInput> points{search_points::Points()[GetParam().index].input};
  for (std::uint64_t set = 0; set < SETS; set = set < 13 ? set + 1 : set + SETS / 9 + 1) {
    SCOPED_TRACE("set " + std::to_string(set));
    const std::uint64_t first = set * S;
    const Outcome want = Definition(points, first, S, SearchGoal{}).outcome;
    for (const Column& column : Columns()) {
      if (!Applies(column, first, S)) continue;
      SCOPED_TRACE(column.name);
      const Searched got = Search(column, points, first, S, SearchGoal{});
      ExpectSame(got, want, first + S);
      EXPECT_EQ(got.receiver.plainCombinations, 0u);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Points, WholeSets, testing::ValuesIn(ModelledPoints()), PointName);

// Every line within a limit of a whole set, by every column, as the
// filtered stream has them.
TEST(WholeSetsWithin, EverySearchGivesTheFilteredStream) {
  const std::vector<search_points::NamedPoint> named = search_points::Points();
  for (const std::size_t p : {std::size_t{1}, std::size_t{4}}) {
    const std::vector<CalibrationInput> points{named[p].input};
    for (const double limit : {0.05, 1.5}) {
      SCOPED_TRACE(std::string(named[p].name) + ", limit " + std::to_string(limit));
      const SearchGoal goal{Objective::Distance(), true, limit};
      const Outcome want = Definition(points, 26 * S, S, goal).outcome;
      ASSERT_FALSE(want.kept.empty());
      for (const Column& column : Columns()) {
        SCOPED_TRACE(column.name);
        ExpectSame(Search(column, points, 26 * S, S, goal), want, 27 * S);
      }
    }
  }
}

TEST(ExactSearchWholeGrid, TenCopiesOfOnePointGiveThatPointsAnswer) {
  for (const std::size_t p : {std::size_t{0}, std::size_t{1}}) {
    const search_points::NamedPoint point = search_points::Points()[p];
    SCOPED_TRACE(point.name);
    const Searched one = Search({"walk", Technique::Walk, Several()}, {point.input}, 0, COMBINATION_COUNT,
                                SearchGoal{});
    const std::vector<CalibrationInput> points(10, point.input);
    const Searched ten = Search({"entry", Technique::Exact, Several()}, points, 0, COMBINATION_COUNT,
                                {Objective(Fit::LeastMaximum, 10), false, 0});
    ASSERT_TRUE(one.best && ten.best);
    EXPECT_TRUE(ten.best->found);
    EXPECT_EQ(ten.best->objective, one.best->objective);
    EXPECT_EQ(ten.best->combination, one.best->combination);
    EXPECT_TRUE(ten.stats.tables);
  }
}

TEST(ExactSearchWholeGrid, TheExamplesTenPoints) {
  const std::vector<CalibrationInput> points = search_points::ExamplePoints();
  ASSERT_EQ(points.size(), 10u);
  const Objective squares(Fit::LeastSquares, 10);
  const Column entry{"entry", Technique::Exact, Several()};
  const Searched least = Search(entry, points, 0, COMBINATION_COUNT, {squares, false, 0});
  ASSERT_TRUE(least.best && least.best->found);
  const FitBest best = *least.best;
  std::vector<double> d;
  for (const CalibrationInput& in : points) d.push_back(EvaluatePoint(in, SetAt(PositionOf(best.combination))).distance);
  EXPECT_EQ(best.objective, squares.Value(d.data()));
  EXPECT_LT(squares.Shown(best.objective), 0.01);
  // Every combination within just above the least: the least among them,
  // its combination the earliest with that objective.
  const double limit = squares.Shown(best.objective) * 1.5;
  const Searched within = Search(entry, points, 0, COMBINATION_COUNT, {squares, true, limit});
  ASSERT_TRUE(within.best);
  EXPECT_EQ(within.best->combination, best.combination);
  EXPECT_TRUE(within.receiver.ordered);
  EXPECT_TRUE(within.receiver.consistent);
  ASSERT_FALSE(within.receiver.kept.empty());
  const Kept* first = nullptr;
  for (const Kept& k : within.receiver.kept) {
    EXPECT_LE(squares.Shown(k.objective), limit);
    EXPECT_GE(k.objective, best.objective);
    if (first == nullptr && k.objective == best.objective) first = &k;
  }
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->combination, best.combination);
}

}  // namespace
}  // namespace calibration
