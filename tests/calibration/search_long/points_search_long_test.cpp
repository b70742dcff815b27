// The search of several control points over the whole grid: ten copies of
// one point against the single-point pruned search (the largest distance is
// then the point's distance, so the answers must agree exactly), and the
// example's ten points, whose answer is checked against its own exact
// evaluation and against --within just above it.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <iterator>
#include <string>
#include <vector>

#include "calibration/model/control_point.hpp"
#include "calibration/search/walk/points_search.hpp"
#include "calibration/search/points_cases.hpp"
#include "calibration/search/pruned_cases.hpp"

namespace calibration {
namespace {

class Collector final : public PointsReceiver {
 public:
  std::vector<PointsKept> kept;
  void Keep(const PointsKept& k) override { kept.push_back(k); }
  void Decided(std::uint64_t, const PointsBest&) override {}
};

using points_cases::ExamplePoints;

TEST(PointsSearchWholeGrid, TenCopiesOfOnePointGiveTheSinglePointAnswer) {
  for (const pruned_cases::NamedPoint& p : pruned_cases::Points()) {
    if (std::string(p.name) != "example" && std::string(p.name) != "south-east") continue;
    SCOPED_TRACE(p.name);
    pruned_cases::CollectingReceiver single(p.input, 0);
    PruneStats stats;
    const SearchBest want = PrunedSearch(p.input, 0, COMBINATION_COUNT, PruneGoal{}, UsableCpuCount(), single, stats);
    const std::vector<CalibrationInput> points(10, p.input);
    Collector receiver;
    PruneStats own;
    const PointsBest got = PointsSearch(points, 0, COMBINATION_COUNT, PointsGoal{Fit::LeastMaximum},
                                        UsableCpuCount(), receiver, own);
    EXPECT_TRUE(got.found);
    EXPECT_EQ(got.objective, want.distance);
    EXPECT_EQ(got.combination, want.combination);
  }
}

TEST(PointsSearchWholeGrid, TheExamplesTenPoints) {
  const std::vector<CalibrationInput> points = ExamplePoints();
  ASSERT_EQ(points.size(), 10u);
  Collector receiver;
  PruneStats stats;
  const PointsBest best =
      PointsSearch(points, 0, COMBINATION_COUNT, PointsGoal{Fit::LeastSquares}, UsableCpuCount(), receiver, stats);
  ASSERT_TRUE(best.found);
  std::vector<double> d;
  for (const CalibrationInput& in : points) d.push_back(EvaluatePoint(in, SetAt(PositionOf(best.combination))).distance);
  EXPECT_EQ(best.objective, Objective(Fit::LeastSquares, d.data(), d.size()));
  EXPECT_LT(ShownObjective(Fit::LeastSquares, best.objective, 10), 0.01);
  // Every combination within just above the least: the least among them,
  // its combination the earliest with that objective.
  const double limit = ShownObjective(Fit::LeastSquares, best.objective, 10) * 1.5;
  Collector within;
  PruneStats more;
  const PointsBest again = PointsSearch(points, 0, COMBINATION_COUNT, PointsGoal{Fit::LeastSquares, true, limit},
                                        UsableCpuCount(), within, more);
  EXPECT_EQ(again.combination, best.combination);
  ASSERT_FALSE(within.kept.empty());
  const PointsKept* first = nullptr;
  for (const PointsKept& k : within.kept) {
    EXPECT_LE(ShownObjective(Fit::LeastSquares, k.objective, 10), limit);
    EXPECT_GE(k.objective, best.objective);
    if (first == nullptr && k.objective == best.objective) first = &k;
  }
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->combination, best.combination);
}

// The split search against the per-set walk over the whole grid, for the
// example's ten points: the least squares' answer, and the least maximum's
// kept combinations within just above its least (every slice, every
// odometer wrap of the grid met by both).
TEST(PointsSearchWholeGrid, TheSplitSearchAsTheWalk) {
  const std::vector<CalibrationInput> points = ExamplePoints();
  const auto both = [&](const PointsGoal& goal) {
    Collector split, walk;
    PruneStats splitStats, walkStats;
    const PointsBest a = PointsSearch(points, 0, COMBINATION_COUNT, goal, UsableCpuCount(), split, splitStats);
    const PointsBest b = PointsWalkSearch(points, 0, COMBINATION_COUNT, goal, UsableCpuCount(), walk, walkStats);
    EXPECT_EQ(a.found, b.found);
    EXPECT_EQ(a.objective, b.objective);
    EXPECT_EQ(a.combination, b.combination);
    ASSERT_EQ(split.kept.size(), walk.kept.size());
    if (goal.within) {
      EXPECT_GT(walk.kept.size(), 1u);
    }
    for (std::size_t i = 0; i < walk.kept.size(); ++i) {
      EXPECT_EQ(split.kept[i].combination, walk.kept[i].combination) << i;
      EXPECT_EQ(split.kept[i].objective, walk.kept[i].objective) << i;
    }
    // The split search builds the models of one slice, the walk those of
    // every set it enters: the same slice.
    EXPECT_LE(splitStats.sets, walkStats.sets);
  };
  both(PointsGoal{Fit::LeastSquares});
  Collector probe;
  PruneStats stats;
  const PointsBest least =
      PointsSearch(points, 0, COMBINATION_COUNT, PointsGoal{Fit::LeastMaximum}, UsableCpuCount(), probe, stats);
  both(PointsGoal{Fit::LeastMaximum, true, least.objective * 1.3});
}

// Twenty points, more than the split search's tables hold: those tables
// take twelve of them and the pairs they leave are probed at all twenty;
// the answer is the walk's. The points lie within 3 mm of their projected
// points of the example's fitted combination.
TEST(PointsSearchWholeGrid, TwentyPointsAsTheWalk) {
  const std::vector<CalibrationInput> points = points_cases::Twenty(32270231440451, 0.003);
  Collector split, walk;
  PruneStats splitStats, walkStats;
  const PointsGoal goal{Fit::LeastSquares};
  const PointsBest a = PointsSearch(points, 0, COMBINATION_COUNT, goal, UsableCpuCount(), split, splitStats);
  const PointsBest b = PointsWalkSearch(points, 0, COMBINATION_COUNT, goal, UsableCpuCount(), walk, walkStats);
  ASSERT_TRUE(a.found);
  EXPECT_EQ(a.objective, b.objective);
  EXPECT_EQ(a.combination, b.combination);
  EXPECT_LT(splitStats.nodes, walkStats.nodes / 1000);
}

}  // namespace
}  // namespace calibration
