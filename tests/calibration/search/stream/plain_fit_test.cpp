// The fit by its definition, the plain loop: on small grids of the user's
// what the odometer written out gives; the point named before each
// evaluation and the progress now and then; and its parallel form the
// same results, blocks that raised a fault flag evaluated again by the
// loop, which names their points.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "calibration/search/search_points.hpp"
#include "calibration/search/user_grid_cases.hpp"

namespace calibration {
namespace {

using namespace search_cases;
using namespace user_grid_cases;
using search_points::ExamplePoints;
using search_points::First;
using search_points::Recovering;

constexpr std::uint64_t S = STAGE_TWO_COMBINATIONS;

// What the plain loop hands on: the kept combinations with their
// evaluations, the points named in order, the progress.
class Recorder final : public SearchReceiver {
 public:
  // reads: whether it reads the kept combinations' evaluations.
  explicit Recorder(std::size_t points, bool reads = true) : points_(points), reads_(reads) {}
  std::vector<Kept> kept;
  std::vector<std::uint64_t> decided;
  std::vector<std::size_t> named;  // Evaluating's points, in order
  std::size_t withoutEvaluations = 0;  // kept combinations handed on without them
  void Keep(const KeptFit& k) override {
    if (!reads_) {
      withoutEvaluations += k.evaluations == nullptr ? 1 : 0;
      kept.push_back({k.combination, k.objective, {}});
      return;
    }
    kept.push_back({k.combination, k.objective, std::vector<Evaluation>(k.evaluations, k.evaluations + points_)});
  }
  bool ReadsEvaluations() const override { return reads_; }
  void Plain(std::uint64_t, std::uint64_t, FitBest&) override { ADD_FAILURE() << "the plain loop has no parts"; }
  void Decided(std::uint64_t done, const FitBest&) override { decided.push_back(done); }
  void Evaluating(std::size_t point) override { named.push_back(point); }

 private:
  std::size_t points_;
  bool reads_;
};

void ExpectSameOutcome(const FitBest& best, const std::vector<Kept>& kept, const Outcome& want) {
  EXPECT_EQ(best.found, want.best.found);
  EXPECT_TRUE(SameBits(best.objective, want.best.objective)) << best.objective << " " << want.best.objective;
  EXPECT_EQ(best.combination, want.best.combination);
  ExpectSameKept(kept, want.kept);
}

// On a user's grid, both fits, with and without a limit 20% above the
// least, one point and four: the odometer's results, by the loop and by
// its parallel form.
TEST(PlainSearch, MatchesTheOdometerWrittenOut) {
  for (const UserGridCase& g : UserGrids()) {
    const Grid grid = UserGrid(g.changes, g.m2);
    for (const std::size_t n : g.pointCounts) {
      const std::vector<CalibrationInput> points = First(ExamplePoints(), n);
      for (const GoalCase& goal : GoalsOf(points, g)) {
        SCOPED_TRACE(std::string(g.name) + ", " + goal.name + ", points " + std::to_string(n));
        Recorder loop(n);
        ExpectSameOutcome(PlainSearch(points, grid, 0, grid.Combinations(), goal.goal, loop), loop.kept, goal.want);
        EXPECT_EQ(loop.decided.back(), grid.Combinations());
        EXPECT_EQ(loop.named.size(), grid.Combinations() * n);
        Recorder parallel(n);
        FitBest best;
        PlainFoldParallel(points, grid, 0, grid.Combinations(), goal.goal, 4, parallel, best);
        ExpectSameOutcome(best, parallel.kept, goal.want);
        EXPECT_TRUE(parallel.named.empty());
      }
    }
  }
}

// Each combination's points are named in point order before each is
// evaluated; the progress comes every 16,384 combinations and at the end.
TEST(PlainSearch, NamesEveryPointAndReportsProgress) {
  const std::vector<CalibrationInput> points = First(ExamplePoints(), 3);
  const std::uint64_t first = 5 * S - 20000, count = 40000;
  Recorder r(points.size());
  PlainSearch(points, BuiltInGrid(), first, count, {Objective(Fit::LeastSquares, 3), false, 0}, r);
  ASSERT_EQ(r.named.size(), count * points.size());
  for (std::size_t i = 0; i < r.named.size(); ++i) ASSERT_EQ(r.named[i], i % points.size()) << i;
  EXPECT_EQ(r.decided, (std::vector<std::uint64_t>{first + 16384, first + 32768, first + count}));
}

// The parallel form on the built-in grid, across blocks and a set's end,
// with a limit, on one thread and several: the loop's results, no point
// named. A point whose second set faults (N + H = 0 in stage two, traps
// off here): the blocks that raised the flag, and only those, go to the
// loop, which names their points; the results are the loop's still. A
// receiver that does not read the evaluations is handed none, and the
// same combinations, those of blocks without a fault without evaluations.
TEST(PlainFoldParallel, TheLoopsResults) {
  const std::uint64_t first = S - 9000, count = 30000;
  const CalibrationInput faulting =
      search_points::Point(55, 45, 20, 37, 37, 0, 39, -6393128.2459477894, 6182315, 413267);
  std::vector<CalibrationInput> recovered = First(Recovering(ExamplePoints(), S + 1000), 3);
  std::vector<CalibrationInput> withFault = recovered;
  withFault.push_back(faulting);
  for (const auto& points : {recovered, withFault}) {
    for (const Fit fit : {Fit::LeastSquares, Fit::LeastMaximum}) {
      const SearchGoal goal{Objective(fit, points.size()), true, points.size() == 3 ? 0.5 : 1e300};
      Recorder loop(points.size());
      FitBest want;
      PlainFold(points, BuiltInGrid(), first, first + count, goal, loop, want);
      ASSERT_FALSE(loop.kept.empty());
      for (const unsigned threads : {1u, 3u}) {
        SCOPED_TRACE(std::to_string(points.size()) + " points, threads " + std::to_string(threads));
        Recorder parallel(points.size());
        FitBest best;
        PlainFoldParallel(points, BuiltInGrid(), first, first + count, goal, threads, parallel, best);
        ExpectSameOutcome(best, parallel.kept, {want, loop.kept});
        if (points.size() == 3) {
          EXPECT_TRUE(parallel.named.empty());
        } else {
          // The faulting set starts at S: the blocks from the one that
          // holds S on (blocks of at most 4096 lines) went to the loop.
          const std::uint64_t named = parallel.named.size() / points.size();
          EXPECT_EQ(parallel.named.size() % points.size(), 0u);
          EXPECT_GE(named, first + count - S);
          EXPECT_LT(named, first + count - S + 4096);
        }
        Recorder counting(points.size(), false);
        FitBest counted;
        PlainFoldParallel(points, BuiltInGrid(), first, first + count, goal, threads, counting, counted);
        ASSERT_EQ(counting.kept.size(), loop.kept.size());
        for (std::size_t k = 0; k < loop.kept.size(); ++k) {
          EXPECT_EQ(counting.kept[k].combination, loop.kept[k].combination);
          EXPECT_TRUE(SameBits(counting.kept[k].objective, loop.kept[k].objective));
        }
        EXPECT_EQ(counted.combination, want.combination);
        // Those of the blocks without a fault (all of them with three points)
        // come without their evaluations.
        if (points.size() == 3) {
          EXPECT_EQ(counting.withoutEvaluations, loop.kept.size());
        }
      }
    }
  }
}

}  // namespace
}  // namespace calibration
