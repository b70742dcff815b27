// The per-set walk: its model against exact evaluations sampled across the
// grid, a set whose model would fault left to the plain loop, and on small
// grids of the user's, on one thread and on several, the odometer's
// results. Its answers on ranges of the built-in grid, and on a user's grid
// numbered as the built-in one, are columns of search/exact_search_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "calibration/search/search_points.hpp"
#include "calibration/search/user_grid_cases.hpp"

namespace calibration {
namespace {

using namespace search_cases;
using namespace user_grid_cases;
using search_points::ExamplePoints;
using search_points::First;

// The model's error stays far inside its margin, and the margin stays small
// enough to rule subtrees out, for combinations spread over the whole grid
// (every stage-one set's model is built from that set's exact stage-one
// point, so a stride through the grid samples many models), with the
// projection model expanded about the set's own centre and about a
// neighbouring set's.
TEST(WalkSearchModel, ErrorWellInsideMargin) {
  for (const auto& [name, in, modelled] : search_points::Points()) {
    SCOPED_TRACE(name);
    if (!modelled) {
      // The longitude correction's 1/cos B spreads a set over degrees: no
      // model, the search leaves every set to the plain loop.
      EXPECT_FALSE(SampleModel(in, 12345, false).valid);
      continue;
    }
    double worstRatio = 0, widest = 0;
    for (std::uint64_t c = 7; c < COMBINATION_COUNT; c += COMBINATION_COUNT / 3001) {
      const ModelSample s = SampleModel(in, c, c % 2 == 1);
      ASSERT_TRUE(s.valid) << c;
      const double error = std::fabs(s.X - s.modelX) + std::fabs(s.Y - s.modelY);
      worstRatio = std::max(worstRatio, error / s.margin);
      widest = std::max(widest, s.margin);
    }
    // The margin bounds the projection's terms past the second order by
    // their own coefficients, and is then of the order of a line's own
    // rounding: within it, and not orders of magnitude above the error.
    EXPECT_LT(worstRatio, 1);
    EXPECT_GT(worstRatio, 1e-3);
    // Within half a degree of a pole a set spreads over a hundredth of a
    // radian in longitude, and the projection's third-order terms there
    // are real: a margin of a millimetre at most.
    EXPECT_LT(widest, std::fabs(in.latDegrees) >= 89 ? 1e-3 : 1e-7);
  }
}

// The fault-prone set is handed to the plain loop: a height that makes
// N + H vanish in stage two for the second m1 value.
TEST(WalkSearch, FaultingSetIsLeftToThePlainLoop) {
  const CalibrationInput in =
      search_points::Point(55, 45, 20, 37, 37, 0, 39, -6393128.2459477894, 6182315, 413267);
  struct Receiver final : SearchReceiver {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> parts;
    void Keep(const KeptFit&) override {}
    void Plain(std::uint64_t lo, std::uint64_t hi, FitBest&) override { parts.emplace_back(lo, hi); }
    void Decided(std::uint64_t, const FitBest&) override {}
  } receiver;
  SearchStats stats;
  WalkSearch({in}, BuiltInGrid(), 0, 2 * STAGE_TWO_COMBINATIONS, SearchGoal{}, 2, receiver, stats);
  ASSERT_FALSE(receiver.parts.empty());
  EXPECT_EQ(receiver.parts.back(), std::make_pair(STAGE_TWO_COMBINATIONS, 2 * STAGE_TWO_COMBINATIONS));
  EXPECT_EQ(stats.setsExhaustive, receiver.parts.size());
}

// On a user's grid the walk, and the entry (which gives such a grid to the
// walk), on one thread and on several, both fits, with and without a limit
// 20% above the least, one point and four, give what the odometer written
// out gives. The sets are walked by their models, or where the grid's
// extent defeats them, handed to the plain loop.
TEST(WalkSearchUserGrid, MatchesTheOdometerWrittenOut) {
  for (const UserGridCase& g : UserGrids()) {
    const Grid grid = UserGrid(g.changes, g.m2);
    ASSERT_FALSE(grid.IsBuiltIn());
    const std::uint64_t sets = grid.Combinations() / grid.StageTwoCombinations();
    for (const std::size_t n : g.pointCounts) {
      const std::vector<CalibrationInput> points = First(ExamplePoints(), n);
      for (const GoalCase& goal : GoalsOf(points, g)) {
        for (const bool entry : {false, true}) {
          for (const unsigned threads : {1u, 4u}) {
            SCOPED_TRACE(std::string(g.name) + ", " + goal.name + (entry ? ", the entry" : ", the walk") +
                         ", threads " + std::to_string(threads) + ", points " + std::to_string(n));
            Searched s(points, grid, goal.goal);
            s.best = entry ? ExactSearch(points, grid, 0, grid.Combinations(), goal.goal, threads, s.receiver, s.stats)
                           : WalkSearch(points, grid, 0, grid.Combinations(), goal.goal, threads, s.receiver, s.stats);
            ExpectSame(s, goal.want, grid.Combinations());
            EXPECT_FALSE(s.stats.tables);
            EXPECT_EQ(s.stats.sets, sets);
            EXPECT_EQ(s.stats.setsExhaustive, g.modelled ? 0 : sets);
            if (g.modelled) {
              EXPECT_GT(s.stats.setsVisited, 0u);
              EXPECT_EQ(s.receiver.plainCombinations, 0u);
            } else {
              EXPECT_EQ(s.receiver.plainCombinations, grid.Combinations());
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace calibration
