// The table search against the per-set walk over the whole grid (both
// exact, so the same least objective, the same earliest combination, the
// same kept combinations): one point at the equator (where every slice is
// searched), at high latitude and at the date line, and the lines within
// 0.01 m of the example; the example's ten points by least squares, and by
// the least maximum within just above its least (every slice, every
// odometer wrap of the grid met by both); twenty points, more than the
// tables hold, near the example and at the equator. The bench compares the
// two on more points.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calibration/search/search_cases.hpp"
#include "calibration/search/search_points.hpp"

namespace calibration {
namespace {

using namespace search_cases;

struct Both {
  Searched tables, walk;
};

// The tables at their own threshold and the walk, over the whole grid (or
// a range of it): the same results, the tables having searched it.
Both WholeGrid(const std::vector<CalibrationInput>& points, const SearchGoal& goal, std::uint64_t first = 0,
               std::uint64_t count = COMBINATION_COUNT) {
  Both b{Searched(points, BuiltInGrid(), goal), Searched(points, BuiltInGrid(), goal)};
  b.tables.best = TableSearch(points, first, count, goal, Several(), b.tables.receiver, b.tables.stats);
  b.walk.best = WalkSearch(points, BuiltInGrid(), first, count, goal, Several(), b.walk.receiver, b.walk.stats);
  EXPECT_TRUE(b.tables.stats.tables);
  ExpectSame(b.tables, b.walk.outcome(), first + count);
  EXPECT_TRUE(b.walk.receiver.ordered);
  EXPECT_EQ(b.walk.receiver.decided, first + count);
  return b;
}

TEST(TableSearchLong, OnePointsWholeGridAsTheWalk) {
  for (const search_points::NamedPoint& p : search_points::Points()) {
    const std::string n = p.name;
    if (n.rfind("equator", 0) != 0 && n != "80 north" && n != "the date line") continue;
    SCOPED_TRACE(p.name);
    const Both b = WholeGrid({p.input}, SearchGoal{});
    EXPECT_EQ(b.tables.receiver.plainCombinations, 0u);
  }
}

TEST(TableSearchLong, OnePointsWholeGridWithinAsTheWalk) {
  const Both b = WholeGrid({search_points::Points()[0].input}, {Objective::Distance(), true, 0.01});
  EXPECT_GT(b.walk.receiver.kept.size(), 1u);
}

TEST(TableSearchLong, TheExamplesTenPointsAsTheWalk) {
  const std::vector<CalibrationInput> points = search_points::ExamplePoints();
  const Both squares = WholeGrid(points, {Objective(Fit::LeastSquares, 10), false, 0});
  // The tables build the models of the slices they search, the walk those
  // of every set it enters: the same slice.
  EXPECT_LE(squares.tables.stats.sets, squares.walk.stats.sets);
  const Objective largest(Fit::LeastMaximum, 10);
  Searched probe(points, BuiltInGrid(), {largest, false, 0});
  probe.best = TableSearch(points, 0, COMBINATION_COUNT, {largest, false, 0}, Several(), probe.receiver, probe.stats);
  ASSERT_TRUE(probe.best && probe.best->found);
  const Both within = WholeGrid(points, {largest, true, probe.best->objective * 1.3});
  EXPECT_GT(within.walk.receiver.kept.size(), 1u);
  EXPECT_LE(within.tables.stats.sets, within.walk.stats.sets);
}

// Twenty points, more than the tables hold: those take twelve of them and
// the pairs they leave are probed at all twenty. The points lie within
// 3 mm of their projected points of the example's fitted combination.
TEST(TableSearchLong, TwentyPointsAsTheWalk) {
  const std::vector<CalibrationInput> points = search_points::Twenty(32270231440451, 0.003);
  const Both b = WholeGrid(points, {Objective(Fit::LeastSquares, 20), false, 0});
  ASSERT_TRUE(b.tables.best && b.tables.best->found);
  EXPECT_LT(b.tables.stats.nodes, b.walk.stats.nodes / 1000);
}

// The same twenty at the equator, their control points a third of the way
// from one m1 value's projected points to the next's (3 cm of scatter):
// both slices lie near, the second is searched too, and its table points'
// boxes leave it out before the other eight points are modelled. The
// walk then gives that range's answer as well.
TEST(TableSearchLong, TwentyPointsAtTheEquatorAsTheWalk) {
  constexpr std::uint64_t C = 32270231440451;
  std::vector<CalibrationInput> points = search_points::Twenty(C, 0.03, 0.0);
  const std::vector<CalibrationInput> here = search_points::Recovering(points, C);
  const std::vector<CalibrationInput> next = search_points::Recovering(points, C + STAGE_TWO_COMBINATIONS);
  for (std::size_t i = 0; i < points.size(); ++i) {
    points[i].controlX += 0.35 * (next[i].controlX - here[i].controlX);
    points[i].controlY += 0.35 * (next[i].controlY - here[i].controlY);
  }
  // A thirty-second of the grid about C: every slice, the walk in seconds.
  const std::uint64_t count = COMBINATION_COUNT / 32 / STAGE_TWO_COMBINATIONS * STAGE_TWO_COMBINATIONS;
  const std::uint64_t first = (C - count / 2) / STAGE_TWO_COMBINATIONS * STAGE_TWO_COMBINATIONS;
  const Both b = WholeGrid(points, {Objective(Fit::LeastSquares, 20), false, 0}, first, count);
  ASSERT_TRUE(b.tables.best && b.tables.best->found);
  EXPECT_GT(b.tables.stats.slicesEarly, 0u);
}

}  // namespace
}  // namespace calibration
