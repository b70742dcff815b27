// The split search against the per-set pruned search over the whole grid
// (both exact, so the same least distance and earliest combination), for
// the equator (where every slice is searched), high latitude and the date
// line; and the lines within 0.01 m of the example over the whole grid. The
// bench compares the two on more points.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "calibration/search/pruned_cases.hpp"
#include "calibration/search/tables/split_search.hpp"

namespace calibration {
namespace {

using pruned_cases::Points;

struct Collected {
  SearchBest best;
  std::vector<KeptEvaluation> kept;
  std::uint64_t exhaustive;
};

Collected RunSplit(const CalibrationInput& in, PruneGoal goal) {
  pruned_cases::CollectingReceiver receiver(in, goal.limit);
  PruneStats stats;
  SplitStats split;
  const std::optional<SearchBest> best =
      SplitSearch(in, 0, COMBINATION_COUNT, goal, UsableCpuCount(), receiver, stats, split, SPLIT_MIN_SETS);
  EXPECT_TRUE(best.has_value());
  return {best.value_or(SearchBest{}), receiver.kept, receiver.exhaustive};
}

Collected RunPruned(const CalibrationInput& in, PruneGoal goal) {
  pruned_cases::CollectingReceiver receiver(in, goal.limit);
  PruneStats stats;
  const SearchBest best = PrunedSearch(in, 0, COMBINATION_COUNT, goal, UsableCpuCount(), receiver, stats);
  return {best, receiver.kept, receiver.exhaustive};
}

TEST(SplitSearchLong, WholeGridBestAsThePrunedSearch) {
  for (const auto& [name, in, modelled] : Points()) {
    const std::string n = name;
    if (n.rfind("equator", 0) != 0 && n != "80 north" && n != "the date line") continue;
    SCOPED_TRACE(name);
    const Collected split = RunSplit(in, PruneGoal{});
    const Collected pruned = RunPruned(in, PruneGoal{});
    EXPECT_EQ(split.best.distance, pruned.best.distance);
    EXPECT_EQ(split.best.combination, pruned.best.combination);
    EXPECT_EQ(0, std::memcmp(&split.best.set, &pruned.best.set, sizeof(ParameterSet)));
    EXPECT_EQ(split.exhaustive, 0u);
  }
}

TEST(SplitSearchLong, WholeGridWithinAsThePrunedSearch) {
  const CalibrationInput in = Points()[0].input;
  const PruneGoal goal{true, 0.01};
  const Collected split = RunSplit(in, goal);
  const Collected pruned = RunPruned(in, goal);
  ASSERT_EQ(split.kept.size(), pruned.kept.size());
  for (std::size_t i = 0; i < split.kept.size(); ++i) {
    ASSERT_EQ(split.kept[i].combination, pruned.kept[i].combination) << i;
    ASSERT_EQ(split.kept[i].evaluation.distance, pruned.kept[i].evaluation.distance) << i;
    ASSERT_EQ(split.kept[i].evaluation.point.X, pruned.kept[i].evaluation.point.X) << i;
    ASSERT_EQ(split.kept[i].evaluation.point.Y, pruned.kept[i].evaluation.point.Y) << i;
  }
  EXPECT_EQ(split.best.distance, pruned.best.distance);
  EXPECT_EQ(split.best.combination, pruned.best.combination);
}

}  // namespace
}  // namespace calibration
